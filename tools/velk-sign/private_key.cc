#include "private_key.h"

#include <openssl/pem.h>

#include <cstdio>

namespace velk::sign_tool {
namespace {

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Expected<PrivateKey, std::string> load_private_key(const std::string& path) {
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return unexpected("cannot open the key file " + path);
  PrivateKey key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!key) return unexpected(path + " holds no PEM private key");
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return unexpected(path + " is not an Ed25519 key");
  return key;
}

Expected<std::vector<uint8_t>, std::string> sign_bytes(EVP_PKEY* key, std::span<const uint8_t> message) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::vector<uint8_t> signature(64);
  size_t length = signature.size();
  static const uint8_t kNoBytes = 0;  // an empty span may carry a null pointer
  const uint8_t* data = message.empty() ? &kNoBytes : message.data();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, data, message.size()) != 1 ||
      length != signature.size())
    return unexpected(std::string("signing failed"));
  return signature;
}

Expected<std::vector<uint8_t>, std::string> raw_public_key(EVP_PKEY* key) {
  std::vector<uint8_t> bytes(32);
  size_t length = bytes.size();
  if (EVP_PKEY_get_raw_public_key(key, bytes.data(), &length) != 1 || length != bytes.size())
    return unexpected(std::string("cannot read the public key"));
  return bytes;
}

}  // namespace velk::sign_tool
