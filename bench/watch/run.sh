#!/usr/bin/env bash
# Builds the protected-files watch benchmark in build/bench (Release) and runs it.
# Arguments go to the program: --seconds N shortens the CPU measurement (default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in find sha256sum sleep; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BENCH=ON -DVELK_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" --target bench_watch
exec "$root/build/bench/bench/watch/bench_watch" "$@"
