#!/usr/bin/env bash
# Builds the asset benchmark in build/bench-assets (Release) and runs it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in nginx curl sha1sum openssl; do
  command -v "$tool" >/dev/null || PATH="$PATH:/usr/sbin"
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
cmake -S "$root" -B "$root/build/bench-assets" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BENCH=ON -DVELK_TESTS=OFF >/dev/null
cmake --build "$root/build/bench-assets" --target bench_assets
exec "$root/build/bench-assets/bench/assets/bench_assets" "$@"
