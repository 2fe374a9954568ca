#!/usr/bin/env bash
# Runs every test: the unit and integration tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short smoke run of each fuzz target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
# Every program the suite starts must be on the PATH before anything is built.
bash scripts/setup.sh --preflight

jobs="$(nproc)"

# -O1 with line tables keeps sanitizer reports readable and the build quick;
# ccache keeps later runs on the same machine quicker still.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DVELK_SANITIZE=ON
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build/asan --no-tests=error --output-on-failure -j "$jobs" --timeout 600

# The whole play flow in the real window against the demo services, and the launcher's own
# update through them (by itself, during play and in the demo script), need a demo build of the launcher (it
# trusts the demo CA and talks to the demo origin); only its two programs and the library that
# refuses hard links are built. The benchmarks are built beside them, so that they keep
# compiling; they are run by hand.
cmake -S . -B build/demo-e2e -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" \
  -DCMAKE_C_FLAGS_RELEASE="-O1" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DVELK_DEMO=ON -DVELK_BENCH=ON
cmake --build build/demo-e2e --target velk-launcher velk-demo-server velk_refuse_link \
  bench_sync bench_assets bench_watch -j "$jobs"
# The memory benchmark is a script: checked for syntax only.
node --check bench/memory/main.mjs
ctest --test-dir build/demo-e2e -R '^(play_flow|self_update|update_during_play|demo_update)$' --no-tests=error --output-on-failure --timeout 960

bash scripts/fuzz-smoke.sh
