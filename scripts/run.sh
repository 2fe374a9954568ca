#!/usr/bin/env bash
# Sets up, builds the launcher's programs and shows the development tools.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF
cmake --build build/release -j "$(nproc)"

cat <<TEXT

Built in build/release:
  tools/velk-cli/velk-cli     runs one launcher command headless, e.g.
                              build/release/tools/velk-cli/velk-cli bootstrap_launcher
  tools/velk-sign/velk-sign   signs profile manifests and checks Ed25519 signatures
Development key (embedded as keyId "velk-dev-key"): build/release/dev-keys/velk-dev-key.pem

TEXT
build/release/tools/velk-cli/velk-cli --help || true
build/release/tools/velk-sign/velk-sign --help || true
