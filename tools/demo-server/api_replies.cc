/*
 * Builds the demo API's JSON answers: reply_json sets the status and body, reply_error wraps a
 * code and message in the error envelope through it, and read_json_body parses a request body and
 * answers 400 itself when it is not a JSON object, so callers only stop on nullopt.
 */
#include "demo-server/api_replies.h"

#include <string>

namespace velk::demo {

void reply_json(httplib::Response& res, const nlohmann::json& body, int status) {
  res.status = status;
  // Replace invalid UTF-8 rather than throw: user-supplied texts end up in answers.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void reply_error(httplib::Response& res, int status, std::string_view code, std::string_view message) {
  reply_json(res, {{"error", {{"code", std::string(code)}, {"message", std::string(message)}}}}, status);
}

std::optional<nlohmann::json> read_json_body(const httplib::Request& req, httplib::Response& res) {
  // With exceptions off, unparsable text yields a discarded value instead of throwing; the next
  // check catches it.
  nlohmann::json body = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    reply_error(res, 400, "BAD_REQUEST", "Тело запроса должно быть JSON-объектом.");
    return std::nullopt;
  }
  // Valid JSON that is not an object, such as an array or a number, gets the same 400 as
  // unparsable text.
  if (!body.is_object()) {
    reply_error(res, 400, "BAD_REQUEST", "Тело запроса должно быть JSON-объектом.");
    return std::nullopt;
  }
  return body;
}

}  // namespace velk::demo
