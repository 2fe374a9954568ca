/*
 * Serves the demo content over HTTP: register_content_routes binds each read-only route to the
 * DemoContent it is given, answering JSON through reply_json and files through content providers
 * that read the shared bytes without copying them into the response. The update record route and
 * the /files route share the newer_update_taken flag: the newer record is offered until its
 * executable is requested, and after that the ordinary record is answered. install_error_envelope
 * gives each failed answer that has no body the API's error envelope.
 */
#include "content_routes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "api_replies.h"
#include "portable_update/update_settings.h"
#include "profiles.h"

namespace velk::demo {
namespace {

// Streams `file` without copying it (the Java runtime is tens of megabytes); ranges are
// answered by the server library.
void send_file(httplib::Response& res, const ServedFile& file) {
  // The provider captures `bytes` by value, so it does not refer to `file` when the server pulls
  // data later.
  auto bytes = file.bytes;
  res.set_content_provider(
      bytes->size(), file.content_type, [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
        // The min clips the last chunk: with 10 bytes, offset 8 and length 4, only 2 bytes are
        // written.
        return sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
      });
}

// Sends the first half of `file`, then the rest once the file `gate` exists: a download that
// goes on for as long as a test needs it to. Gives up after ten minutes.
void send_behind_gate(httplib::Response& res, const ServedFile& file, const std::string& gate) {
  auto bytes = file.bytes;
  // For odd sizes the second part gets the extra byte: 100001 bytes send 50000 at once and 50001
  // after the gate.
  const size_t half = bytes->size() / 2;
  res.set_content_provider(
      bytes->size(), file.content_type,
      [bytes, half, gate](size_t offset, size_t length, httplib::DataSink& sink) {
        // A chunk that starts before the half stops at it, so no byte at or past the half leaves
        // before the gate exists.
        if (offset < half) return sink.write(bytes->data() + offset, std::min(length, half - offset));
        // Each later chunk computes its own deadline, but once the gate exists it skips the loop
        // at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!std::filesystem::exists(gate)) {
          // Returning false ends the download: after ten minutes, or as soon as the client has
          // gone away.
          if (std::chrono::steady_clock::now() > deadline || !sink.is_writable()) return false;
          // The gate is known only by its path, so the file system is polled every 50 ms.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
      });
}

void send_from(const FileTable& table, const std::string& key, httplib::Response& res,
               std::string_view what) {
  const auto found = table.find(key);
  // A missing key answers 404, with `what` naming the kind of file in the message.
  if (found == table.end())
    return reply_error(res, 404, "NOT_FOUND", std::string(what) + " не найден: " + key);
  send_file(res, found->second);
}

// The form-encoded query value `key` of `target` ("+" is a space), or nullopt. The server
// library keeps "+" as it is, and the launcher encodes spaces so.
std::optional<std::string> form_value(std::string_view target, std::string_view key) {
  // Only the text after the first "?" is searched; with no "?" there is no value.
  const size_t query = target.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    // The last pair has no "&" after it, so rest becomes empty and the loop ends after that pair.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t equals = pair.find('=');
    // A pair without "=" is compared whole, so a bare "url" matches and yields an empty value; the
    // first matching pair wins.
    if (pair.substr(0, equals) != key) continue;
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    std::string decoded;
    for (size_t i = 0; i < value.size(); ++i) {
      const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
      if (value[i] == '+') {
        decoded += ' ';
      } else if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) && hex(value[i + 2])) {
        // For example "%3A" becomes ':' and i then steps past the two digits.
        decoded += static_cast<char>(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        decoded += value[i];
      }
    }
    return decoded;
  }
  return std::nullopt;
}

// A stand-in page for a profile's social link: the demo links nowhere outside.
std::string community_page(const std::string& profile, const std::string& network) {
  return "<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\"><title>" + network +
         "</title><body><h1>Сообщество " + profile + " (" + network +
         ")</h1><p>Это демонстрационная страница: в демо-режиме ссылки никуда не ведут.</p></body></html>\n";
}

}  // namespace

void register_content_routes(httplib::Server& server, const DemoContent& content) {
  server.Get("/api/v1/profiles", [&content](const httplib::Request&, httplib::Response& res) {
    reply_json(res, content.profiles);
  });
  server.Get("/api/v1/launcher/config", [](const httplib::Request&, httplib::Response& res) {
    reply_json(res, {{"minimumLauncherVersion", kMinimumLauncherVersion}});
  });
  server.Get(R"(/api/v1/profiles/([^/]+)/manifest)",
             [&content](const httplib::Request& req, httplib::Response& res) {
               const auto found = content.manifests.find(req.matches[1]);
               if (found == content.manifests.end())
                 return reply_error(res, 404, "PROFILE_NOT_FOUND", "Профиль не найден");
               reply_json(res, found->second);
             });
  server.Get(R"(/api/v1/profiles/([^/]+)/status)",
             [&content](const httplib::Request& req, httplib::Response& res) {
               const std::string id = req.matches[1];
               // Status is answered only for profiles that have a manifest; any other id gets the
               // same 404 as the manifest route.
               if (!content.manifests.count(id))
                 return reply_error(res, 404, "PROFILE_NOT_FOUND", "Профиль не найден");
               reply_json(res, demo_server_status(id));
             });
  server.Get("/api/v1/mirror", [&content](const httplib::Request& req, httplib::Response& res) {
    // The raw target is decoded here because the library leaves "+" as it is; the decoded URL must
    // equal a key of content.mirrored exactly.
    const auto url = form_value(req.target, "url");
    if (!url) return reply_error(res, 400, "BAD_REQUEST", "Не указан параметр url");
    send_from(content.mirrored, *url, res, "Файл зеркала");
  });
  server.Get(std::string(kUpdateRecordPath), [&content](const httplib::Request&, httplib::Response& res) {
    // The newer record is offered only while one is configured and its executable has not been
    // requested yet.
    const bool newer = content.newer_update_record && !*content.newer_update_taken;
    reply_json(res, newer ? *content.newer_update_record : content.update_record);
  });
  server.Get(R"(/files/.+)", [&content](const httplib::Request& req, httplib::Response& res) {
    // The flag is set before sending, so the next update-record request already gets the ordinary
    // record even while this download is running or if it fails.
    if (!content.newer_binary_path.empty() && req.path == content.newer_binary_path) {
      *content.newer_update_taken = true;
      const auto found = content.files.find(req.path);
      // The gate applies only when a gate path is set and the file exists; otherwise send_from
      // streams it normally or answers 404.
      if (found != content.files.end() && !content.newer_binary_gate.empty())
        return send_behind_gate(res, found->second, content.newer_binary_gate);
    }
    send_from(content.files, req.path, res, "Файл");
  });
  // The second group takes only lower-case letters, so any other network name falls through to the
  // 404 envelope.
  server.Get(R"(/community/([^/]+)/([a-z]+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(community_page(req.matches[1], req.matches[2]), "text/html; charset=utf-8");
  });
}

void install_error_envelope(httplib::Server& server) {
  const httplib::Server::HandlerWithResponse handler = [](const httplib::Request& req,
                                                          httplib::Response& res) {
    // A handler that already wrote a body keeps its answer; only bare failures, such as unmatched
    // routes, get an envelope.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const int status = res.status;
    if (status == 404)
      reply_error(res, 404, "NOT_FOUND", "Не найдено: " + req.method + " " + req.path);
    else
      reply_error(res, status, "HTTP_" + std::to_string(status), "Запрос не выполнен");
    return httplib::Server::HandlerResponse::Handled;
  };
  server.set_error_handler(handler);
}

}  // namespace velk::demo
