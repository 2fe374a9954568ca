#include "testing/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/ascii.h"
#include "testing/test_behaviours.h"
#include "testing/test_connection.h"
#include "testing/test_tls.h"

namespace velk::testing {

struct TestServer::State {
  struct Route {
    Responder respond;
    bool released = false;
  };

  std::optional<TestTls> tls;
  SslCtxPtr ctx;
  int listen_fd = -1;
  int port = 0;
  std::thread acceptor;

  mutable std::mutex mutex;
  std::condition_variable changed;  // stopping or a route released
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::map<std::string, std::vector<RecordedRequest>> records;
  std::vector<RecordedRequest> arrivals;  // every request, in order
  std::size_t connections = 0;
  std::set<int> open_fds;
  std::vector<std::thread> workers;  // only the acceptor adds, before it is joined

  void accept_loop();
  void serve_connection(int fd, std::size_t ordinal);
  void set_route(const std::string& path, Responder respond);
};

namespace {

// Answers on one connection, seeing the server's stop and release signals.
class ServerExchange : public Exchange {
 public:
  ServerExchange(Connection& connection, std::mutex& mutex, std::condition_variable& changed,
                 const bool& stopping, const bool* released)
      : connection_(connection), mutex_(mutex), changed_(changed), stopping_(stopping), released_(released) {}

  bool send(std::string_view bytes) override { return connection_.send(bytes); }

  bool pause(std::chrono::milliseconds delay) override {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, delay, [&] { return stopping_; });
  }

  bool wait_for_release() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || (released_ && *released_); });
    return !stopping_;
  }

 private:
  Connection& connection_;
  std::mutex& mutex_;
  std::condition_variable& changed_;
  const bool& stopping_;
  const bool* released_;  // the route's flag; null for unrouted paths
};

bool wants_close(const RecordedRequest& request) {
  return ascii_iequals(request.header("Connection"), "close");
}

// A peer that vanishes while the server writes must fail the write, not end the test
// program: SIGPIPE stays blocked on the server's threads (new threads inherit this).
void block_sigpipe_on_this_thread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

void TestServer::State::accept_loop() {
  block_sigpipe_on_this_thread();
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket was shut down
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mutex);
    if (stopping) {
      ::close(fd);
      return;
    }
    open_fds.insert(fd);
    workers.emplace_back(&State::serve_connection, this, fd, ++connections);
  }
}

void TestServer::State::serve_connection(int fd, std::size_t ordinal) {
  {
    Connection connection(fd, ctx.get());
    if (connection.handshake()) {
      while (std::optional<RecordedRequest> request = connection.read_request()) {
        request->connection = ordinal;
        Responder respond;
        const bool* released = nullptr;
        {
          std::lock_guard lock(mutex);
          records[request->path].push_back(*request);
          arrivals.push_back(*request);
          auto route = routes.find(request->path);
          if (route != routes.end()) {
            respond = route->second.respond;
            released = &route->second.released;  // map nodes are stable; routes are never erased
          }
        }
        if (!respond) respond = status_responder(404, "no route for " + request->path);
        ServerExchange exchange(connection, mutex, changed, stopping, released);
        if (!respond(*request, exchange) || wants_close(*request)) break;
      }
      connection.finish();
    }
  }
  std::lock_guard lock(mutex);
  open_fds.erase(fd);
  ::close(fd);
}

void TestServer::State::set_route(const std::string& path, Responder respond) {
  std::lock_guard lock(mutex);
  routes[path].respond = std::move(respond);
}

TestServer::TestServer() : TestServer(TestServerOptions{}) {}

TestServer::TestServer(TestServerOptions options) : state_(std::make_unique<State>()) {
  if (!options.plain_http) {
    state_->tls.emplace(options.extra_dns_names);
    state_->ctx = state_->tls->make_server_context();
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("test server: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the system picks a free port
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  state_->listen_fd = fd;
  state_->port = ntohs(address.sin_port);
  state_->acceptor = std::thread(&State::accept_loop, state_.get());
}

TestServer::~TestServer() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
  }
  s.changed.notify_all();
  // Shutting a socket down wakes whoever blocks on it; closing is left to its owner.
  ::shutdown(s.listen_fd, SHUT_RDWR);
  s.acceptor.join();
  ::close(s.listen_fd);
  {
    std::lock_guard lock(s.mutex);
    for (int fd : s.open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& worker : s.workers) worker.join();
}

int TestServer::port() const {
  return state_->port;
}

std::string TestServer::url(std::string_view path_and_query) const {
  return url_on("127.0.0.1", path_and_query);
}

std::string TestServer::url_on(std::string_view host, std::string_view path_and_query) const {
  return std::string(state_->tls ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port()) + std::string(path_and_query);
}

std::string TestServer::resolve_entry(std::string_view host) const {
  return std::string(host) + ":" + std::to_string(port()) + ":127.0.0.1";
}

std::string TestServer::ca_file() const {
  return state_->tls ? state_->tls->ca_file() : std::string();
}

void TestServer::serve_bytes(const std::string& path, std::string bytes, ServeOptions options) {
  state_->set_route(path, bytes_responder(std::move(bytes), std::move(options)));
}

void TestServer::serve_wrong_content(const std::string& path, const std::string& bytes) {
  std::string wrong = bytes;
  for (char& c : wrong) c = static_cast<char>(~c);
  serve_bytes(path, std::move(wrong));
}

void TestServer::serve_status(const std::string& path, int status, std::string body) {
  state_->set_route(path, status_responder(status, std::move(body)));
}

void TestServer::serve_redirect(const std::string& path, std::string location, int status) {
  state_->set_route(path, redirect_responder(status, std::move(location)));
}

void TestServer::serve_short_body(const std::string& path, std::string bytes, std::size_t sent) {
  state_->set_route(path, short_body_responder(std::move(bytes), sent));
}

void TestServer::serve_close_mid_body(const std::string& path, std::string bytes, std::size_t sent) {
  state_->set_route(path, close_mid_body_responder(std::move(bytes), sent));
}

void TestServer::serve_overlong(const std::string& path, std::string bytes, std::string extra,
                                Framing framing) {
  state_->set_route(path, overlong_responder(std::move(bytes), std::move(extra), framing));
}

void TestServer::serve_stall(const std::string& path, std::string bytes, std::size_t sent) {
  state_->set_route(path, stall_responder(std::move(bytes), sent));
}

void TestServer::serve(const std::string& path, Handler handler) {
  state_->set_route(path, handler_responder(std::move(handler)));
}

void TestServer::release(const std::string& path) {
  {
    std::lock_guard lock(state_->mutex);
    state_->routes[path].released = true;
  }
  state_->changed.notify_all();
}

std::vector<RecordedRequest> TestServer::requests(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->records.find(path);
  return found == state_->records.end() ? std::vector<RecordedRequest>() : found->second;
}

std::vector<RecordedRequest> TestServer::all_requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->arrivals;
}

std::size_t TestServer::connections_accepted() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

}  // namespace velk::testing
