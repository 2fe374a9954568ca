#!/usr/bin/env bash
# Sets up, builds the demo build of the launcher and starts it on the demo services
# (scripts/demo.sh: the loopback API server, download mirror, game files and update record of
# tools/demo-server). Ctrl-C ends all of it, a running demo game included.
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
# The compiler cache, when it is there, makes later builds quick (as for the tests).
launcher_flags=(-DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_C_COMPILER_LAUNCHER=)
if command -v ccache >/dev/null; then
  launcher_flags=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# What the build prints (the page's bundler's notes among it) goes to a log; a failure shows its end.
mkdir -p "$build"
build_log="$build/build.log"
echo "Building the demo build in $build; the first build takes some minutes, later ones much less (log: $build_log)…"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF -DVELK_DEMO=ON "${launcher_flags[@]}" &&
  cmake --build "$build" -j "$(nproc)"; } >"$build_log" 2>&1; then
  tail -n 40 "$build_log" >&2
  echo "The build failed; all of its output is in $build_log." >&2
  exit 1
fi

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
