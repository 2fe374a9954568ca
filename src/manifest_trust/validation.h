// Whether a signed manifest envelope may be used: content rules, then the signature.
#pragma once

#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

// Applies the content rules in order and stops at the first failure (Manifest
// or UnsafePath), then checks the signature over the canonical bytes.
Status validate_signed_manifest(const SignedManifest& envelope);

}  // namespace velk
