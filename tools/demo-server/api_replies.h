// JSON answers of the demo API: bodies, the error envelope and request bodies.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velk::demo {

void reply_json(httplib::Response& res, const nlohmann::json& body, int status = 200);

// {"error":{"code":code,"message":message}}
void reply_error(httplib::Response& res, int status, std::string_view code, std::string_view message);

// The JSON body, or nullopt after answering 400 with an error (code "BAD_REQUEST").
// An object is required: every request body of the API is one.
std::optional<nlohmann::json> read_json_body(const httplib::Request& req, httplib::Response& res);

}  // namespace velk::demo
