// Paths compared component by component: "/" and "\" both separate, empty
// components are ignored, letter case counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk {

std::vector<std::string_view> path_components(std::string_view path);

bool paths_equal(std::string_view a, std::string_view b);

// The components joined by "/": two paths are equal exactly when their normal forms are.
std::string normal_path(std::string_view path);

// Whether `path` lies under `base` (base's components lead path's); a path lies under itself.
bool path_lies_under(std::string_view path, std::string_view base);

}  // namespace velk
