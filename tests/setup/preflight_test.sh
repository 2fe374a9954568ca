#!/usr/bin/env bash
# The set-up's preflight, against a PATH of our own: every listed program present passes; each
# missing one fails naming the program and its Debian package; a Node.js that is too old, or
# missing npm, stops it with one line that says what was found.
set -euo pipefail
setup="$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velk-preflight-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0 passes=0

# The listed programs, as "program package" lines, read from the list itself.
mapfile -t listed < <(bash -c 'source <(sed -n "/^packages=(/,/^)/p" "$1"); for e in "${packages[@]}"; do
  [[ "$e" == *:* ]] || continue; IFS=, read -ra ps <<<"${e#*:}"; for p in "${ps[@]}"; do echo "$p ${e%%:*}"; done; done' _ "$setup")
if ((${#listed[@]} < 20)); then echo "not ok - the list names only ${#listed[@]} programs"; exit 1; fi

# A folder of stand-ins: every listed program, node printing VERSION, npm.
make_path() {  # make_path DIR NODE_VERSION [LEFT_OUT...]
  local dir="$1" version="$2"; shift 2
  mkdir -p "$dir"
  for line in "${listed[@]}" "node -" "npm -"; do
    local program="${line%% *}"
    printf '#!/bin/sh\nexit 0\n' >"$dir/$program"
    chmod +x "$dir/$program"
  done
  printf '#!/bin/sh\necho %s\n' "$version" >"$dir/node"
  for left_out in "$@"; do rm -f "$dir/$left_out"; done
}

check() {  # check NAME EXPECTED_STATUS EXPECTED_STDERR DIR
  local name="$1" want_status="$2" want_err="$3" dir="$4" status=0
  # The stand-ins alone, beside the shell's own tools, never the machine's programs.
  mkdir -p "$dir/sys"
  for tool in sed cat grep dirname; do ln -sf "$(command -v "$tool")" "$dir/sys/$tool"; done
  PATH="$dir:$dir/sys" /bin/bash "$setup" --preflight >"$dir/out" 2>"$dir/err" || status=$?
  if [ "$status" = "$want_status" ] && [ "$(cat "$dir/err")" = "$want_err" ]; then
    echo "ok - $name"; passes=$((passes + 1))
  else
    echo "not ok - $name: status $status, stderr:"; cat "$dir/err"; echo "expected $want_status, stderr:"; echo "$want_err"
    failures=$((failures + 1))
  fi
}

make_path "$scratch/all" v20.19.0
check "every program present" 0 "" "$scratch/all"

n=0
for line in "secret-tool libsecret-tools" "WebKitWebDriver webkit2gtk-driver" "Xvfb xvfb" "javac openjdk-17-jdk-headless" \
            "chromium chromium" "gnome-keyring-daemon gnome-keyring"; do
  program="${line%% *}" package="${line#* }"
  n=$((n + 1))
  make_path "$scratch/missing-$n" v22.12.0 "$program"
  check "$program missing" 1 "preflight: $program is missing (Debian package $package); run scripts/setup.sh" "$scratch/missing-$n"
done
make_path "$scratch/two" v20.19.0 xwd cwebp
check "two missing, each named" 1 "preflight: xwd is missing (Debian package x11-apps); run scripts/setup.sh
preflight: cwebp is missing (Debian package webp); run scripts/setup.sh" "$scratch/two"

node_line() { echo "setup: Node.js 20.19 or newer with npm is needed (found: $1); install it, for example from the Node.js project's Debian packages, then run this again"; }
make_path "$scratch/node18" v18.19.0
check "Debian 12's Node.js 18" 1 "$(node_line v18.19.0)" "$scratch/node18"
make_path "$scratch/node2018" v20.18.3
check "Node.js 20.18" 1 "$(node_line v20.18.3)" "$scratch/node2018"
make_path "$scratch/nonode" v20.19.0 node
check "no Node.js" 1 "$(node_line none)" "$scratch/nonode"
make_path "$scratch/nonpm" v20.20.2 npm
check "no npm" 1 "setup: npm is needed beside Node.js v20.20.2 (found: none); install the npm that comes with Node.js 20.19 or newer, then run this again" "$scratch/nonpm"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
