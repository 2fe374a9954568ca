// The URL Standard's "domain to ASCII" (internal; url.h exposes domain_to_ascii).
#pragma once

#include <string_view>

namespace velk::url {

// True for the Standard's forbidden domain code points among ASCII bytes (the forbidden host code
// points, C0 controls, '%' and DEL).
bool is_forbidden_domain_code_point(unsigned char c);

// True for the Standard's forbidden host code points.
bool is_forbidden_host_code_point(unsigned char c);

}  // namespace velk::url
