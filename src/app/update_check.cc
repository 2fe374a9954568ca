#include <chrono>

#include "http/client.h"
#include "portable_update/launcher_version.h"
#include "app/update_commands.h"
#include "portable_update/validate.h"

namespace velk {
namespace {

// The record is small; a bigger body is refused before it fills memory.
constexpr size_t kMaxRecordBytes = 64 * 1024;

http::ClientOptions record_client_options(http::ClientOptions base) {
  base.user_agent.clear();
  base.connect_timeout = std::chrono::seconds(8);
  base.request_timeout = std::chrono::seconds(20);
  return base;
}

}  // namespace

Result<std::optional<LauncherUpdateInfo>> check_launcher_update(Application& app, PendingUpdate& pending,
                                                                const UpdateRuntime& runtime) {
  const http::Client client(record_client_options(app.http_options));
  http::Request request;
  request.url = runtime.settings.record_url;
  VELK_TRY_ASSIGN(response, client.get_text(request, kMaxRecordBytes));
  VELK_TRY_ASSIGN(record, read_portable_update(response.body, response.head.effective_url));
  VELK_TRY(validate_portable_update(record, runtime.settings));
  if (!is_newer_launcher_version(record.version)) {
    pending.replace(std::nullopt);
    return std::optional<LauncherUpdateInfo>();
  }
  LauncherUpdateInfo info{record.version, record.notes};
  pending.replace(std::move(record));
  return std::optional<LauncherUpdateInfo>(std::move(info));
}

Result<std::string> check_launcher_update_answer(Application& app, PendingUpdate& pending,
                                                 const UpdateRuntime& runtime) {
  VELK_TRY_ASSIGN(found, check_launcher_update(app, pending, runtime));
  return found ? launcher_update_info_json(*found) : std::string("null");
}

}  // namespace velk
