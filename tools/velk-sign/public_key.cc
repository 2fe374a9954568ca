/*
 * Turns a publisher's public-key file into raw Ed25519 public key bytes. load_public_key reads the
 * whole file. Text holding a PEM begin marker goes to read_pem_public_key, which parses it with
 * OpenSSL and takes the raw bytes through raw_public_key. Any other text is trimmed, decoded as
 * strict Base64 and checked for the Ed25519 key size. Each failure becomes an error text that
 * names the file.
 */
#include "public_key.h"

#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "io.h"
#include "manifest_trust/base64.h"
#include "manifest_trust/ed25519.h"
#include "private_key.h"

namespace velk::sign_tool {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Strips only space, tab, CR and LF, and only at the ends, so the line end that keygen prints
// after the Base64 does not reach the strict decoder.
std::string_view trim_ascii_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

Expected<std::vector<uint8_t>, std::string> read_pem_public_key(const std::string& path,
                                                                const std::string& text) {
  // Checked before parsing, so a private key gets a message pointing to the public-key command
  // rather than the general "holds no PEM public key".
  if (contains(text, "PRIVATE KEY-----"))
    return unexpected(path + " is a private key; give its public half (velk-sign public-key --key " + path +
                      ")");
  // A null BIO leaves `key` null, so a failed allocation is reported as no PEM public key.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)
                                              : nullptr);
  if (!key) return unexpected(path + " holds no PEM public key");
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return unexpected(path + " is not an Ed25519 key");
  return raw_public_key(key.get());
}

}  // namespace

Expected<std::vector<uint8_t>, std::string> load_public_key(const std::string& path) {
  // Cleared first so that a failed read which sets no errno reports "read error" rather than an
  // earlier code.
  errno = 0;
  const auto text = read_file(path);
  if (!text)
    return unexpected("cannot read the public key file " + path + ": " +
                      (errno ? std::strerror(errno) : "read error"));
  // Any text holding the marker takes the PEM path, so a broken PEM file is never retried as
  // Base64.
  if (contains(*text, "-----BEGIN ")) return read_pem_public_key(path, *text);
  auto bytes = decode_base64_strict(trim_ascii_space(*text));
  if (!bytes || bytes->size() != kEd25519PublicKeySize)
    return unexpected(path + " holds neither a PEM public key nor the 44-character Base64 of an Ed25519 key");
  return std::move(*bytes);
}

}  // namespace velk::sign_tool
