#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// One entry of a secure credential store, found by its service and user names.
struct CredentialKey {
  std::string_view service;
  std::string_view user;
};

// The desktop's secure storage for secrets. Each call goes to the store afresh;
// nothing is cached. Error texts name the cause and never contain a secret.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret's bytes as stored, or none when the store holds no such entry.
  virtual std::expected<std::optional<std::string>, std::string> read_secret(CredentialKey key) = 0;

  // Replaces the entry's secret, or creates the entry. On failure an earlier secret
  // stays stored.
  virtual std::expected<void, std::string> write_secret(CredentialKey key,
                                                        std::string_view secret) = 0;

  // Removes the entry; an entry that does not exist is no error.
  virtual std::expected<void, std::string> delete_secret(CredentialKey key) = 0;
};

}  // namespace vantrel
