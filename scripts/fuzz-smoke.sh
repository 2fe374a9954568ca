#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short time, then
# replays the committed crash fixtures (each must now pass).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${VELK_FUZZ_SECONDS:-20}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache -DVELK_FUZZ=ON -DVELK_TESTS=OFF
targets=()
for source in fuzz/fuzz_*.cc; do targets+=("$(basename "$source" .cc)"); done
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1"
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  fixtures="fuzz/crashes/${name#fuzz_}"
  if [ -d "$fixtures" ] && [ -n "$(ls -A "$fixtures")" ]; then
    echo "fuzz: replaying fixtures for $name"
    "$target" "$fixtures"/*
  fi
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "${dirs[@]}" 2>&1 | tail -n 12
done
echo "fuzz: all targets ran without a crash"
