// The built-in window icon: a 32 × 32 RGBA picture, the default icon of every window.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gobject_ptr.h"

namespace velk::shell {

GObjectPtr<GdkPixbuf> window_icon();

}  // namespace velk::shell
