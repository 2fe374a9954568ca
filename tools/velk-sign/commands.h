// The tool's commands; each returns the process exit code.
#pragma once

#include <string>

namespace velk::sign_tool {

struct SignOptions {
  std::string key_file;
  std::string key_id;
  std::string trusted_keys_file;  // the TrustedKeys document the launchers embed
  std::string in_file;            // empty: standard input
  std::string out_file;           // empty: standard output
};

// Prints "valid" (exit 0) or "invalid" (exit 1) for standard input's bytes under
// the launcher's check once a key is chosen.
int run_verify(const std::string& public_key_base64, const std::string& signature_base64);

// Reads a profile manifest, signs its canonical bytes and writes the envelope;
// 1 with the reader's message on stderr when the manifest does not read (or a text
// saying that it is a signed envelope), with the launcher's own text when it breaks
// the launcher's content rules or names a loader the launcher cannot install (or
// versions that cannot stand in that loader's download URLs), or with
// a text naming the key id when the trusted-keys document has no such key or another
// key under it than the private key's public half.
int run_sign(const SignOptions& options);

// Prints the Base64 signature of standard input's bytes as they are.
int run_sign_bytes(const std::string& key_file);

// Prints the raw public key in Base64.
int run_public_key(const std::string& key_file);

}  // namespace velk::sign_tool
