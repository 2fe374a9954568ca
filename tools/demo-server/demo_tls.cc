/*
 * Keeps a private CA and a server certificate under <state>/tls and reuses them across starts.
 * ensure_demo_tls creates the directory with owner-only permissions and has ensure_ca load or
 * create the CA. The existing server certificate is reused only when the CA was already there, the
 * stored name list matches, the key pairs with the certificate, the CA signature verifies and more
 * than seven days remain; otherwise a new one is issued. PEM files are written to a ".part" file
 * and renamed into place, and OpenSSL objects are owned by unique_ptrs with matching free
 * functions.
 */
#include "demo_tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace velk::demo {
namespace {

namespace fs = std::filesystem;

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

// Seconds in a day, used for all certificate lifetimes and expiry margins.
constexpr long kDay = 24 * 3600;

std::string openssl_failure(const std::string& what) {
  // Takes the earliest queued OpenSSL error and clears the rest, so a later failure does not
  // report stale errors.
  const unsigned long code = ERR_get_error();
  char text[256] = "";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return "demo TLS: " + what + (code ? std::string(": ") + text : std::string());
}

bool add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer's subject key identifier feeds the "keyid:always" authority key identifier; for the
  // CA, issuer and subject are the same certificate.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so the local extension is freed whether or not it was added.
  X509_EXTENSION_free(ext);
  return added;
}

// Valid from an hour ago (clock skew) for `days`.
X509Ptr new_certificate(EVP_PKEY* key, const char* common_name, long days) {
  X509Ptr cert(X509_new());
  unsigned char serial[16];
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || RAND_bytes(serial, sizeof serial) != 1)
    return nullptr;
  // Clearing the top bit keeps the 16 random bytes a positive serial with no leading zero byte
  // needed.
  serial[0] &= 0x7f;
  std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> bn(BN_bin2bn(serial, sizeof serial, nullptr), &BN_free);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // For example, 397 days gives notAfter 397 × 86400 = 34,300,800 seconds from now.
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay) ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) != 1 ||
      X509_set_pubkey(cert.get(), key) != 1)
    return nullptr;
  return cert;
}

// Writes a certificate, a key, or both (keys unencrypted) to one PEM file. The BIO closes at the
// end of the inner block, so the data is flushed before the rename replaces the target.
bool write_pem(const std::string& path, const X509* cert, const EVP_PKEY* key) {
  const std::string partial = path + ".part";
  {
    BioPtr bio(BIO_new_file(partial.c_str(), "wb"));
    if (!bio) return false;
    if (cert && PEM_write_bio_X509(bio.get(), cert) != 1) return false;
    if (key && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
      return false;
  }
  std::error_code error;
  fs::rename(partial, path, error);
  return !error;
}

X509Ptr read_certificate(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "rb"));
  return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

PkeyPtr read_key(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "rb"));
  return PkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string subject_alt_names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    const bool ip =
        name.find_first_not_of("0123456789.") == std::string::npos || name.find(':') != std::string::npos;
    text += (text.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + name;
  }
  return text;
}

// A missing file reads as an empty string.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool expires_within(X509* cert, long seconds) {
  time_t limit = time(nullptr) + seconds;
  // True when notAfter is at or before now plus `seconds`. X509_cmp_time returns 0 on error, so an
  // unreadable date also counts as expiring.
  return X509_cmp_time(X509_get0_notAfter(cert), &limit) <= 0;
}

Expected<std::pair<X509Ptr, PkeyPtr>, std::string> ensure_ca(const DemoTlsFiles& files,
                                                             const std::string& ca_key_file) {
  X509Ptr ca = read_certificate(files.ca_file);
  PkeyPtr key = read_key(ca_key_file);
  // The stored CA is kept only if both files load, the key matches the certificate and more than
  // 30 days remain.
  if (ca && key && X509_check_private_key(ca.get(), key.get()) == 1 && !expires_within(ca.get(), 30 * kDay))
    return std::make_pair(std::move(ca), std::move(key));
  key.reset(EVP_EC_gen("P-256"));
  if (!key) return unexpected(openssl_failure("making the CA key"));
  ca = new_certificate(key.get(), "VELK demo services CA", 3650);
  // Self-signed: the issuer is the CA's own subject. pathlen:0 lets it sign only end-entity
  // certificates.
  if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
      !add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), key.get(), EVP_sha256()) <= 0)
    return unexpected(openssl_failure("making the CA certificate"));
  // The key is written before the certificate.
  if (!write_pem(ca_key_file, nullptr, key.get()) || !write_pem(files.ca_file, ca.get(), nullptr))
    return unexpected(openssl_failure("writing the CA"));
  return std::make_pair(std::move(ca), std::move(key));
}

}  // namespace

Expected<DemoTlsFiles, std::string> ensure_demo_tls(const std::string& state_dir,
                                                    const std::vector<std::string>& names) {
  const fs::path dir = fs::path(state_dir) / "tls";
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return unexpected("cannot create " + dir.string() + ": " + error.message());
  fs::permissions(dir, fs::perms::owner_all, error);
  DemoTlsFiles files{dir / "ca.pem", dir / "server-cert.pem", dir / "server-key.pem"};
  const std::string ca_key_file = dir / "ca-key.pem";
  const std::string names_file = dir / "server-names.txt";

  // The CA is kept across starts: only the server certificate follows the names.
  const bool ca_present = fs::exists(files.ca_file);
  auto ca = ensure_ca(files, ca_key_file);
  if (!ca) return unexpected(ca.error());
  const std::string wanted = subject_alt_names(names);
  X509Ptr server = read_certificate(files.cert_file);
  PkeyPtr server_key = read_key(files.key_file);
  const bool server_usable = ca_present && server && server_key && read_text(names_file) == wanted &&
                             X509_check_private_key(server.get(), server_key.get()) == 1 &&
                             X509_verify(server.get(), ca->second.get()) == 1 &&
                             !expires_within(server.get(), 7 * kDay);
  if (server_usable) return files;

  server_key.reset(EVP_EC_gen("P-256"));
  if (!server_key) return unexpected(openssl_failure("making the server key"));
  // The server certificate lasts 397 days, against 3650 for the CA.
  server = new_certificate(server_key.get(), "VELK demo services", 397);
  // Borrowed from the CA pair, which owns it until this function returns.
  X509* issuer = ca->first.get();
  if (!server || X509_set_issuer_name(server.get(), X509_get_subject_name(issuer)) != 1 ||
      !add_extension(server.get(), issuer, NID_subject_alt_name, wanted) ||
      !add_extension(server.get(), issuer, NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(server.get(), issuer, NID_key_usage, "critical,digitalSignature") ||
      !add_extension(server.get(), issuer, NID_ext_key_usage, "serverAuth") ||
      !add_extension(server.get(), issuer, NID_authority_key_identifier, "keyid:always") ||
      X509_sign(server.get(), ca->second.get(), EVP_sha256()) <= 0)
    return unexpected(openssl_failure("making the server certificate"));
  if (!write_pem(files.key_file, nullptr, server_key.get()) ||
      !write_pem(files.cert_file, server.get(), nullptr))
    return unexpected(openssl_failure("writing the server certificate"));
  // The name list is written only after both PEM files succeed, so a failed write leaves the old
  // list and forces a reissue next start.
  std::ofstream(names_file, std::ios::binary | std::ios::trunc) << wanted;
  return files;
}

}  // namespace velk::demo
