// Test helper: a throw-away certificate authority and a server certificate it signed,
// made fresh for each test and written to a folder that removes itself.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace velk::testing {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

class TestTls {
 public:
  // The server certificate names "localhost", 127.0.0.1 and every entry of
  // `extra_dns_names`. Throws std::runtime_error when OpenSSL fails.
  explicit TestTls(std::vector<std::string> extra_dns_names = {});
  TestTls(const TestTls&) = delete;
  TestTls& operator=(const TestTls&) = delete;

  // PEM file of the CA certificate: what a client trusts instead of the system roots.
  const std::string& ca_file() const { return ca_file_; }
  // PEM files of the server certificate and its private key.
  const std::string& cert_file() const { return cert_file_; }
  const std::string& key_file() const { return key_file_; }

  // A fresh server context (TLS 1.2 or later) that presents the server certificate.
  // Throws std::runtime_error when OpenSSL fails.
  SslCtxPtr make_server_context() const;

 private:
  TempDir dir_;
  std::string ca_file_;
  std::string cert_file_;
  std::string key_file_;
};

}  // namespace velk::testing
