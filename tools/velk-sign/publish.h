// The commands a publisher runs: a key pair, the trusted key set a release build
// embeds, and the signed update record. Each returns the process exit code and
// writes an error text that names the problem to standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk::sign_tool {

struct KeygenOptions {
  std::string private_out;  // the new PEM private key (mode 0600, never replaced)
  std::string public_out;   // empty: the public half is only printed
};

// Makes an Ed25519 key pair and prints the public half as padded Base64.
int run_keygen(const KeygenOptions& options);

// Writes the TrustedKeys document for `keys` ("<key-id>=<public-key-file>" each, in
// order) to `out_file` (empty: standard output), after the launcher's own reader
// has accepted it.
int run_trusted_keys(const std::vector<std::string>& keys, const std::string& out_file);

// Lets update-record publish a development or demo build, or one that trusts the development
// key, for the project's own tests only: no player's launcher may install one.
inline constexpr std::string_view kAllowTestBuild = "--allow-test-build-not-for-players";

struct UpdateRecordOptions {
  std::string key_file;
  std::string key_id;
  std::string version;
  std::string notes;
  std::string url;
  std::string executable;
  std::string out_file;  // empty: standard output
  bool allow_test_build = false;
};

// Writes the signed update record for `executable`, whose size and SHA-256 it
// computes; refuses what the launcher's checks would refuse before any signing (a
// URL whose host is not one of the update hosts the executable's note lists, above
// all), a URL not written as the launcher's URL parser writes it (which launchers'
// HTTP client may read otherwise) or on port 0, an executable that is not a release
// build or trusts the development key (unless `allow_test_build`), and one that does
// not trust the private key under the key id: a launcher that installed it could
// verify no later record.
int run_update_record(const UpdateRecordOptions& options);

}  // namespace velk::sign_tool
