#include "manifest_trust/error.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "base/ascii.h"

namespace velk {
namespace {

const char* prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ManifestSignature:
      return "Недоверенная или повреждённая подпись манифеста";
    case ErrorKind::Manifest:
      return "Некорректный манифест: ";
    case ErrorKind::UnsafePath:
      return "Небезопасный путь в манифесте: ";
    case ErrorKind::Network:
      return "Сетевая ошибка: ";
    case ErrorKind::Filesystem:
      return "Ошибка файловой системы: ";
    case ErrorKind::HashMismatch:
      return "Контрольная сумма не совпала для ";
    case ErrorKind::JavaUnavailable:
      return "Для этой ОС и архитектуры нет одобренной Java";
    case ErrorKind::JavaArchive:
      return "Архив Java повреждён или небезопасен: ";
    case ErrorKind::Minecraft:
      return "Не удалось подготовить Minecraft: ";
    case ErrorKind::SecureStorage:
      return "Безопасное хранилище операционной системы недоступно: ";
    case ErrorKind::LauncherUpdate:
      return "Ошибка безопасного обновления лаунчера: ";
  }
  return "";
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::string display_text(const LauncherError& error) {
  std::string text = prefix(error.kind);
  if (error.kind != ErrorKind::ManifestSignature && error.kind != ErrorKind::JavaUnavailable)
    text += error.detail;
  return text;
}

nlohmann::json launcher_error_text(const LauncherError& error) {
  return display_text(error);
}

const char* error_class_code(const LauncherError& error) {
  switch (error.kind) {
    case ErrorKind::ManifestSignature:
      return "manifest_signature";
    case ErrorKind::Manifest:
      return "manifest";
    case ErrorKind::UnsafePath:
      return "unsafe_path";
    case ErrorKind::Network: {
      const std::string lower = ascii_lowercase(error.detail);
      if (contains(lower, "timed out")) return "network_timeout";
      if (contains(lower, "connect")) return "network_connect";
      return "network";
    }
    case ErrorKind::Filesystem: {
      const std::string lower = ascii_lowercase(error.detail);
      if (contains(lower, "permission denied") || contains(error.detail, "os error 5"))
        return "filesystem_access_denied";
      if (contains(lower, "already") || contains(error.detail, "уже обновляется")) return "filesystem_locked";
      return "filesystem";
    }
    case ErrorKind::HashMismatch:
      return "hash_mismatch";
    case ErrorKind::JavaUnavailable:
      return "java_unavailable";
    case ErrorKind::JavaArchive:
      return "java_archive";
    case ErrorKind::Minecraft:
      return "minecraft";
    case ErrorKind::SecureStorage:
      return "keyring";
    case ErrorKind::LauncherUpdate:
      return "launcher_update";
  }
  return "";
}

LauncherError filesystem_error_from_errno(int errno_value) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(errno_value, buffer, sizeof buffer);
  return LauncherError::filesystem(std::string(message) + " (os error " + std::to_string(errno_value) + ")");
}

LauncherError filesystem_error_at(const std::string& path, int errno_value) {
  return LauncherError::filesystem(filesystem_error_from_errno(errno_value).detail + ", файл " + path);
}

LauncherError filesystem_error_from_io(std::error_code code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return filesystem_error_from_errno(code.value());
  return LauncherError::filesystem(code.message());
}

LauncherError filesystem_error_from_text(std::string description) {
  return LauncherError::filesystem(std::move(description));
}

const char* http_reason_phrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string http_failure_text(const HttpFailure& failure) {
  std::string text;
  switch (failure.kind) {
    case HttpFailureKind::Builder:
      text = "builder error";
      break;
    case HttpFailureKind::Request:
      text = "error sending request";
      break;
    case HttpFailureKind::Redirect:
      text = "error following redirect";
      break;
    case HttpFailureKind::Status: {
      text = failure.status >= 500 ? "HTTP status server error" : "HTTP status client error";
      std::string reason = failure.reason.empty() ? http_reason_phrase(failure.status) : failure.reason;
      text += " (" + std::to_string(failure.status);
      if (!reason.empty()) text += " " + reason;
      text += ")";
      break;
    }
    case HttpFailureKind::Body:
      text = "request or response body error";
      break;
    case HttpFailureKind::Decode:
      text = "error decoding response body";
      break;
    case HttpFailureKind::Upgrade:
      text = "error upgrading connection";
      break;
  }
  if (failure.url) text += " for url (" + *failure.url + ")";
  return text;
}

LauncherError network_error_from_http(const HttpFailure& failure) {
  return LauncherError::network(http_failure_text(failure));
}

std::ostream& operator<<(std::ostream& out, const LauncherError& error) {
  return out << display_text(error);
}

}  // namespace velk
