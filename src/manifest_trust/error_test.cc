#include "manifest_trust/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace velk {
namespace {

TEST(LauncherErrorTest, DisplayTextIsPrefixThenDetailUnchanged) {
  struct Case {
    LauncherError error;
    const char* text;
  };
  const Case cases[] = {
      {LauncherError::manifest_signature(), "Недоверенная или повреждённая подпись манифеста"},
      {LauncherError::manifest("x"), "Некорректный манифест: x"},
      {LauncherError::unsafe_path(" ../a "), "Небезопасный путь в манифесте:  ../a "},
      {LauncherError::network("d"), "Сетевая ошибка: d"},
      {LauncherError::filesystem("d"), "Ошибка файловой системы: d"},
      {LauncherError::hash_mismatch("mods/a.jar"), "Контрольная сумма не совпала для mods/a.jar"},
      {LauncherError::java_unavailable(), "Для этой ОС и архитектуры нет одобренной Java"},
      {LauncherError::java_archive("d"), "Архив Java повреждён или небезопасен: d"},
      {LauncherError::minecraft("d"), "Не удалось подготовить Minecraft: d"},
      {LauncherError::secure_storage("d"), "Безопасное хранилище операционной системы недоступно: d"},
      {LauncherError::launcher_update("d"), "Ошибка безопасного обновления лаунчера: d"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_text(c.error), c.text);
}

TEST(LauncherErrorTest, ErrorTextIsAJsonString) {
  EXPECT_EQ(launcher_error_text(LauncherError::java_unavailable()),
            nlohmann::json("Для этой ОС и архитектуры нет одобренной Java"));
  EXPECT_EQ(launcher_error_text(LauncherError::unsafe_path("mods\\a.jar")).dump(),
            "\"Небезопасный путь в манифесте: mods\\\\a.jar\"");
}

TEST(LauncherErrorTest, ClassCodes) {
  struct Case {
    LauncherError error;
    const char* code;
  };
  const Case cases[] = {
      {LauncherError::manifest_signature(), "manifest_signature"},
      {LauncherError::manifest("timed out"), "manifest"},
      {LauncherError::unsafe_path("a"), "unsafe_path"},
      {LauncherError::network(""), "network"},
      {LauncherError::network("Connect TIMED Out"), "network_timeout"},
      {LauncherError::network("error upgrading connection"), "network_connect"},
      {LauncherError::network("error sending request for url (https://a.example/x)"), "network"},
      {LauncherError::network("error sending request for url (https://connect.example/)"), "network_connect"},
      {LauncherError::network("error sending request for url (https://a.example/timed%20out)"), "network"},
      {LauncherError::network("error sending request for url (https://a.example/Timed out)"),
       "network_timeout"},
      {LauncherError::filesystem("Access is denied. (os error 5)"), "filesystem_access_denied"},
      {LauncherError::filesystem("PERMISSION DENIED"), "filesystem_access_denied"},
      {LauncherError::filesystem("OS ERROR 5"), "filesystem"},
      {LauncherError::filesystem("permission denied, already locked"), "filesystem_access_denied"},
      {LauncherError::filesystem("Already exists"), "filesystem_locked"},
      {LauncherError::filesystem("Профиль уже обновляется другим процессом"), "filesystem_locked"},
      {LauncherError::filesystem("ПРОФИЛЬ УЖЕ ОБНОВЛЯЕТСЯ"), "filesystem"},
      {LauncherError::filesystem(""), "filesystem"},
      {LauncherError::hash_mismatch("a"), "hash_mismatch"},
      {LauncherError::java_unavailable(), "java_unavailable"},
      {LauncherError::java_archive("a"), "java_archive"},
      {LauncherError::minecraft("a"), "minecraft"},
      {LauncherError::secure_storage("a"), "keyring"},
      {LauncherError::launcher_update("a"), "launcher_update"},
  };
  for (const Case& c : cases) EXPECT_STREQ(error_class_code(c.error), c.code) << c.error.detail;
}

TEST(LauncherErrorTest, IoErrorsCarryTheSystemMessageAndCode) {
  const LauncherError denied = filesystem_error_from_errno(EACCES);
  EXPECT_EQ(denied.kind, ErrorKind::Filesystem);
  EXPECT_EQ(denied.detail, "Permission denied (os error 13)");
  EXPECT_STREQ(error_class_code(denied), "filesystem_access_denied");

  const LauncherError missing =
      filesystem_error_from_io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(missing.detail, "No such file or directory (os error 2)");
  EXPECT_EQ(filesystem_error_from_text("background task failed").detail, "background task failed");
}

TEST(LauncherErrorTest, HttpFailureTexts) {
  struct Case {
    HttpFailure failure;
    const char* text;
  };
  const Case cases[] = {
      {{HttpFailureKind::Builder, 0, "", std::nullopt}, "builder error"},
      {{HttpFailureKind::Request, 0, "", "https://a.example/x"},
       "error sending request for url (https://a.example/x)"},
      {{HttpFailureKind::Redirect, 0, "", std::nullopt}, "error following redirect"},
      {{HttpFailureKind::Status, 404, "", "https://a.example/"},
       "HTTP status client error (404 Not Found) for url (https://a.example/)"},
      {{HttpFailureKind::Status, 503, "", std::nullopt},
       "HTTP status server error (503 Service Unavailable)"},
      {{HttpFailureKind::Status, 599, "", std::nullopt}, "HTTP status server error (599)"},
      {{HttpFailureKind::Status, 500, "Oops", std::nullopt}, "HTTP status server error (500 Oops)"},
      {{HttpFailureKind::Body, 0, "", std::nullopt}, "request or response body error"},
      {{HttpFailureKind::Decode, 0, "", std::nullopt}, "error decoding response body"},
      {{HttpFailureKind::Upgrade, 0, "", std::nullopt}, "error upgrading connection"},
  };
  for (const Case& c : cases) {
    const LauncherError error = network_error_from_http(c.failure);
    EXPECT_EQ(error.kind, ErrorKind::Network);
    EXPECT_EQ(error.detail, c.text);
  }
}

}  // namespace
}  // namespace velk
