#!/usr/bin/env bash
# Builds the sync benchmark in build/bench (Release) and runs it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in nginx curl sha256sum openssl; do
  command -v "$tool" >/dev/null || PATH="$PATH:/usr/sbin"
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BENCH=ON -DVELK_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" --target bench_sync sync_driver
exec "$root/build/bench/bench/sync/bench_sync" "$@"
