#include "app/external_links.h"

#include "platform/url_handler.h"
#include "url/url.h"

namespace velk {
namespace {

// True when the authority of `input` (a URL of a special scheme the parser accepted) holds an
// '@', that is user information, even an empty one. The parser keeps no trace of an empty
// password ("https://a:@b" reads as "https://a@b/") nor of an empty user information
// ("https://:@b" and "https://@b" read as "https://b/"), so this looks at the input the way the
// parser does: leading and trailing C0 controls and spaces stripped, tabs and newlines removed,
// the scheme and any '/' or '\' after it skipped, the authority ending at '/', '\', '?' or '#'.
bool authority_has_userinfo(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  size_t i = text.find(':');
  if (i == std::string::npos) return false;
  ++i;
  while (i < text.size() && (text[i] == '/' || text[i] == '\\')) ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' || c == '\\' || c == '?' || c == '#') return false;
    if (c == '@') return true;
  }
  return false;
}

}  // namespace

Status open_external_url(std::string_view text) {
  const std::optional<url::Url> parsed = url::parse(text);
  if (!parsed) return unexpected(LauncherError::manifest("Некорректная ссылка"));
  // Credentials in a link are refused whatever their form, empty ones included: a browser would
  // send them or ask about them, and a link with "user@" before the host is a common disguise.
  const bool allowed = parsed->scheme == "https" && parsed->host && !parsed->host->empty() &&
                       parsed->username.empty() && parsed->password.empty() && !authority_has_userinfo(text);
  if (!allowed) return unexpected(LauncherError::manifest("Разрешены только ссылки HTTPS"));
  return platform::open_with_system_handler(parsed->href());
}

}  // namespace velk
