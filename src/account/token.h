#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"

namespace vantrel {

class CredentialStore;

// The web-service access token, kept in the credential store under the service
// "vantrel-desktop" and the user "api-token" and read afresh on every call.

// The stored token, or none when no token is stored.
std::expected<std::optional<std::string>, std::string> get_token(CredentialStore& store);

// Replaces the stored token; on failure the earlier token stays stored.
std::expected<void, std::string> store_token(CredentialStore& store, std::string_view token);

// Removes the token; having none stored is no error.
std::expected<void, std::string> clear_token(CredentialStore& store);

// Whether a token is stored (an empty one counts); its text is never looked at.
std::expected<bool, std::string> is_authenticated(CredentialStore& store);

std::vector<Command> token_commands();

}  // namespace vantrel
