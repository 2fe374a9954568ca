#include "commands.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "io.h"
#include "manifest_trust/base64.h"
#include "manifest_trust/canonical_json.h"
#include "manifest_trust/manifest.h"
#include "manifest_trust/safe_path.h"
#include "manifest_trust/signature.h"
#include "manifest_trust/validation.h"
#include "minecraft/game_paths.h"
#include "minecraft/supported_loader.h"
#include "private_key.h"
#include "signing_key.h"

namespace velk::sign_tool {
namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "velk-sign: %s\n", message.c_str());
  return 1;
}

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The Base64 signature of `message` by `key`, or an error text.
Expected<std::string, std::string> sign_with_key(EVP_PKEY* key, const std::string& message) {
  VELK_TRY_ASSIGN(signature, sign_bytes(key, bytes_of(message)));
  return encode_base64(signature);
}

Expected<std::string, std::string> sign_with_key_file(const std::string& key_file,
                                                      const std::string& message) {
  VELK_TRY_ASSIGN(key, load_private_key(key_file));
  return sign_with_key(key.get(), message);
}

// Names that become folders: the profile's (profiles/<profileId>, unless the player chooses
// another), each Java runtime's (runtimes/<id>) and that of the game's native libraries
// (natives/<profileVersion>). A launcher refuses an unsafe one when it prepares or launches the
// profile, with these texts.
Status check_folder_names(const ProfileManifest& manifest) {
  VELK_TRY(safe_relative_path(manifest.profileId));
  for (const JavaDownload& download : manifest.java.downloads) VELK_TRY(safe_relative_path(download.id));
  VELK_TRY(join_metadata_path("natives", manifest.profileVersion));
  return {};
}

// Plainly what sign writes, whole or in part: an object whose "manifest" member holds an object,
// or the array form, which lists the manifest first. A manifest's own array form starts with
// its schema version, a number.
// A manifest is an object or an array of its members; in the array form it begins with a
// number, the schema version.
bool is_signed_envelope(const nlohmann::json& value) {
  const auto holds_manifest = [](const nlohmann::json& member) {
    return member.is_object() || member.is_array();
  };
  if (value.is_object()) {
    const auto manifest = value.find("manifest");
    return manifest != value.end() && holds_manifest(*manifest);
  }
  return value.is_array() && !value.empty() && holds_manifest(value.front());
}

}  // namespace

int run_verify(const std::string& public_key_base64, const std::string& signature_base64) {
  const auto message = read_stream(stdin);
  if (!message) return fail("cannot read standard input");
  const bool valid = static_cast<bool>(verify_ed25519_base64(public_key_base64, *message, signature_base64));
  std::puts(valid ? "valid" : "invalid");
  return valid ? 0 : 1;
}

int run_sign(const SignOptions& options) {
  const std::string input_name = options.in_file.empty() ? "standard input" : options.in_file;
  const auto input = options.in_file.empty() ? read_stream(stdin) : read_file(options.in_file);
  if (!input) return fail("cannot read " + input_name);

  // The reader takes a plain value; the envelope keeps the members in the order given.
  nlohmann::json value;
  nlohmann::ordered_json as_given;
  try {
    value = nlohmann::json::parse(*input);
    as_given = nlohmann::ordered_json::parse(*input);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  auto manifest = read_profile_manifest_value(value);
  if (!manifest && is_signed_envelope(value))
    return fail(input_name +
                " is a signed envelope, not a manifest; sign takes the manifest itself (the "
                "envelope's \"manifest\" member) and writes the envelope");
  if (!manifest) return fail(manifest.error());
  // Every launcher would refuse a signed manifest that breaks these rules, and fail every launch of
  // one whose loader it cannot install; say so now, in its words.
  const SignedManifest envelope_fields{*manifest, "", "Ed25519", options.key_id};
  if (auto valid = validate_manifest_content(envelope_fields); !valid)
    return fail(display_text(valid.error()));
  if (auto loader = check_supported_loader(*manifest); !loader) return fail(display_text(loader.error()));
  if (auto folders = check_folder_names(*manifest); !folders) return fail(display_text(folders.error()));

  // Every launcher would refuse a signature by a key its key set does not hold under that id.
  const auto trusted_keys = read_file(options.trusted_keys_file);
  if (!trusted_keys) return fail("cannot read the trusted-keys document " + options.trusted_keys_file);
  auto key = load_private_key(options.key_file);
  if (!key) return fail(key.error());
  const auto key_set = read_key_set(*trusted_keys, options.trusted_keys_file, options.key_id);
  if (!key_set) return fail(key_set.error());
  if (auto trusted = check_signing_key(*key_set, "the trusted-keys document " + options.trusted_keys_file,
                                       {key->get(), options.key_file, options.key_id},
                                       "every launcher with that key set would refuse what it signs");
      !trusted)
    return fail(trusted.error());

  auto signature = sign_with_key(key->get(), serialize_profile_manifest(*manifest));
  if (!signature) return fail(signature.error());

  nlohmann::ordered_json envelope;
  envelope["manifest"] = std::move(as_given);
  envelope["signature"] = *signature;
  envelope["algorithm"] = "Ed25519";
  envelope["keyId"] = options.key_id;
  if (!write_output(options.out_file, envelope.dump(2) + "\n"))
    return fail("cannot write " + (options.out_file.empty() ? "standard output" : options.out_file));
  return 0;
}

int run_sign_bytes(const std::string& key_file) {
  const auto message = read_stream(stdin);
  if (!message) return fail("cannot read standard input");
  auto signature = sign_with_key_file(key_file, *message);
  if (!signature) return fail(signature.error());
  std::puts(signature->c_str());
  return 0;
}

int run_public_key(const std::string& key_file) {
  auto key = load_private_key(key_file);
  if (!key) return fail(key.error());
  auto public_key = raw_public_key(key->get());
  if (!public_key) return fail(public_key.error());
  std::puts(encode_base64(*public_key).c_str());
  return 0;
}

}  // namespace velk::sign_tool
