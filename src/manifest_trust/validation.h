// Whether a signed manifest envelope may be used: content rules, then the signature.
#pragma once

#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"
#include "manifest_trust/signature.h"

namespace velk {

// The content rules alone, in order, stopping at the first failure (Manifest or
// UnsafePath); the signature is not looked at. The signing tool checks with these.
Status validate_manifest_content(const SignedManifest& envelope);

// Applies the content rules in order and stops at the first failure (Manifest
// or UnsafePath), then checks the signature over the canonical bytes with the
// TrustedKeys document `trusted_keys` (the embedded set unless a tool checks
// files for another build).
Status validate_signed_manifest(const SignedManifest& envelope,
                                std::string_view trusted_keys = embedded_trusted_keys());

}  // namespace velk
