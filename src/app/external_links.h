// Links the page asks to open outside the launcher, in the user's browser.
#pragma once

#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

/// Opens `text` in its serialised form with the system URL handler when it is an https URL with
/// a host, an empty user name and no password (not even an empty one).
/// Manifest("Некорректная ссылка") when it is not a URL, Manifest("Разрешены только ссылки HTTPS")
/// when it is another kind of URL; a handler that cannot be started is Filesystem.
Status open_external_url(std::string_view text);

}  // namespace velk
