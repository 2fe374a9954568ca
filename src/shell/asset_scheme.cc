#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "logging/log.h"
#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/gobject_ptr.h"
#include "shell/mime_types.h"

namespace velk::shell {
namespace {

GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view type,
             std::string body) {
  g_autoptr(GBytes) bytes = bytes_of(std::move(body));
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  const std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The headers replace those the response had, the content type included: with "nosniff" a
  // stylesheet without its type would be refused.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_application_uri(uri)) {
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not the application's origin");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const std::string key = asset_key_for_path(uri.substr(kOrigin.size()));
  if (auto bytes = load_asset(key)) return respond(request, 200, "OK", mime_type_for(key), std::move(*bytes));
  log::warn(log::kTargetLib, "the page asked for a file it does not have: " + key);
  respond(request, 404, "Not Found", "text/plain; charset=utf-8", "not found");
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context (local storage, no mixed-content downgrade) whose module scripts load.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velk::shell
