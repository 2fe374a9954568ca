#include "platform/detached_process.h"
#include "platform/url_handler.h"

namespace velk::platform {

Status open_with_system_handler(const std::string& url) {
  // The handler gets no input and, beyond its standard streams, none of our descriptors.
  const int rc = start_detached("xdg-open", {url}, {.search_path = true, .stdin_from_null = true});
  if (rc != 0) return unexpected(filesystem_error_from_errno(rc));
  return {};
}

}  // namespace velk::platform
