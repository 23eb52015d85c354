#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace vantrel {

// A credential store held in memory for logic tests. Setting `failure` makes every
// call fail with that cause and leave the entries as they are.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> failure;

  std::expected<std::optional<std::string>, std::string> read_secret(CredentialKey key) override {
    if (failure) {
      return std::unexpected(*failure);
    }
    auto found = entries_.find(name_of(key));
    if (found == entries_.end()) {
      return std::optional<std::string>{};
    }
    return std::optional<std::string>(found->second);
  }

  std::expected<void, std::string> write_secret(CredentialKey key,
                                                std::string_view secret) override {
    if (failure) {
      return std::unexpected(*failure);
    }
    entries_[name_of(key)] = std::string(secret);
    return {};
  }

  std::expected<void, std::string> delete_secret(CredentialKey key) override {
    if (failure) {
      return std::unexpected(*failure);
    }
    entries_.erase(name_of(key));
    return {};
  }

  // What another program could have left under the same names.
  void put(CredentialKey key, std::string secret) { entries_[name_of(key)] = std::move(secret); }
  std::size_t size() const { return entries_.size(); }

 private:
  static std::pair<std::string, std::string> name_of(CredentialKey key) {
    return {std::string(key.service), std::string(key.user)};
  }

  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace vantrel
