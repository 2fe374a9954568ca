#include "nginx.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command.h"

namespace velk::bench {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port that was free a moment ago; nginx binds it right after.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string configuration(const std::string& work_dir, const std::string& root, int port) {
  // Runs as root here, so the workers stay root to read our 0700 temporary folder.
  return fmt::format(R"(daemon off;
user root;
worker_processes 2;
pid {0}/nginx.pid;
error_log {0}/error.log warn;
events {{ worker_connections 512; }}
http {{
  access_log off;
  client_body_temp_path {0}/client_body;
  proxy_temp_path {0}/proxy;
  fastcgi_temp_path {0}/fastcgi;
  uwsgi_temp_path {0}/uwsgi;
  scgi_temp_path {0}/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{1} ssl http2;
    ssl_certificate {0}/cert.pem;
    ssl_certificate_key {0}/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root {2};
  }}
}}
)",
                     work_dir, port, root);
}

}  // namespace

Expected<std::unique_ptr<Nginx>, std::string> Nginx::start(const std::string& work_dir,
                                                           const std::string& root) {
  std::filesystem::create_directories(work_dir);
  const std::string log = work_dir + "/commands.log";
  const CommandRun certificate = run_command(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
       "-keyout", work_dir + "/key.pem", "-out", work_dir + "/cert.pem"},
      log);
  if (certificate.exit_code != 0) return unexpected("openssl could not make a certificate; see " + log);

  const int port = free_port();
  if (port < 0) return unexpected(std::string("no free port on 127.0.0.1"));
  std::ofstream(work_dir + "/nginx.conf") << configuration(work_dir, root, port);
  const int pid = start_command(
      {"nginx", "-p", work_dir, "-e", work_dir + "/error.log", "-c", work_dir + "/nginx.conf"}, log);
  if (pid < 0) return unexpected(std::string("cannot start nginx (is nginx-light installed?)"));
  std::unique_ptr<Nginx> server(new Nginx(pid, port, work_dir + "/cert.pem"));
  for (int i = 0; i < 100; ++i) {
    if (accepts_connections(port)) return server;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return unexpected("nginx did not start listening; see " + work_dir + "/error.log");
}

Nginx::~Nginx() {
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string Nginx::url(const std::string& path) const {
  return fmt::format("https://127.0.0.1:{}/{}", port_, path);
}

}  // namespace velk::bench
