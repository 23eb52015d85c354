#pragma once

#include "platform/credential_store.h"

namespace vantrel {

// The desktop's Secret Service (gnome-keyring, KWallet and the like) over the session
// bus. Entries are items of the default collection with the attributes `service` and
// `user` and no schema name, so an item that another program stored with the same two
// attributes is the same entry.
class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read_secret(CredentialKey key) override;
  std::expected<void, std::string> write_secret(CredentialKey key,
                                                std::string_view secret) override;
  std::expected<void, std::string> delete_secret(CredentialKey key) override;
};

}  // namespace vantrel
