#include "platform/secure_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include "testing/run_process.h"
#include "testing/temp_dir.h"

namespace velk::platform {
namespace {

using Kind = SecureStoreError::Kind;

// The checks in the suites below need a store of their own: the tests of the SecureStore suite
// run this program again inside tests/secure_store_session.sh, which sets VELK_TEST_SECURE_STORE.
bool in_session(std::string_view mode) {
  const char* value = std::getenv("VELK_TEST_SECURE_STORE");
  return value && mode == value;
}

testing::ProcessRun run_in_session(const std::string& mode, const std::string& filter) {
  testing::TempDir scratch;
  return testing::run_process(
      scratch.path(), VELK_SECURE_STORE_SESSION,
      {mode, std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter});
}

void expect_child_passed(const testing::ProcessRun& run) {
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
}

TEST(SecureStore, WorksAgainstAPrivateKeyring) {
  expect_child_passed(run_in_session("keyring", "SecureStoreInKeyring.*"));
}

TEST(SecureStore, ReportsAMissingSessionBusAsUnavailable) {
  expect_child_passed(run_in_session("no-bus", "SecureStoreUnavailable.*"));
}

TEST(SecureStore, ReportsABusWithoutSecretServiceAsUnavailable) {
  expect_child_passed(run_in_session("bus-only", "SecureStoreUnavailable.*"));
}

class SecureStoreInKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_session("keyring")) GTEST_SKIP() << "runs inside SecureStore.WorksAgainstAPrivateKeyring";
  }
};

TEST_F(SecureStoreInKeyring, StoresReplacesAndClears) {
  ASSERT_TRUE(clear_secure_token()) << "clearing nothing succeeds";
  auto loaded = load_secure_token();
  ASSERT_TRUE(loaded) << loaded.error().detail;
  EXPECT_EQ(*loaded, std::nullopt);

  const std::string with_nul("first\0token", 11);
  ASSERT_TRUE(store_secure_token(with_nul));
  loaded = load_secure_token();
  ASSERT_TRUE(loaded) << loaded.error().detail;
  EXPECT_EQ(*loaded, with_nul);

  ASSERT_TRUE(store_secure_token("second token"));
  loaded = load_secure_token();
  ASSERT_TRUE(loaded) << loaded.error().detail;
  EXPECT_EQ(*loaded, "second token");

  ASSERT_TRUE(clear_secure_token());
  loaded = load_secure_token();
  ASSERT_TRUE(loaded) << loaded.error().detail;
  EXPECT_EQ(*loaded, std::nullopt);
  EXPECT_TRUE(clear_secure_token());
}

// What other versions of the launcher rely on to find the token: one item in the default
// collection, its attributes, schema name, label and content type.
TEST_F(SecureStoreInKeyring, KeepsOneItemWithTheFixedIdentity) {
  ASSERT_TRUE(store_secure_token("a token"));
  ASSERT_TRUE(store_secure_token("its replacement"));

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("VELK Launcher"));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("refresh-token"));
  GList* items = secret_service_search_sync(
      service, nullptr, attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_EQ(g_list_length(items), 1u);
  SecretItem* item = static_cast<SecretItem*>(items->data);

  gchar* label = secret_item_get_label(item);
  EXPECT_STREQ(label, "refresh-token.VELK Launcher");
  GHashTable* stored = secret_item_get_attributes(item);
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(stored, "xdg:schema")),
               "ru.zorvek.launcher.RefreshToken");
  SecretValue* secret = secret_item_get_secret(item);
  ASSERT_NE(secret, nullptr);
  EXPECT_STREQ(secret_value_get_content_type(secret), "text/plain");
  EXPECT_STREQ(secret_value_get_text(secret), "its replacement");

  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << error->message;
  const std::string collection_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
  const std::string item_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
  EXPECT_EQ(item_path.rfind(collection_path + "/", 0), 0u) << item_path << " not in " << collection_path;

  g_object_unref(collection);
  secret_value_unref(secret);
  g_hash_table_unref(stored);
  g_free(label);
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  ASSERT_TRUE(clear_secure_token());
}

TEST_F(SecureStoreInKeyring, RefusesASecretThatIsNotUtf8) {
  // Bytes another program could have stored under the launcher's item.
  SecretSchema schema{};
  schema.name = "ru.zorvek.launcher.RefreshToken";
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  SecretValue* bytes = secret_value_new("token \xff\xfe", 8, "application/octet-stream");
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "foreign", bytes, nullptr,
                                                &error, "service", "VELK Launcher", "account",
                                                "refresh-token", nullptr))
      << error->message;
  secret_value_unref(bytes);

  const auto loaded = load_secure_token();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, Kind::NotUtf8);
  EXPECT_EQ(loaded.error().detail, "Data is not UTF-8 encoded");
  ASSERT_TRUE(clear_secure_token());
}

class SecureStoreUnavailable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_session("no-bus") && !in_session("bus-only"))
      GTEST_SKIP() << "runs inside SecureStore.Reports*AsUnavailable";
  }
};

TEST_F(SecureStoreUnavailable, EveryCallSaysTheStoreCannotBeReached) {
  const std::string prefix = "Couldn't access platform secure storage: ";
  const auto expect_unavailable = [&](const SecureStoreError& error) {
    EXPECT_EQ(error.kind, Kind::Unavailable) << error.detail;
    EXPECT_EQ(error.detail.rfind(prefix, 0), 0u) << error.detail;
    EXPECT_GT(error.detail.size(), prefix.size()) << "the system's message follows";
  };
  const auto loaded = load_secure_token();
  ASSERT_FALSE(loaded);
  expect_unavailable(loaded.error());
  const auto stored = store_secure_token("a token");
  ASSERT_FALSE(stored);
  expect_unavailable(stored.error());
  const auto cleared = clear_secure_token();
  ASSERT_FALSE(cleared);
  expect_unavailable(cleared.error());
}

}  // namespace
}  // namespace velk::platform
