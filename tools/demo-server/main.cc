// velk-demo-server: the launcher's services on loopback for demonstrations and end-to-end
// tests: the API (accounts, profiles, signed manifests, status), the download mirror with
// the demo game, the Java runtime and the update record, over HTTPS with a demo CA.
//
// Printed lines on standard output (one each, in this order, so scripts can read them):
//   velk-demo-server: preparing the Java runtime from JDK (packed once into STATE)
//   velk-demo-server: origin https://127.0.0.1:PORT
//   velk-demo-server: port PORT
//   velk-demo-server: CA FILE
//   velk-demo-server: update record VERSION, until it is downloaded once   (--newer-update only)
//   the demo accounts
//   velk-demo-server: ready
// and "velk-demo-server: stopped" after SIGINT or SIGTERM. Standard error gets one line per
// answered request ("velk-demo-server: STATUS METHOD TARGET").
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>

#include "accounts.h"
#include "content_routes.h"
#include "cors.h"
#include "demo_content.h"
#include "demo_tls.h"
#include "java_archive.h"
#include "loopback_listen.h"
#include "manifest_trust/signature.h"
#include "options.h"
#include "portable_update/update_settings.h"
#include "signer.h"
#include "url/url.h"

namespace {

using namespace velk::demo;

int fail(const std::string& message) {
  std::cerr << "velk-demo-server: " << message << "\n";
  return 1;
}

void say(const std::string& line) {
  std::cout << "velk-demo-server: " << line << std::endl;
}

// Loopback, and the hosts this build's settings name, so a launcher can also be pointed
// here with address overrides.
std::vector<std::string> certificate_names() {
  std::vector<std::string> names = {"127.0.0.1", "localhost"};
  const velk::UpdateSettings& settings = velk::build_update_settings();
  std::vector<std::string> hosts = settings.trusted_hosts;
  if (const auto record = velk::url::parse(settings.record_url); record && record->host)
    hosts.push_back(*record->host);
  for (const std::string& host : hosts)
    if (std::find(names.begin(), names.end(), host) == names.end()) names.push_back(host);
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  const OptionDefaults defaults{VELK_DEMO_STATE_DIR, VELK_DEMO_CONTENT_DIR, VELK_DEV_KEY_FILE, VELK_DEMO_JDK};
  auto options = parse_demo_options({argv + 1, argv + argc}, defaults);
  if (!options) return fail(options.error() + "\n" + kDemoUsage);
  if (options->help) {
    std::cout << kDemoUsage;
    return 0;
  }

  // SIGINT and SIGTERM end the server cleanly; they are taken by one waiting thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto tls = ensure_demo_tls(options->state_dir, certificate_names());
  if (!tls) return fail(tls.error());
  httplib::SSLServer server(tls->cert_file.c_str(), tls->key_file.c_str());
  if (!server.is_valid()) return fail("cannot load the server certificate " + tls->cert_file);
  const auto listening = listen_on_loopback(server, options->port);
  if (!listening) return fail(listening.error());
  const int port = *listening;
  const std::string origin = "https://127.0.0.1:" + std::to_string(port);

  auto signer = Signer::load(options->key_file, std::string(velk::kDevelopmentKeyId));
  if (!signer) return fail(signer.error());
  say("preparing the Java runtime from " + options->jdk_dir + " (packed once into " + options->state_dir +
      ")");
  auto java = ensure_java_archive(options->jdk_dir, options->state_dir);
  if (!java) return fail(java.error());
  ContentInput input;
  input.origin = origin;
  input.content_dir = options->content_dir;
  input.game_seconds = options->game_seconds;
  input.running_version = VELK_VERSION;
  input.newer_update = options->newer_update;
  input.update_binary = options->update_binary;
  auto content = build_demo_content(input, *java, *signer);
  if (!content) return fail(content.error());
  content->newer_binary_gate = options->update_gate;

  DemoAccountsOptions account_options;
  account_options.payment_origin = origin;
  // Kept across restarts, so a launcher's stored refresh token still signs the player in.
  account_options.sessions_file = options->state_dir + "/" + kSessionsFileName;
  Accounts accounts(std::move(account_options));
  register_account_routes(server, accounts);
  register_content_routes(server, *content);
  install_cors(server);
  install_error_envelope(server);
  // One line per answered request on standard error: what the launcher asked for.
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "velk-demo-server: %d %s %s\n", res.status, req.method.c_str(), req.target.c_str());
  });

  std::thread stopper([&server, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  });

  say("origin " + origin);
  say("port " + std::to_string(port));
  say("CA " + tls->ca_file);
  if (content->newer_update_record)
    say("update record " + content->newer_update_record->value("version", "") +
        ", until it is downloaded once");
  for (const std::string& line : accounts.startup_lines()) std::cout << line << "\n";
  say("ready");
  std::cout.flush();

  const bool listened = server.listen_after_bind();
  // The stopper waits for a signal; after a failed listen, send it one.
  if (!listened) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  say("stopped");
  return listened ? 0 : 1;
}
