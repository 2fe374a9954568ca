#include "app/external_links.h"

#include <algorithm>
#include <string>

#include "platform/url_handler.h"
#include "url/url.h"

namespace velk {
namespace {

// True when the user information in the authority of `input` (a URL of a special scheme the
// parser accepted) holds a ':', that is a password, even an empty one. The parser keeps no trace
// of an empty password ("https://a:@b" and "https://:@b" read as "https://a@b/" and
// "https://b/"), so this looks at the input the way the parser does: leading and trailing C0
// controls and spaces stripped, tabs and newlines removed, the scheme and any '/' or '\' after it
// skipped, the authority ending at '/', '\', '?' or '#', its user information being everything
// before its last '@'.
bool authority_has_password(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  size_t start = text.find(':');
  if (start == std::string::npos) return false;
  ++start;
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  const size_t end = std::min(text.find_first_of("/\\?#", start), text.size());
  const std::string_view authority = std::string_view(text).substr(start, end - start);
  const size_t at = authority.rfind('@');
  return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

}  // namespace

Status open_external_url(std::string_view text) {
  const std::optional<url::Url> parsed = url::parse(text);
  if (!parsed) return unexpected(LauncherError::manifest("Некорректная ссылка"));
  // A user name or a password, an empty one after ':' included, is refused: a browser would send
  // them or ask about them, and a link with "user@" before the host is a common disguise. A bare
  // '@' before the host leaves neither, and the serialised URL handed on no longer has it.
  const bool allowed = parsed->scheme == "https" && parsed->host && !parsed->host->empty() &&
                       parsed->username.empty() && parsed->password.empty() && !authority_has_password(text);
  if (!allowed) return unexpected(LauncherError::manifest("Разрешены только ссылки HTTPS"));
  return platform::open_with_system_handler(parsed->href());
}

}  // namespace velk
