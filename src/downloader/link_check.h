// No manifest path may reach through a symbolic link.
#pragma once

#include <string>
#include <string_view>

#include "manifest_trust/error.h"

namespace velk {

// Extends `base` by each component of `relative` and examines every partial
// path that exists without following links; a link is UnsafePath with
// `relative` as passed. A "." component examines the path built so far.
Status check_no_link_components(const std::string& base, std::string_view relative);

}  // namespace velk
