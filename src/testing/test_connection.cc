#include "testing/test_connection.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace velk::testing {
namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

}  // namespace

Connection::Connection(int fd, SSL_CTX* ctx) : fd_(fd), tls_(ctx != nullptr) {
  if (ctx) {
    ssl_ = SSL_new(ctx);
    if (ssl_) SSL_set_fd(ssl_, fd_);
  }
}

Connection::~Connection() {
  if (ssl_) SSL_free(ssl_);
  ERR_clear_error();  // OpenSSL keeps errors per thread; leave none behind
}

bool Connection::handshake() {
  if (!tls_) return true;
  return ssl_ && SSL_accept(ssl_) == 1;
}

long Connection::read_some(char* buffer, std::size_t size) {
  if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(size));
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::optional<RecordedRequest> Connection::read_request() {
  char data[16 * 1024];
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (buffer_.size() > kMaxHeadBytes) return std::nullopt;
    long n = read_some(data, sizeof data);
    if (n <= 0) return std::nullopt;
    buffer_.append(data, static_cast<std::size_t>(n));
  }
  std::optional<RecordedRequest> request = parse_request_head(std::string_view(buffer_).substr(0, head_end));
  buffer_.erase(0, head_end + 4);
  if (!request) return std::nullopt;

  std::string length_text = request->header("Content-Length");
  std::size_t length = 0;
  if (!length_text.empty()) {
    auto [end, error] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    if (error != std::errc() || end != length_text.data() + length_text.size() || length > kMaxBodyBytes)
      return std::nullopt;
  }
  while (buffer_.size() < length) {
    long n = read_some(data, sizeof data);
    if (n <= 0) return std::nullopt;
    buffer_.append(data, static_cast<std::size_t>(n));
  }
  request->body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return request;
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    long n;
    if (ssl_) {
      n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    } else {
      n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Connection::finish() {
  if (ssl_) SSL_shutdown(ssl_);
}

}  // namespace velk::testing
