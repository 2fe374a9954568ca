#include "shell/demo_trust.h"

#include "logging/log.h"

namespace velk::shell {

#if defined(VELK_DEMO_CA_FILE)

void apply_demo_http_trust(http::ClientOptions& options) {
  if (options.ca_file.empty()) options.ca_file = VELK_DEMO_CA_FILE;
}

void allow_demo_certificate(WebKitWebContext* context) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(VELK_DEMO_CERT_FILE, &error);
  if (!certificate) {
    log::warn(log::kTargetLib, std::string("demo build: cannot read the demo server certificate ") +
                                   VELK_DEMO_CERT_FILE + ": " + (error ? error->message : "unknown error") +
                                   " (start velk-demo-server first)");
    if (error) g_error_free(error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, VELK_DEMO_HOST);
  g_object_unref(certificate);
}

#else

void apply_demo_http_trust(http::ClientOptions&) {}
void allow_demo_certificate(WebKitWebContext*) {}

#endif

}  // namespace velk::shell
