#include "platform/linux/secret_service_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <string_view>

namespace vantrel {
namespace {

constexpr const char* item_label = "Vantrel Desktop access token";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ServiceUnref {
  void operator()(SecretService* service) const { g_object_unref(service); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemsFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct CollectionUnref {
  void operator()(SecretCollection* collection) const { g_object_unref(collection); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
using Service = std::unique_ptr<SecretService, ServiceUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using Attributes = std::unique_ptr<GHashTable, TableUnref>;
using Items = std::unique_ptr<GList, ItemsFree>;
using Collection = std::unique_ptr<SecretCollection, CollectionUnref>;

std::string access_failure(std::string_view cause) {
  return "Couldn't access platform secure storage: " + std::string(cause);
}

std::string access_failure(const GError* error) {
  return access_failure(error->message);
}

constexpr std::string_view locked_cause = "the keyring is locked";

// Nobody answering for the Secret Service on the bus means there is no store to
// reach, as when there is no bus at all, and so does a keyring that is locked or
// missing; everything else is a failure of the store.
std::string call_failure(const GError* error) {
  const bool unreachable = g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_FAILED) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED);
  if (unreachable) {
    return access_failure(error);
  }
  return std::string("Platform secure storage failure: ") + error->message;
}

// The session's service proxy; libsecret shares one per process.
std::expected<Service, std::string> session_service() {
  GError* raw_error = nullptr;
  Service service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
  Error error(raw_error);
  if (!service) {
    return std::unexpected(access_failure(error.get()));
  }
  return service;
}

// The strings stay owned by the caller's key for the table's short life.
Attributes attributes_of(const std::string& service, const std::string& user) {
  Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                      const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  return attributes;
}

// Every item with the entry's attributes, locked ones included; nothing is unlocked,
// so no prompt comes up. The secrets of unlocked items are loaded.
std::expected<Items, std::string> matching_items(SecretService* service, CredentialKey key) {
  const std::string service_name(key.service), user_name(key.user);
  Attributes attributes = attributes_of(service_name, user_name);
  GError* raw_error = nullptr;
  Items items(secret_service_search_sync(
      service, nullptr, attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &raw_error));
  Error error(raw_error);
  if (error) {
    return std::unexpected(call_failure(error.get()));
  }
  return items;
}

// Finding no entry means no token only where entries are stored: a locked or missing
// default collection hides whether one is there.
std::expected<void, std::string> default_collection_open(SecretService* service) {
  GError* raw_error = nullptr;
  Collection collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error));
  Error error(raw_error);
  if (error) {
    return std::unexpected(call_failure(error.get()));
  }
  if (!collection) {
    return std::unexpected(access_failure("the keyring has no default collection"));
  }
  if (secret_collection_get_locked(collection.get())) {
    return std::unexpected(access_failure(locked_cause));
  }
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretServiceStore::read_secret(
    CredentialKey key) {
  auto service = session_service();
  if (!service) {
    return std::unexpected(std::move(service.error()));
  }
  auto items = matching_items(service->get(), key);
  if (!items) {
    return std::unexpected(std::move(items.error()));
  }
  bool locked = false;
  for (GList* entry = items->get(); entry; entry = entry->next) {
    SecretItem* item = static_cast<SecretItem*>(entry->data);
    Value value(secret_item_get_secret(item));
    if (!value) {
      locked = locked || secret_item_get_locked(item);
      continue;
    }
    gsize length = 0;
    const gchar* secret = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::in_place, secret, length);
  }
  if (locked) {
    return std::unexpected(access_failure(locked_cause));
  }
  if (auto open = default_collection_open(service->get()); !open) {
    return std::unexpected(std::move(open.error()));
  }
  return std::optional<std::string>{};
}

std::expected<void, std::string> SecretServiceStore::write_secret(CredentialKey key,
                                                                  std::string_view secret) {
  auto service = session_service();
  if (!service) {
    return std::unexpected(std::move(service.error()));
  }
  const std::string service_name(key.service), user_name(key.user);
  Attributes attributes = attributes_of(service_name, user_name);
  // libsecret keeps its copy in memory that is never swapped and clears it when freed.
  Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* raw_error = nullptr;
  secret_service_store_sync(service->get(), nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                            item_label, value.get(), nullptr, &raw_error);
  Error error(raw_error);
  if (error) {
    return std::unexpected(call_failure(error.get()));
  }
  return {};
}

std::expected<void, std::string> SecretServiceStore::delete_secret(CredentialKey key) {
  auto service = session_service();
  if (!service) {
    return std::unexpected(std::move(service.error()));
  }
  const std::string service_name(key.service), user_name(key.user);
  Attributes attributes = attributes_of(service_name, user_name);
  GError* raw_error = nullptr;
  // False without an error means nothing was removed: nothing matched, which is what
  // deleting wants, or what matched is locked, which the look below tells apart.
  secret_service_clear_sync(service->get(), nullptr, attributes.get(), nullptr, &raw_error);
  Error error(raw_error);
  if (error) {
    return std::unexpected(call_failure(error.get()));
  }
  auto left = matching_items(service->get(), key);
  if (!left) {
    return std::unexpected(std::move(left.error()));
  }
  for (GList* entry = left->get(); entry; entry = entry->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(entry->data))) {
      return std::unexpected(access_failure(locked_cause));
    }
  }
  if (left->get() != nullptr) {
    return std::unexpected("Platform secure storage failure: the entry is still stored");
  }
  return {};
}

}  // namespace vantrel
