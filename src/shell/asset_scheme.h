// The application's origin: the custom scheme that serves the embedded page.
#pragma once

#include <webkit2/webkit2.h>

namespace velk::shell {

/// Serves every request of the application's scheme from the embedded assets, under the
/// content security policy; other hosts of the scheme fail and missing files answer 404.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace velk::shell
