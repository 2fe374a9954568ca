// Fuzzes the URL parser: whatever parses must serialise to an href that parses again to the same
// href (the URL Standard's idempotence of parse and serialise). The input is parsed on its own and
// against a few bases, so the relative states are reached as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

const velk::url::Url* base_at(size_t i) {
  static const velk::url::Url kBases[] = {
      *velk::url::parse("https://user:pass@a.example:8443/b/c?d#e"),
      *velk::url::parse("file:///C:/dir/file"),
      *velk::url::parse("sc://host/p/q"),
      *velk::url::parse("sc:opaque?q"),
  };
  return i < std::size(kBases) ? &kBases[i] : nullptr;
}

void check(std::string_view input, const velk::url::Url* base) {
  const auto url = velk::url::parse(input, base);
  if (!url) return;
  const std::string href = url->href();
  const auto again = velk::url::parse(href);
  if (!again || again->href() != href) {
    std::fprintf(stderr, "not idempotent:\n  input: %.*s\n  base:  %s\n  href:  %s\n  again: %s\n",
                 static_cast<int>(input.size()), input.data(), base ? base->href().c_str() : "(none)",
                 href.c_str(), again ? again->href().c_str() : "(failure)");
    std::abort();
  }
  // The getters must not trip over anything the parser makes.
  (void)url->origin();
  (void)url->host_text();
  (void)url->search();
  (void)url->hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, nullptr);
  for (size_t i = 0; base_at(i); ++i) check(input, base_at(i));
  // The host parser directly, without the URL around it.
  (void)velk::url::domain_to_ascii(input);
  (void)velk::url::form_urlencode(input);
  return 0;
}
