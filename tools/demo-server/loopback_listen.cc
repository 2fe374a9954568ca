#include "loopback_listen.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace velk::demo {

Expected<int, std::string> listen_on_loopback(httplib::Server& server, int port) {
  // SO_REUSEADDR only: a restart may bind while the last run's connections linger in TIME_WAIT,
  // but never beside a socket that listens.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  errno = 0;
  const int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound > 0) return bound;
  const int error = errno;
  std::string text = "cannot listen on 127.0.0.1:" + std::to_string(port);
  if (error == EADDRINUSE)
    return unexpected(text +
                      ": the port is in use (a demo server may already run: end it first, or give --port)");
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return unexpected(text);
}

}  // namespace velk::demo
