#pragma once

#include "app/application.h"

namespace velk {

// Ends the play presses of an earlier page, then creates profiles, cache, runtimes and logs
// under the application data folder, in that order.
Status bootstrap_launcher(Application& app);

}  // namespace velk
