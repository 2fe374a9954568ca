#!/usr/bin/env bash
# Sets up, builds the demo build of the launcher and starts it on the demo services
# (scripts/demo.sh: the loopback API server, download mirror, game files and update record of
# tools/demo-server). Ctrl-C ends all of it but a running game, which outlives the launcher as it
# always does and ends by itself.
#
#   scripts/run.sh                 the demo
#   scripts/run.sh --newer-update  the demo server also publishes a newer launcher (a copy of
#                                  this build), so the launcher updates itself once
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

for arg in "$@"; do
  case "$arg" in
    --newer-update) ;;
    *) echo "usage: scripts/run.sh [--newer-update]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF -DVELK_DEMO=ON
cmake --build "$build" -j "$(nproc)"

cat <<TEXT

Built in $build (demo build: API https://127.0.0.1:47443, demo CA trusted):
  src/launcher/velk-launcher        the launcher
  tools/demo-server/velk-demo-server the demo services (state in $build/demo)
  tools/velk-cli/velk-cli           runs one launcher command headless, e.g.
                                    $build/tools/velk-cli/velk-cli bootstrap_launcher
                                    (with --ca-file $build/demo/tls/ca.pem to reach the demo)
  tools/velk-sign/velk-sign         signs profile manifests and checks Ed25519 signatures
Development key (embedded as keyId "velk-dev-key"): $build/dev-keys/velk-dev-key.pem
  velk-sign sign takes it with --key-id velk-dev-key --trusted-keys $build/dev-keys/trusted-keys.json

TEXT

exec bash scripts/demo.sh "$build" "$@"
