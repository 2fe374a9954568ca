#include "bin/test_launcher/auto_install.h"

#include <cstdlib>

#include "app/application.h"
#include "app/update_commands.h"
#include "bin/entry_point.h"

namespace velk::testing {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

void install_found_update(const std::vector<std::string>& arguments,
                          const std::function<void(const std::string&)>& report) {
  const std::string record_url = environment("VELK_TEST_UPDATE_RECORD_URL");
  if (record_url.empty()) return;
  Application app;
  app.http_options.ca_file = environment("VELK_TEST_CA_FILE");
  app.http_options.resolve = {environment("VELK_TEST_RESOLVE")};
  app.request_exit = [](int) {};  // the stand-in ends when its start returns
  UpdateRuntime runtime;
  runtime.settings = {record_url, {environment("VELK_TEST_UPDATE_HOST")}};
  runtime.failed_update_version = failed_update_version(arguments);

  auto found = check_launcher_update(app, app.pending_update, runtime);
  if (!found) {
    report("check-failed " + launcher_error_text(found.error()).get<std::string>());
    return;
  }
  if (!*found) return;
  Status installed = install_launcher_update(app, app.pending_update, runtime);
  if (!installed) report("install-failed " + launcher_error_text(installed.error()).get<std::string>());
}

}  // namespace velk::testing
