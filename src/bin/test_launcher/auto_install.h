// The stand-in launcher's part of the page: check for an update at start and install a
// newer one by itself, through the launcher's own update commands. Test code only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velk::testing {

/// With VELK_TEST_UPDATE_RECORD_URL in the environment (and VELK_TEST_UPDATE_HOST,
/// VELK_TEST_CA_FILE, VELK_TEST_RESOLVE for the loopback server), checks that record and
/// installs a newer update as the page does; `report` gets "install-failed <text>" when
/// the install is refused. The process is to end afterwards either way.
void install_found_update(const std::vector<std::string>& arguments,
                          const std::function<void(const std::string&)>& report);

}  // namespace velk::testing
