#include "testing/test_tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace velk::testing {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const std::string& what) {
  unsigned long code = ERR_get_error();
  char text[256] = "";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  throw std::runtime_error("test TLS: " + what + (code ? std::string(": ") + text : std::string()));
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// P-256 keys: quick to make, which matters with one CA per test.
PkeyPtr make_key() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "generating a key");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "making a certificate extension");
  bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  check(added, "adding a certificate extension");
}

// An unsigned certificate for `key` named `common_name`, valid from an hour ago for a day
// (the hour absorbs clock skew between the certificate and the verifier).
X509Ptr make_certificate(EVP_PKEY* key, const char* common_name) {
  X509Ptr cert(X509_new());
  check(cert != nullptr, "allocating a certificate");
  check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "setting the version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "making a serial number");
  serial[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> bn(BN_bin2bn(serial, sizeof serial, nullptr), &BN_free);
  check(bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) != nullptr,
        "setting the serial number");
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) != nullptr,
        "setting the validity");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1,
        "setting the subject");
  check(X509_set_pubkey(cert.get(), key) == 1, "setting the public key");
  return cert;
}

void sign(X509* cert, EVP_PKEY* issuer_key) {
  check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "signing a certificate");
}

void write_pem(const std::string& path, const X509* cert, const EVP_PKEY* key) {
  BioPtr bio(BIO_new_file(path.c_str(), "wb"));
  check(bio != nullptr, "creating a PEM file");
  if (cert) check(PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
  if (key)
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a private key");
}

}  // namespace

TestTls::TestTls(std::vector<std::string> extra_dns_names)
    : ca_file_(dir_ / "ca.pem"), cert_file_(dir_ / "server-cert.pem"), key_file_(dir_ / "server-key.pem") {
  PkeyPtr ca_key = make_key();
  X509Ptr ca = make_certificate(ca_key.get(), "VELK throw-away test CA");
  check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "setting the CA issuer");
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  sign(ca.get(), ca_key.get());

  PkeyPtr server_key = make_key();
  X509Ptr server = make_certificate(server_key.get(), "localhost");
  check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1, "setting the issuer");
  std::string names = "DNS:localhost,IP:127.0.0.1";
  for (const std::string& name : extra_dns_names) names += ",DNS:" + name;
  add_extension(server.get(), ca.get(), NID_subject_alt_name, names);
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  sign(server.get(), ca_key.get());

  write_pem(ca_file_, ca.get(), nullptr);
  write_pem(cert_file_, server.get(), nullptr);
  write_pem(key_file_, nullptr, server_key.get());
}

SslCtxPtr TestTls::make_server_context() const {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  check(ctx != nullptr, "creating a server context");
  check(SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) == 1, "setting the TLS version");
  check(SSL_CTX_use_certificate_file(ctx.get(), cert_file_.c_str(), SSL_FILETYPE_PEM) == 1,
        "loading the server certificate");
  check(SSL_CTX_use_PrivateKey_file(ctx.get(), key_file_.c_str(), SSL_FILETYPE_PEM) == 1,
        "loading the server key");
  check(SSL_CTX_check_private_key(ctx.get()) == 1, "matching the server key");
  return ctx;
}

}  // namespace velk::testing
