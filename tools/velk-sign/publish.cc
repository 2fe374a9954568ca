#include "publish.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "downloader/file_digest.h"
#include "io.h"
#include "manifest_trust/base64.h"
#include "manifest_trust/signature.h"
#include "portable_update/elf_header.h"
#include "portable_update/launcher_version.h"
#include "portable_update/update_record.h"
#include "portable_update/validate.h"
#include "private_key.h"
#include "public_key.h"
#include "signing_key.h"
#include "url/url.h"

namespace velk::sign_tool {
namespace {

constexpr char kEd25519[] = "Ed25519";

int fail(const std::string& message) {
  std::fprintf(stderr, "velk-sign: %s\n", message.c_str());
  return 1;
}

std::string output_name(const std::string& path) {
  return path.empty() ? "standard output" : path;
}

// Key ids go into JSON and shell commands: visible ASCII only keeps them unambiguous.
bool is_usable_key_id(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (c < '!' || c > '~') return false;
  return true;
}

std::string key_id_problem(const std::string& id) {
  return "the key id \"" + id + "\" is not usable: it takes visible ASCII characters, no spaces";
}

// Pretty-printed with two spaces and a final line end: the shape a build embeds.
std::string pretty_json(const nlohmann::ordered_json& value) {
  return value.dump(2) + "\n";
}

Expected<uint64_t, std::string> executable_size(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return unexpected("cannot read the executable " + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return unexpected(path + " is not a regular file");
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size < kMinUpdateSize || size > kMaxUpdateSize)
    return unexpected(path + " is " + std::to_string(size) + " bytes; the launcher takes an update of " +
                      std::to_string(kMinUpdateSize) + " to " + std::to_string(kMaxUpdateSize) + " bytes");
  if (!is_x86_64_elf_program(read_file_prefix(path)))
    return unexpected(path + " is not an x86-64 Linux program; the launcher installs no other");
  return size;
}

std::string version_text(const LauncherVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// The launcher installs the record's version and then runs as the version it was built with:
// were they different, it would find the same update newer again at every start. Both are
// compared as the launcher compares versions, as three numbers.
Expected<void, std::string> check_executable_version(const std::string& path, const std::string& version) {
  const auto carried = read_launcher_version_note(path);
  if (!carried)
    return unexpected(path + " carries no launcher version; publish a velk-launcher built from this tree");
  const auto wanted = parse_launcher_version(version), built = parse_launcher_version(*carried);
  const bool pre_release = version.find('-') != std::string::npos;
  if (wanted && built && *wanted == *built && !pre_release) return {};
  const std::string problem = "--version is " + version + " but " + path + " is launcher version " + *carried;
  // The project version, and so the executable's, is three numbers: no pre-release part.
  if (pre_release)
    return unexpected(problem + "; a launcher's version is major.minor.patch only, so publish it as " +
                      *carried);
  return unexpected(problem + "; set the project version in CMakeLists.txt to " +
                    (wanted ? version_text(*wanted) : version) + ", build again and publish that executable");
}

// The key set the executable embeds, as it concerns `key_id`: the launcher that installs the
// executable checks every later record with that set.
Expected<TrustedKeyLookup, std::string> read_executable_keys(const std::string& path,
                                                             const std::string& key_id) {
  const auto keys = read_trusted_keys_note(path);
  if (!keys)
    return unexpected(path + " carries no trusted-keys note; publish a velk-launcher built from this tree");
  return read_key_set(*keys, "the trusted-keys note of " + path, key_id);
}

// A development or demo build trusts a key made in some build folder, and a demo build talks
// only to the loopback demo services: a player's launcher that installed one could never be
// updated again. A release build that embeds the development key's document trusts that key
// too, whatever its kind says; its key id is what gives it away.
Expected<void, std::string> check_for_players(const std::string& path, const TrustedKeyLookup& keys,
                                              bool allow_test_build) {
  const auto kind = read_build_kind_note(path);
  if (!kind) return unexpected(path + " carries no build kind; publish a velk-launcher built from this tree");
  std::string what;
  std::string consequence = ", so no update could ever reach a launcher that installed it";
  if (*kind == kDemoBuild) {
    what =
        " is a demo build: it trusts the development key and the demo CA and talks only to the loopback "
        "demo services";
  } else if (*kind == kDevelopmentBuild) {
    what = " is a development build: it trusts the development key made in its build folder";
  } else if (*kind != kReleaseBuild) {
    return unexpected(path + " is a build of the unknown kind \"" + *kind + "\"");
  } else if (std::ranges::find(keys.key_ids, kDevelopmentKeyId) != keys.key_ids.end()) {
    what = " trusts the development key (key id \"" + std::string(kDevelopmentKeyId) +
           "\") and is not for players";
    consequence =
        ": that key is made in a build folder, which is no place for a publisher's key, and whoever holds "
        "that folder could sign updates for every launcher that installed it";
  } else {
    return {};
  }
  if (!allow_test_build)
    return unexpected(path + what + consequence +
                      "; publish a release build (configured with -DVELK_TRUSTED_KEYS_FILE naming the "
                      "trusted-keys document of your own keys)");
  std::fprintf(stderr, "velk-sign: warning: %s%s; this record is for tests, never for players\n",
               path.c_str(), what.c_str());
  return {};
}

// A text in quotes, each control character in it shown as an escape, not as what it does to
// the terminal.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

Expected<void, std::string> check_update_inputs(const UpdateRecordOptions& options) {
  if (!is_usable_key_id(options.key_id)) return unexpected(key_id_problem(options.key_id));
  if (!is_accepted_update_version(options.version))
    return unexpected("the launcher refuses the version \"" + options.version +
                      "\": it takes major.minor.patch, such as 0.7.0, optionally followed by -<pre-release>");
  return {};
}

// Checked once the host is known to be trusted, so that the form named is one that is taken.
Expected<void, std::string> check_update_url_form(const url::Url& url, const std::string& url_text) {
  if (url.port == 0)
    return unexpected("the download URL " + quoted(url_text) +
                      " names port 0, to which no launcher connects");
  // Launchers already installed download the record's text as given, and libcurl reads some
  // texts otherwise than the parser: after a backslash before an "@" it fetches from the host
  // behind the "@". The parser's own form reads alike to both, and is what this build fetches.
  const std::string written = url.href();
  if (written != url_text)
    return unexpected("the download URL " + quoted(url_text) +
                      " is not written as the launcher's URL parser writes it, " + written +
                      ": launchers already installed download the text as it stands, and their HTTP "
                      "client reads some texts otherwise than the parser that checks the host; give "
                      "--url as " +
                      written);
  return {};
}

// The executable lists the hosts it takes an update from, the very list its check of a record
// compares with; the launchers of earlier builds configured alike check with the same list.
Expected<void, std::string> check_update_host(const std::string& path, const url::Url& url) {
  const auto hosts = read_update_hosts_note(path);
  if (!hosts)
    return unexpected(path + " carries no update-hosts note; publish a velk-launcher built from this tree");
  if (is_trusted_update_url(url, *hosts)) return {};
  std::string listed;
  for (const std::string& host : *hosts) listed += (listed.empty() ? "" : ", ") + host;
  return unexpected("the download URL's host " + *url.host + " is not one of the update hosts that " + path +
                    " trusts (" + listed +
                    ": the host of VELK_API_ORIGIN, then VELK_UPDATE_HOSTS); a launcher built with these "
                    "hosts refuses the record");
}

// The download URL: an https URL with a host, on a host the executable `path` trusts, written
// as the launcher's URL parser writes it.
Expected<void, std::string> check_update_url(const std::string& path, const std::string& url_text) {
  const auto url = url::parse(url_text);
  if (!url || url->scheme != "https" || !url->host || url->host->empty())
    return unexpected("the download URL must be an https URL with a host: " + url_text);
  VELK_TRY(check_update_host(path, *url));
  return check_update_url_form(*url, url_text);
}

}  // namespace

int run_keygen(const KeygenOptions& options) {
  // Checked before anything is written: a key pair is made whole or not at all.
  if (!options.public_out.empty()) {
    std::error_code ignored;
    if (std::filesystem::equivalent(options.public_out, options.private_out, ignored))
      return fail("--public-out names the private key file " + options.private_out);
    if (std::filesystem::exists(std::filesystem::symlink_status(options.public_out, ignored)))
      return fail(options.public_out + " already exists; keygen never replaces a file");
  }
  auto key = generate_private_key();
  if (!key) return fail(key.error());
  auto public_key = raw_public_key(key->get());
  if (!public_key) return fail(public_key.error());
  if (auto written = write_new_private_key(options.private_out, key->get()); !written)
    return fail(written.error());

  const std::string public_text = encode_base64(*public_key) + "\n";
  if (!options.public_out.empty() && !write_output(options.public_out, public_text))
    return fail("cannot write " + options.public_out);
  std::fputs(public_text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : fail("cannot write standard output");
}

int run_trusted_keys(const std::vector<std::string>& keys, const std::string& out_file) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::set<std::string> ids;
  for (const std::string& entry : keys) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos)
      return fail("--public-key takes <key-id>=<public-key-file>, not " + entry);
    const std::string id = entry.substr(0, equals), file = entry.substr(equals + 1);
    if (!is_usable_key_id(id)) return fail(key_id_problem(id));
    // The launcher only ever tries the first key with an id.
    if (!ids.insert(id).second) return fail("the key id " + id + " is given twice");
    auto public_key = load_public_key(file);
    if (!public_key) return fail(public_key.error());
    nlohmann::ordered_json key;
    key["keyId"] = id;
    key["algorithm"] = kEd25519;
    key["publicKeyRawBase64"] = encode_base64(*public_key);
    list.push_back(std::move(key));
  }
  nlohmann::ordered_json document;
  document["keys"] = std::move(list);
  const std::string text = pretty_json(document);
  if (auto checked = check_trusted_keys(text); !checked) return fail(display_text(checked.error()));
  if (!write_output(out_file, text)) return fail("cannot write " + output_name(out_file));
  return 0;
}

int run_update_record(const UpdateRecordOptions& options) {
  if (auto checked = check_update_inputs(options); !checked) return fail(checked.error());
  auto key = load_private_key(options.key_file);
  if (!key) return fail(key.error());
  auto size = executable_size(options.executable);
  if (!size) return fail(size.error());
  // The kind of build first: no URL makes a test build publishable, and naming its host
  // would send the publisher to the wrong fix.
  const auto keys = read_executable_keys(options.executable, options.key_id);
  if (!keys) return fail(keys.error());
  if (auto checked = check_for_players(options.executable, *keys, options.allow_test_build); !checked)
    return fail(checked.error());
  if (auto checked = check_update_url(options.executable, options.url); !checked)
    return fail(checked.error());
  if (auto checked = check_executable_version(options.executable, options.version); !checked)
    return fail(checked.error());
  if (auto checked = check_signing_key(*keys, "the executable " + options.executable,
                                       {key->get(), options.key_file, options.key_id},
                                       "a launcher that installed it would refuse every later record signed "
                                       "this way");
      !checked)
    return fail(checked.error());
  auto sha256 = sha256_file(options.executable);
  if (!sha256) return fail(display_text(sha256.error()));

  PortableUpdate record{options.version, options.notes, options.url, *sha256, *size, "",
                        kEd25519,        options.key_id};
  const std::string payload = portable_update_payload(record);
  auto signature = sign_bytes(key->get(), {reinterpret_cast<const uint8_t*>(payload.data()), payload.size()});
  if (!signature) return fail(signature.error());
  record.signature = encode_base64(*signature);

  nlohmann::ordered_json out;
  out["version"] = record.version;
  out["notes"] = record.notes;
  out["url"] = record.url;
  out["sha256"] = record.sha256;
  out["size"] = record.size;
  out["signature"] = record.signature;
  out["algorithm"] = record.algorithm;
  out["keyId"] = record.keyId;
  std::string text;
  try {
    text = pretty_json(out);
  } catch (const nlohmann::json::type_error&) {
    return fail("the notes or the URL are not valid UTF-8 text");
  }
  if (!write_output(options.out_file, text)) return fail("cannot write " + output_name(options.out_file));
  return 0;
}

}  // namespace velk::sign_tool
