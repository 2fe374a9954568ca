// SHA-256 and SHA-1 of a whole file, read in chunks so memory stays flat in file size.
#pragma once

#include <string>
#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

// A streaming SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  void update(std::string_view bytes);
  std::string finish();  // 64 lower-case hex characters

 private:
  void* ctx_;  // EVP_MD_CTX
};

// A streaming SHA-1, for the game's own files whose metadata names SHA-1 digests.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(Sha1&& other) noexcept;
  Sha1& operator=(Sha1&& other) noexcept;
  void update(std::string_view bytes);
  std::string finish();  // 40 lower-case hex characters

 private:
  void* ctx_;  // EVP_MD_CTX
};

// 64 lower-case hex characters, or Filesystem when the file cannot be read.
Result<std::string> sha256_file(const std::string& path);
// 40 lower-case hex characters, or Filesystem when the file cannot be read.
Result<std::string> sha1_file(const std::string& path);
// As sha256_file, of an open file read from its current offset to its end.
Result<std::string> sha256_open_file(int fd);

// Digest texts compared without regard to ASCII letter case.
bool digest_matches(std::string_view computed, std::string_view expected);

}  // namespace velk
