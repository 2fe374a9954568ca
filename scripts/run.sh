#!/usr/bin/env bash
# Sets up, builds the launcher and starts it (under a virtual display when
# there is no display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF
cmake --build build/release -j "$(nproc)"

cat <<TEXT

Built in build/release:
  src/launcher/velk-launcher  the launcher
  tools/velk-cli/velk-cli     runs one launcher command headless, e.g.
                              build/release/tools/velk-cli/velk-cli bootstrap_launcher
  tools/velk-sign/velk-sign   signs profile manifests and checks Ed25519 signatures
Development key (embedded as keyId "velk-dev-key"): build/release/dev-keys/velk-dev-key.pem

TEXT

launcher=build/release/src/launcher/velk-launcher
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$launcher"
fi
echo "No display found: starting the launcher on a virtual X display (Xvfb). Ctrl-C ends it."
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$launcher"
