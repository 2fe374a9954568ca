#include "url/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_data.h"
#include "url/host.h"
#include "url/percent_encode.h"
#include "url/punycode.h"
#include "url/unicode.h"

namespace velk::url {
namespace {

using nlohmann::json;

const std::string kTestData = VELK_TESTDATA_DIR "/url";

// Cases of the Standard's test files that this implementation is known to get wrong, with why.
// The table tests fail when a listed case passes (take it off the list) or an unlisted one fails.
//
// All are Unicode-version differences: libidn2 2.3.3 (Debian 12) carries the UTS #46 mapping table
// of Unicode 14.0, and UTS #46 15.1 changed these code points' status.
const std::map<std::string, std::string> kExpectedDifferences = {
    {"toascii: \"look\u180Eout.net\"", "U+180E: disallowed in libidn2's table, ignored since UTS #46 15.1"},
    {"toascii: \"look\u206Bout.net\"", "U+206B: disallowed in libidn2's table, ignored since UTS #46 15.1"},
    {"toascii: \"\u04C0.com\"", "U+04C0: disallowed in libidn2's table, mapped to U+04CF since UTS #46 15.1"},
    {"toascii: \"\U0002F868.com\"",
     "U+2F868: disallowed in libidn2's table, mapped to U+36FC since UTS #46 15.1"},
    {"toascii: \"\u2183.com\"", "U+2183: disallowed in libidn2's table, mapped to U+2184 since UTS #46 15.1"},
    {"toascii: \"\u1E9E.com\"", "U+1E9E: mapped to \"ss\" in libidn2's table, to U+00DF since UTS #46 15.1"},
    {"toascii: \"\u1E9E.foo.com\"",
     "U+1E9E: mapped to \"ss\" in libidn2's table, to U+00DF since UTS #46 15.1"},
};

struct Outcome {
  std::string key;
  std::vector<std::string> problems;
};

class Report {
 public:
  void add(Outcome outcome) { outcomes_.push_back(std::move(outcome)); }

  // Checks every outcome against kExpectedDifferences; prefix selects the list entries of this file.
  void check(std::string_view prefix) const {
    std::set<std::string> seen;
    int passed = 0, known = 0;
    for (const auto& o : outcomes_) {
      seen.insert(o.key);
      const auto listed = kExpectedDifferences.find(o.key);
      if (listed == kExpectedDifferences.end()) {
        if (o.problems.empty()) {
          ++passed;
          continue;
        }
        std::ostringstream message;
        message << o.key << ":";
        for (const auto& p : o.problems) message << "\n    " << p;
        ADD_FAILURE() << message.str();
      } else if (o.problems.empty()) {
        ADD_FAILURE() << o.key << ": passes now; take it off kExpectedDifferences (" << listed->second << ")";
      } else {
        ++known;
      }
    }
    for (const auto& [key, reason] : kExpectedDifferences)
      if (key.starts_with(prefix) && !seen.contains(key))
        ADD_FAILURE() << key << ": listed in kExpectedDifferences but no such case";
    std::cout << prefix << " " << passed << " cases passed, " << known << " known differences\n";
  }

 private:
  std::vector<Outcome> outcomes_;
};

json load(const std::string& name) {
  const std::string path = kTestData + "/" + name;
  std::ifstream in(path);
  if (!in) return nullptr;
  return json::parse(in);
}

std::string show(const std::optional<std::string>& s) {
  return s ? json(*s).dump() : "(none)";
}

// URLSearchParams' serialisation of a query: the application/x-www-form-urlencoded parser
// followed by its serialiser.
std::string search_params(const std::string& query) {
  std::string out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string_view sequence = std::string_view(query).substr(start, amp - start);
    start = amp + 1;
    if (sequence.empty()) continue;
    const size_t eq = sequence.find('=');
    std::string name(sequence.substr(0, eq));
    std::string value(eq == std::string_view::npos ? "" : sequence.substr(eq + 1));
    for (auto* s : {&name, &value}) {
      for (char& c : *s)
        if (c == '+') c = ' ';
      *s = unicode::sanitize_utf8(percent_decode(*s));
    }
    if (!out.empty()) out.push_back('&');
    out += form_urlencode(name) + "=" + form_urlencode(value);
  }
  return out;
}

void compare(std::vector<std::string>& problems, std::string_view field, const json& expected,
             const std::string& got) {
  if (!expected.is_string()) return;
  if (expected.get<std::string>() != got)
    problems.push_back(std::string(field) + ": expected " + expected.dump() + ", got " + json(got).dump());
}

TEST(UrlTestData, EveryCase) {
  VELK_REQUIRE_TEST_DATA(kTestData + "/urltestdata.json");
  const json cases = load("urltestdata.json");
  ASSERT_FALSE(cases.is_null()) << "cannot read " << kTestData << "/urltestdata.json";
  // relativeTo: the input fails without a base but parses against a base without an opaque path
  // ("non-opaque-path-base"), or against any base ("any-base"). A scheme-relative input such as
  // "https:@/x" is relative only to a base of its own scheme, so it need parse against one of these.
  const std::vector<Url> non_opaque_bases = {*parse("http://example.org/foo/bar"),
                                             *parse("https://example.org/foo/bar")};
  const Url opaque_base = *parse("sc:x");
  Report report;
  int count = 0;
  for (const auto& c : cases) {
    if (c.is_string()) continue;  // a comment
    ++count;
    const std::string input = c.at("input");
    Outcome o;
    o.key = "urltestdata: " + json(input).dump();
    std::optional<Url> base;
    if (c.at("base").is_string()) {
      o.key += " against " + c.at("base").dump();
      base = parse(c.at("base").get<std::string>());
      if (!base) {
        o.problems.push_back("the base does not parse");
        report.add(std::move(o));
        continue;
      }
    }
    const auto url = parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      if (url) o.problems.push_back("expected failure, got " + json(url->href()).dump());
      const std::string relative_to = c.value("relativeTo", "");
      if (relative_to == "non-opaque-path-base" || relative_to == "any-base") {
        bool parsed = false;
        for (const Url& b : non_opaque_bases) parsed = parsed || parse(input, &b).has_value();
        if (!parsed)
          o.problems.push_back("relativeTo " + relative_to +
                               ": fails against every base without an opaque path");
      }
      if (relative_to == "any-base" && !parse(input, &opaque_base))
        o.problems.push_back("relativeTo any-base: fails against " + json(opaque_base.href()).dump());
      if (!relative_to.empty() && relative_to != "non-opaque-path-base" && relative_to != "any-base")
        o.problems.push_back("unknown relativeTo " + json(relative_to).dump());
      report.add(std::move(o));
      continue;
    }
    if (!url) {
      o.problems.push_back("expected " + c.at("href").dump() + ", failed to parse");
      report.add(std::move(o));
      continue;
    }
    compare(o.problems, "href", c.at("href"), url->href());
    compare(o.problems, "protocol", c.at("protocol"), url->protocol());
    compare(o.problems, "username", c.at("username"), url->username);
    compare(o.problems, "password", c.at("password"), url->password);
    compare(o.problems, "host", c.at("host"), url->host_text());
    compare(o.problems, "hostname", c.at("hostname"), url->hostname());
    compare(o.problems, "port", c.at("port"), url->port_text());
    compare(o.problems, "pathname", c.at("pathname"), url->pathname());
    compare(o.problems, "search", c.at("search"), url->search());
    compare(o.problems, "hash", c.at("hash"), url->hash());
    if (c.contains("origin")) compare(o.problems, "origin", c.at("origin"), url->origin());
    if (c.contains("searchParams"))
      compare(o.problems, "searchParams", c.at("searchParams"), search_params(url->query.value_or("")));
    // The serialisation parses back to itself.
    if (const auto again = parse(url->href()); !again || again->href() != url->href())
      o.problems.push_back("href does not parse back to itself: " +
                           show(again ? again->href() : std::optional<std::string>()));
    report.add(std::move(o));
  }
  EXPECT_EQ(count, 891);
  report.check("urltestdata:");
}

TEST(UrlTestData, ToAsciiEveryCase) {
  VELK_REQUIRE_TEST_DATA(kTestData + "/toascii.json");
  const json cases = load("toascii.json");
  ASSERT_FALSE(cases.is_null()) << "cannot read " << kTestData << "/toascii.json";
  Report report;
  int count = 0;
  for (const auto& c : cases) {
    if (c.is_string()) continue;  // a comment
    ++count;
    const std::string input = c.at("input");
    const std::optional<std::string> expected =
        c.at("output").is_null() ? std::nullopt
                                 : std::optional<std::string>(c.at("output").get<std::string>());
    Outcome o;
    o.key = "toascii: " + json(input).dump();
    const auto url = parse("https://" + input + "/x");
    if (!expected) {
      if (url) o.problems.push_back("URL: expected failure, got " + json(url->href()).dump());
    } else if (!url) {
      o.problems.push_back("URL: expected host " + show(expected) + ", failed to parse");
    } else {
      if (url->host_text() != *expected || url->hostname() != *expected)
        o.problems.push_back("URL: expected host " + show(expected) + ", got " + show(url->host));
      if (url->pathname() != "/x") o.problems.push_back("URL: pathname " + url->pathname());
      if (url->href() != "https://" + *expected + "/x") o.problems.push_back("URL: href " + url->href());
    }
    const auto ascii = domain_to_ascii(input);
    if (ascii != expected)
      o.problems.push_back("domain_to_ascii: expected " + show(expected) + ", got " + show(ascii));
    report.add(std::move(o));
  }
  EXPECT_EQ(count, 87);
  report.check("toascii:");
}

// The launcher's own uses.

TEST(Url, HostAndSchemeAreLowerCasedAndTheRootPathAdded) {
  auto url = parse("HTTPS://ZORVEK.Example");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://zorvek.example/");
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->hostname(), "zorvek.example");
  EXPECT_EQ(url->pathname(), "/");
  EXPECT_EQ(url->origin(), "https://zorvek.example");
}

TEST(Url, SchemeIsLowerCasedButOpaquePathKept) {
  auto url = parse("MAILTO:Someone@Example.COM");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "mailto");
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_EQ(url->href(), "mailto:Someone@Example.COM");
  EXPECT_EQ(parse("HtTp://a.example/P")->protocol(), "http:");
}

TEST(Url, BareFileNameIsNotAnAbsoluteUrl) {
  EXPECT_FALSE(parse("options.txt"));
  EXPECT_FALSE(parse("zorvek-launcher.exe"));
  EXPECT_FALSE(parse("mods/fabric-api.jar"));
  EXPECT_FALSE(parse(""));
  // Relative to a base it resolves.
  const auto base = parse("https://cdn.zorvek.example/packs/v1/index.json");
  ASSERT_TRUE(base);
  EXPECT_EQ(parse("options.txt", &*base)->href(), "https://cdn.zorvek.example/packs/v1/options.txt");
  EXPECT_EQ(parse("../v2/a b.zip", &*base)->href(), "https://cdn.zorvek.example/packs/v2/a%20b.zip");
}

TEST(Url, DefaultPortIsDroppedAndOthersKept) {
  EXPECT_EQ(parse("https://a.example:443/x")->href(), "https://a.example/x");
  auto url = parse("https://a.example:8443/x");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->host_text(), "a.example:8443");
  EXPECT_FALSE(parse("https://a.example:65536/"));
}

TEST(Url, Hosts) {
  EXPECT_EQ(parse("http://0x7f.1/")->hostname(), "127.0.0.1");
  EXPECT_EQ(parse("http://[0:0:0:0:0:0:0:1]/")->hostname(), "[::1]");
  EXPECT_EQ(parse("http://[1:0:0:2:0:0:0:3]/")->hostname(), "[1:0:0:2::3]");
  EXPECT_EQ(parse("http://Bücher.example/")->hostname(), "xn--bcher-kva.example");
  // An all-ASCII domain is only lower-cased, "xn--" labels with empty or invalid Punycode
  // included; with a non-ASCII label beside them the whole domain is checked and fails.
  EXPECT_EQ(parse("https://XN--.example/")->hostname(), "xn--.example");
  EXPECT_FALSE(parse("https://xn--.bücher.example/"));
  EXPECT_FALSE(parse("http://a%20b/"));
  EXPECT_FALSE(parse("http://1.2.3.256/"));
}

TEST(FormUrlencode, WholeUrlAsQueryValue) {
  const std::string href = "https://a.example/x?y=1&z=2 3";
  const std::string encoded = form_urlencode(href);
  EXPECT_EQ(encoded, "https%3A%2F%2Fa.example%2Fx%3Fy%3D1%26z%3D2+3");
  auto url = parse("https://launcher.zorvek.example/open?url=" + encoded);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->query, "url=" + encoded);  // nothing in it is re-encoded by the parser
  EXPECT_EQ(search_params(*url->query), "url=" + encoded);
}

TEST(FormUrlencode, Bytes) {
  EXPECT_EQ(form_urlencode("é ü"), "%C3%A9+%C3%BC");
  EXPECT_EQ(form_urlencode("\xFF\x80\x00"), "%FF%80");  // the literal stops at the NUL
  EXPECT_EQ(form_urlencode(std::string("a\0b", 3)), "a%00b");
  EXPECT_EQ(form_urlencode("*-._~!'()+,;=&$%"), "*-._%7E%21%27%28%29%2B%2C%3B%3D%26%24%25");
  EXPECT_EQ(form_urlencode("AZaz09"), "AZaz09");
  EXPECT_EQ(form_urlencode(""), "");
}

TEST(DomainToAscii, NoDnsLengthLimits) {
  std::string label;
  for (int i = 0; i < 100; ++i) label += "ü";
  const auto ascii = domain_to_ascii(label + ".example");
  ASSERT_TRUE(ascii);
  EXPECT_TRUE(ascii->starts_with("xn--"));
  EXPECT_TRUE(ascii->ends_with(".example"));
  EXPECT_EQ(domain_to_ascii("A.EXAMPLE"), "a.example");
  EXPECT_FALSE(domain_to_ascii(""));
  EXPECT_FALSE(domain_to_ascii("a%2e.example"));
  EXPECT_FALSE(domain_to_ascii("\xFF.example"));  // read as U+FFFD, which is disallowed
}

TEST(Punycode, RoundTrip) {
  EXPECT_EQ(punycode::encode(U"bücher"), "bcher-kva");
  EXPECT_EQ(punycode::decode("bcher-kva"), U"bücher");
  EXPECT_EQ(punycode::encode(U"ß"), "zca");
  EXPECT_EQ(punycode::decode("zca"), U"ß");
  EXPECT_FALSE(punycode::decode("a-é"));
  EXPECT_FALSE(punycode::decode("99999999999999999999"));
}

// The Unicode properties that the Bidi and joiner checks rely on.
TEST(Unicode, LibunistringProperties) {
  using unicode::BidiClass;
  EXPECT_EQ(unicode::bidi_class('a'), BidiClass::kL);
  EXPECT_EQ(unicode::bidi_class(0x05D0), BidiClass::kR);
  EXPECT_EQ(unicode::bidi_class(0x0628), BidiClass::kAL);
  EXPECT_EQ(unicode::bidi_class('1'), BidiClass::kEN);
  EXPECT_EQ(unicode::bidi_class('-'), BidiClass::kES);
  EXPECT_EQ(unicode::bidi_class('$'), BidiClass::kET);
  EXPECT_EQ(unicode::bidi_class(0x0660), BidiClass::kAN);
  EXPECT_EQ(unicode::bidi_class(','), BidiClass::kCS);
  EXPECT_EQ(unicode::bidi_class(0x0300), BidiClass::kNSM);
  EXPECT_EQ(unicode::bidi_class(0x00AD), BidiClass::kBN);
  EXPECT_EQ(unicode::bidi_class('!'), BidiClass::kON);
  EXPECT_EQ(unicode::bidi_class(' '), BidiClass::kOther);
  EXPECT_EQ(unicode::joining_type('a'), unicode::JoiningType::kU);
  EXPECT_EQ(unicode::joining_type(0x064B), unicode::JoiningType::kT);
  EXPECT_EQ(unicode::joining_type(0x0640), unicode::JoiningType::kC);
  EXPECT_EQ(unicode::joining_type(0xA872), unicode::JoiningType::kL);
  EXPECT_EQ(unicode::joining_type(0x0627), unicode::JoiningType::kR);
  EXPECT_EQ(unicode::joining_type(0x0628), unicode::JoiningType::kD);
  EXPECT_EQ(unicode::canonical_combining_class(0x094D), unicode::kViramaCombiningClass);
  EXPECT_EQ(unicode::canonical_combining_class(0x0301), 230);
  EXPECT_TRUE(unicode::is_mark(0x0301));
  EXPECT_TRUE(unicode::is_mark(0x0903));
  EXPECT_TRUE(unicode::is_mark(0x20DD));
  EXPECT_FALSE(unicode::is_mark('a'));
  EXPECT_EQ(unicode::to_nfc(U"e\u0301"), U"\u00e9");
  EXPECT_EQ(unicode::to_nfc(U"=\u0338"), U"\u2260");
}

TEST(Unicode, SanitizeUtf8) {
  EXPECT_EQ(unicode::sanitize_utf8("a\xC3\xA9"), "a\xC3\xA9");
  EXPECT_EQ(unicode::sanitize_utf8("\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(unicode::sanitize_utf8("\xE2\x82"), "\xEF\xBF\xBD");    // truncated: one U+FFFD
  EXPECT_EQ(unicode::sanitize_utf8("\xE2\x82x"), "\xEF\xBF\xBDx");  // the 'x' is read again
  EXPECT_EQ(unicode::sanitize_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(parse("https://x/\xFF")->pathname(), "/%EF%BF%BD");
}

}  // namespace
}  // namespace velk::url
