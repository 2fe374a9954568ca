#include "private_key.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velk::sign_tool {
namespace {

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

std::string system_error_text() {
  return std::strerror(errno);
}

}  // namespace

Expected<PrivateKey, std::string> load_private_key(const std::string& path) {
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
  if (!file) return unexpected("cannot open the key file " + path + ": " + system_error_text());
  PrivateKey key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!key) return unexpected(path + " holds no PEM private key");
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return unexpected(path + " is not an Ed25519 key");
  return key;
}

Expected<PrivateKey, std::string> generate_private_key() {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return unexpected(std::string("key generation failed"));
  return PrivateKey(raw);
}

Expected<void, std::string> write_new_private_key(const std::string& path, EVP_PKEY* key) {
  // O_EXCL: a key that signs what players trust is never overwritten by accident.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return unexpected(path + " already exists; keygen never replaces a key file");
    return unexpected("cannot create " + path + ": " + system_error_text());
  }
  // The mode given to open is narrowed by the umask; the owner still needs both bits.
  const bool private_mode = ::fchmod(fd, 0600) == 0;
  std::unique_ptr<FILE, FileClose> file(::fdopen(fd, "wb"));
  if (!file) ::close(fd);
  bool written = private_mode && file &&
                 PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
                 std::fflush(file.get()) == 0 && ::fsync(::fileno(file.get())) == 0;
  // fclose reports write errors that buffering delayed.
  if (file && std::fclose(file.release()) != 0) written = false;
  if (!written) {
    ::unlink(path.c_str());
    return unexpected("cannot write " + path);
  }
  return {};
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
