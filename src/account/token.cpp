/*
 * Keeps the web-service token in the credential store and offers four commands over it. Each
 * command's handler only builds a KeyringJob, and that job later calls one of the plain functions
 * here against the context's credential store on the keyring's thread. Copies of the token that
 * this code reads or receives are zeroed with explicit_bzero once nothing reads them any more,
 * including a stored token that is rejected for bad UTF-8.
 */
#include "account/token.h"

#include <string.h>

#include <cstddef>
#include <memory>
#include <utility>

#include "base/utf8.h"
#include "platform/credential_store.h"

namespace vantrel {
namespace {

constexpr CredentialKey token_key{"vantrel-desktop", "api-token"};

// The limit tokens have always had: 2,560 bytes as UTF-16, 1,280 code units.
constexpr std::size_t max_token_units = 1280;

// Counts UTF-16 code units without decoding. Each byte that is not a continuation byte (10xxxxxx)
// starts one unit, and a lead byte of 0xF0 or more adds a second unit for the surrogate pair. For
// example, "é" (C3 A9) gives 1, and U+1F600 (F0 9F 98 80) gives 2.
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char byte : utf8) {
    const auto value = static_cast<unsigned char>(byte);
    if ((value & 0xC0) != 0x80) {
      ++units;  // a character starts here
    }
    if (value >= 0xF0) {
      ++units;  // characters beyond U+FFFF take a surrogate pair
    }
  }
  return units;
}

// Clearing our copies of the token before they are freed keeps it out of memory that
// is handed out again.
void wipe(std::string& secret) {
  // explicit_bzero is not dropped by the optimiser even though the string is about to be freed.
  // The string keeps its size; its bytes become zero.
  explicit_bzero(secret.data(), secret.size());
}

// A token on its way to the store, wiped however its job ends: run, or dropped
// unrun by a quitting program.
struct WipedSecret {
  explicit WipedSecret(std::string secret) : text(std::move(secret)) {}
  // This destructor is the only wipe, so the text is cleared when the last owner lets go. Copying
  // is deleted, so this type cannot produce a second copy that is never wiped.
  ~WipedSecret() { wipe(text); }
  WipedSecret(const WipedSecret&) = delete;
  WipedSecret& operator=(const WipedSecret&) = delete;
  std::string text;
};

// The store is called only on the keyring's thread, never where the request came in.
template <typename Call>
KeyringJob on_keyring(CommandContext& context, Call call) {
  // The store is captured by value from the context, so the job does not read the context when it
  // runs. The stop token is ignored.
  return KeyringJob{[store = context.credentials, call = std::move(call)](std::stop_token) {
    return call(*store);
  }};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> get_token(CredentialStore& store) {
  auto secret = store.read_secret(token_key);
  if (!secret) {
    return std::unexpected("Failed to get token: " + secret.error());
  }
  // When no token is stored, the result is passed through as an empty optional. Only a present
  // token is checked for UTF-8, and a bad one is wiped before the error is returned.
  if (*secret && !is_valid_utf8(**secret)) {
    wipe(**secret);
    return std::unexpected("Failed to get token: Data is not UTF-8 encoded");
  }
  return secret;
}

std::expected<void, std::string> store_token(CredentialStore& store, std::string_view token) {
  // The length is checked before the store is touched, so a token that is too long leaves the
  // earlier one stored. The limit is 1,280 units, which the message reports as 2,560 chars.
  if (utf16_units(token) > max_token_units) {
    return std::unexpected(
        "Failed to store token: Attribute 'password encoded as UTF-16' is longer than platform "
        "limit of " +
        std::to_string(max_token_units * 2) + " chars");
  }
  auto written = store.write_secret(token_key, token);
  if (!written) {
    return std::unexpected("Failed to store token: " + written.error());
  }
  return {};
}

std::expected<void, std::string> clear_token(CredentialStore& store) {
  auto deleted = store.delete_secret(token_key);
  if (!deleted) {
    return std::unexpected("Failed to clear token: " + deleted.error());
  }
  return {};
}

std::expected<bool, std::string> is_authenticated(CredentialStore& store) {
  auto token = get_token(store);
  if (!token) {
    return std::unexpected(std::move(token.error()));
  }
  // Only presence matters, so the text just read is wiped at once. A read error keeps get_token's
  // message unchanged.
  const bool stored = token->has_value();
  if (stored) {
    wipe(**token);
  }
  return stored;
}

std::vector<Command> token_commands() {
  return {
      make_command("get_token",
                   [](CommandContext& context) -> CommandOutcome {
                     return on_keyring(context, [](CredentialStore& store) -> CommandAnswer {
                       auto token = get_token(store);
                       // The answer is made from the token first, and the local copy is wiped only
                       // after that. An error or an absent token leaves nothing to wipe.
                       CommandResult answer = reply(token);
                       if (token && *token) {
                         wipe(**token);
                       }
                       return answer;
                     });
                   }),
      make_command(
          "store_token",
          [](CommandContext& context, std::string token) -> CommandOutcome {
            // The secret is held by shared_ptr, so every copy of the job's callable shares one
            // WipedSecret. It is wiped when the last copy is destroyed, whether or not the job
            // ran.
            auto secret = std::make_shared<WipedSecret>(std::move(token));
            return on_keyring(context, [secret](CredentialStore& store) -> CommandAnswer {
              return reply(store_token(store, secret->text));
            });
          },
          Required<std::string>{"token", read_text}),
      make_command("clear_token",
                   [](CommandContext& context) -> CommandOutcome {
                     return on_keyring(context, [](CredentialStore& store) -> CommandAnswer {
                       return reply(clear_token(store));
                     });
                   }),
      make_command("is_authenticated",
                   [](CommandContext& context) -> CommandOutcome {
                     return on_keyring(context, [](CredentialStore& store) -> CommandAnswer {
                       return reply(is_authenticated(store));
                     });
                   }),
  };
}

}  // namespace vantrel
