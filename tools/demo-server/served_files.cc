/*
 * Wraps bytes in a shared immutable string with a content type; served_json fixes that type to
 * application/json.
 */
#include "served_files.h"

namespace velk::demo {

ServedFile served_file(std::string bytes, std::string content_type) {
  return {std::make_shared<const std::string>(std::move(bytes)), std::move(content_type)};
}

ServedFile served_json(std::string text) {
  return served_file(std::move(text), "application/json");
}

}  // namespace velk::demo
