#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short time, then
# replays the committed crash fixtures (each must now pass).
#
# Seeds: fuzz/seeds/<target> (small ones of our own), the game metadata samples of the shared
# test data (read from there at run time, never committed) and archives packed here.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${VELK_FUZZ_SECONDS:-20}"
jobs="${VELK_FUZZ_JOBS:-$(nproc)}"
testdata="${VELK_TESTDATA_DIR:-$root/../shared/testdata}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache -DVELK_FUZZ=ON -DVELK_TESTS=OFF
targets=()
for source in fuzz/fuzz_*.cc; do targets+=("$(basename "$source" .cc)"); done
cmake --build build/fuzz -j "$jobs" --target "${targets[@]}"

# Seeds made at run time, one folder per target.
made="build/fuzz/seeds"
rm -rf "$made"
copy_samples() {  # target, then sample files (missing ones are skipped)
  local target="$1"
  shift
  mkdir -p "$made/$target"
  for sample in "$@"; do
    if [ -f "$sample" ]; then cp "$sample" "$made/$target/"; fi
  done
}
copy_samples version_list "$testdata/minecraft/version_manifest_v2.json"
copy_samples version_metadata "$testdata"/minecraft/versions/*.json
copy_samples asset_index "$testdata"/minecraft/assets/indexes/*.json
copy_samples fabric_profile "$testdata"/minecraft/fabric/*.json
# A small runtime layout packed both ways: a folder, an executable, a nested file.
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
mkdir -p "$runtime/jdk/bin" "$runtime/jdk/lib/security" "$made/archive_extract"
printf '#!/bin/sh\necho java\n' >"$runtime/jdk/bin/java"
chmod 755 "$runtime/jdk/bin/java"
printf 'release="17"\n' >"$runtime/jdk/release"
printf 'policy\n' >"$runtime/jdk/lib/security/default.policy"
(cd "$runtime" && tar -czf "$root/$made/archive_extract/runtime.tar.gz" jdk)
(cd "$runtime" && zip -qr "$root/$made/archive_extract/runtime.zip" jdk)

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
  [ -d "$made/${name#fuzz_}" ] && dirs+=("$made/${name#fuzz_}")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "${dirs[@]}" 2>&1 | tail -n 12
done
echo "fuzz: all targets ran without a crash"
