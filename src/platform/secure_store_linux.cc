#include <libsecret/secret.h>

#include <memory>

#include "base/utf8.h"
#include "platform/secure_store.h"

namespace velk::platform {
namespace {

constexpr const char* kService = "VELK Launcher";
constexpr const char* kAccount = "refresh-token";
constexpr const char* kLabel = "refresh-token.VELK Launcher";

// The schema name is stored with the item (xdg:schema) and matched on lookup: never change it.
SecretSchema make_schema() {
  SecretSchema schema{};  // the reserved members stay zero
  schema.name = "ru.zorvek.launcher.RefreshToken";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}
const SecretSchema kSchema = make_schema();

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The GError out-parameter of one call, freed on destruction.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;

  GError** out() { return &error_; }
  const GError* get() const { return error_; }
  std::string message() const { return error_ && error_->message ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

SecureStoreError unavailable(const ErrorSlot& error) {
  return {SecureStoreError::Kind::Unavailable, "Couldn't access platform secure storage: " + error.message()};
}

// Errors that say the service went away or cannot be started, rather than that it refused.
bool service_unreachable(const GError* error) {
  if (!error || error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

SecureStoreError operation_error(const ErrorSlot& error) {
  if (service_unreachable(error.get())) return unavailable(error);
  return {SecureStoreError::Kind::Failure, "Platform secure storage failure: " + error.message()};
}

// Connects to the session bus and opens a session with the Secret Service, starting it when it
// is activatable. Every failure here means there is no store to talk to.
SecureStoreResult<ServicePtr> connect() {
  ErrorSlot error;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (!service) return unexpected(unavailable(error));
  return service;
}

AttributesPtr item_attributes() {
  return AttributesPtr(secret_attributes_build(&kSchema, "service", kService, "account", kAccount, nullptr));
}

}  // namespace

SecureStoreResult<std::optional<std::string>> load_secure_token() {
  VELK_TRY_ASSIGN(service, connect());
  ErrorSlot error;
  const ValuePtr value(
      secret_service_lookup_sync(service.get(), &kSchema, item_attributes().get(), nullptr, error.out()));
  if (error.get()) return unexpected(operation_error(error));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string token(bytes, length);
  if (!is_valid_utf8(token))
    return unexpected(SecureStoreError{SecureStoreError::Kind::NotUtf8, "Data is not UTF-8 encoded"});
  return std::optional<std::string>(std::move(token));
}

SecureStoreResult<void> store_secure_token(std::string_view token) {
  VELK_TRY_ASSIGN(service, connect());
  const ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  ErrorSlot error;
  // The store replaces an item with the same attributes in the collection.
  if (!secret_service_store_sync(service.get(), &kSchema, item_attributes().get(), SECRET_COLLECTION_DEFAULT,
                                 kLabel, value.get(), nullptr, error.out()))
    return unexpected(operation_error(error));
  return {};
}

SecureStoreResult<void> clear_secure_token() {
  VELK_TRY_ASSIGN(service, connect());
  ErrorSlot error;
  // FALSE without an error means there was nothing to remove.
  if (!secret_service_clear_sync(service.get(), &kSchema, item_attributes().get(), nullptr, error.out()) &&
      error.get())
    return unexpected(operation_error(error));
  return {};
}

}  // namespace velk::platform
