// Content types of the files the page is built from.
#pragma once

#include <string_view>

namespace velk::shell {

/// The content type for a file, by its extension (ASCII case ignored);
/// "application/octet-stream" for an extension the page does not use.
std::string_view mime_type_for(std::string_view path);

}  // namespace velk::shell
