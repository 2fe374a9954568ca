#include "downloader/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/ascii.h"
#include "platform/file_lock.h"

namespace velk {

namespace {

void* new_digest(const EVP_MD* type) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, type, nullptr);
  return ctx;
}

void free_digest(void* ctx) {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
}

void update_digest(void* ctx, std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), bytes.data(), bytes.size());
}

std::string finish_digest(void* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string text(2 * length, '\0');
  for (unsigned int i = 0; i < length; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

template <class Hasher>
Result<std::string> digest_open_file(int fd) {
  // Large enough that reads cost little beside the digest, small enough to come
  // from the heap: a fresh, zeroed mapping per file would cost more than a small file's digest.
  constexpr size_t kChunk = 64 << 10;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  Hasher hasher;
  bool advised = false;
  while (true) {
    const ssize_t n = ::read(fd, buffer.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(filesystem_error_from_errno(errno));
    }
    if (n == 0) break;
    if (!advised && static_cast<size_t>(n) == kChunk) {
      // Only a file longer than one chunk gains from read-ahead; small ones skip the call.
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      advised = true;
    }
    hasher.update(std::string_view(buffer.get(), static_cast<size_t>(n)));
  }
  return hasher.finish();
}

template <class Hasher>
Result<std::string> digest_file(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return unexpected(filesystem_error_from_errno(errno));
  return digest_open_file<Hasher>(fd.get());
}

}  // namespace

Sha256::Sha256() : ctx_(new_digest(EVP_sha256())) {}
Sha256::~Sha256() {
  free_digest(ctx_);
}
Sha256::Sha256(Sha256&& other) noexcept : ctx_(other.ctx_) {
  other.ctx_ = nullptr;
}
Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(ctx_, other.ctx_);
  return *this;
}
void Sha256::update(std::string_view bytes) {
  update_digest(ctx_, bytes);
}
std::string Sha256::finish() {
  return finish_digest(ctx_);
}

Sha1::Sha1() : ctx_(new_digest(EVP_sha1())) {}
Sha1::~Sha1() {
  free_digest(ctx_);
}
Sha1::Sha1(Sha1&& other) noexcept : ctx_(other.ctx_) {
  other.ctx_ = nullptr;
}
Sha1& Sha1::operator=(Sha1&& other) noexcept {
  std::swap(ctx_, other.ctx_);
  return *this;
}
void Sha1::update(std::string_view bytes) {
  update_digest(ctx_, bytes);
}
std::string Sha1::finish() {
  return finish_digest(ctx_);
}

Result<std::string> sha256_file(const std::string& path) {
  return digest_file<Sha256>(path);
}

Result<std::string> sha1_file(const std::string& path) {
  return digest_file<Sha1>(path);
}

Result<std::string> sha256_open_file(int fd) {
  return digest_open_file<Sha256>(fd);
}

bool digest_matches(std::string_view computed, std::string_view expected) {
  return ascii_iequals(computed, expected);
}

}  // namespace velk
