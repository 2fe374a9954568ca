// The demo services hold their port alone: a second server on it is refused, as is a port
// that another program holds, while a free or a freed port is taken.
#include "loopback_listen.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace velk::demo {
namespace {

// A plain listening socket on a free loopback port, as another program would hold it, with
// SO_REUSEPORT as another server of the same HTTP library sets it.
struct OtherListener {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  OtherListener() {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
  }
  ~OtherListener() { ::close(fd); }
};

// Serves a bound server on a thread of its own, stopped and joined on every way out of a test,
// a failed assertion's included: a thread left running would end the whole test program.
class Serving {
 public:
  explicit Serving(httplib::Server& server)
      : server_(server), thread_([&server] { server.listen_after_bind(); }) {}
  ~Serving() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    while (!server_.is_running()) std::this_thread::yield();  // a stop before that would be lost
    server_.stop();
    thread_.join();
  }
  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;

 private:
  httplib::Server& server_;
  std::thread thread_;
};

TEST(ListenOnLoopback, ASecondServerOnAPortInUseIsRefusedSayingSo) {
  httplib::Server first;
  const auto port = listen_on_loopback(first, 0);
  ASSERT_TRUE(port) << port.error();
  ASSERT_GT(*port, 0);
  Serving serving(first);

  httplib::Server second;
  const auto refused = listen_on_loopback(second, *port);
  ASSERT_FALSE(refused) << "a second server bound " << *port;
  EXPECT_EQ(refused.error(), "cannot listen on 127.0.0.1:" + std::to_string(*port) +
                                 ": the port is in use (a demo server may already run: end it first, or "
                                 "give --port)");
  // The first one still answers, alone.
  httplib::Client client("127.0.0.1", *port);
  EXPECT_TRUE(client.Get("/anything"));
  serving.stop();

  // Once the first one has ended, its port may be taken again.
  httplib::Server next;
  const auto again = listen_on_loopback(next, *port);
  EXPECT_TRUE(again) << again.error();
}

TEST(ListenOnLoopback, APortThatAnotherProgramHoldsIsRefused) {
  const OtherListener other;
  ASSERT_GT(other.port, 0);
  httplib::Server server;
  const auto refused = listen_on_loopback(server, other.port);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(": the port is in use"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace velk::demo
