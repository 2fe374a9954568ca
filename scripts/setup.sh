#!/usr/bin/env bash
# Installs what the project needs, and only what is missing. Safe to run again.
#
#   scripts/setup.sh              install the missing packages and the page's npm packages
#   scripts/setup.sh --preflight  install nothing: check that Node.js and every program below
#                                 are on the PATH, naming the package of each one that is not
set -euo pipefail

# The Debian packages. "PACKAGE:PROGRAM,PROGRAM" also names the programs of that package which the
# tests, the benchmarks or the scripts start; the preflight checks each of them.
packages=(
  g++:g++ cmake:cmake,ctest ninja-build:ninja pkg-config:pkg-config make git:git ca-certificates
  openssl:openssl ccache:ccache curl:curl
  clang:clang,clang++ libclang-rt-14-dev
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libssl-dev libidn2-dev libunistring-dev
  libcurl4-openssl-dev libarchive-dev libbrotli-dev libspdlog-dev libfmt-dev libsecret-1-dev
  libcpp-httplib-dev
  dbus:dbus-run-session,dbus-send gnome-keyring:gnome-keyring-daemon libsecret-tools:secret-tool
  openjdk-17-jdk-headless:java,javac,jar,jlink zip:zip
  nginx-light:nginx
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb:Xvfb,xvfb-run xauth:xauth webkit2gtk-driver:WebKitWebDriver x11-apps:xwd x11-utils:xwininfo,xprop
  imagemagick:convert,identify
  chromium:chromium librsvg2-bin:rsvg-convert webp:cwebp fonts-dejavu-core
)

# The page's build needs Node.js 20.19 or newer with npm; Debian 12's own nodejs is 18 without npm.
check_node() {
  local found="none" major=0 minor=0
  if command -v node >/dev/null 2>&1; then
    found="$(node --version 2>/dev/null || echo unknown)"
    if [[ "$found" =~ ^v([0-9]+)\.([0-9]+) ]]; then
      major="${BASH_REMATCH[1]}" minor="${BASH_REMATCH[2]}"
    fi
  fi
  if ((major < 20 || (major == 20 && minor < 19))); then
    echo "setup: Node.js 20.19 or newer with npm is needed (found: $found); install it, for example from the Node.js project's Debian packages, then run this again" >&2
    return 1
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is needed beside Node.js $found (found: none); install the npm that comes with Node.js 20.19 or newer, then run this again" >&2
    return 1
  fi
}

preflight() {
  local entry package program programs missing=0
  for entry in "${packages[@]}"; do
    [[ "$entry" == *:* ]] || continue
    package="${entry%%:*}"
    IFS=, read -ra programs <<<"${entry#*:}"
    for program in "${programs[@]}"; do
      if ! command -v "$program" >/dev/null 2>&1; then
        echo "preflight: $program is missing (Debian package $package); run scripts/setup.sh" >&2
        missing=1
      fi
    done
  done
  return "$missing"
}

if [ "${1:-}" = "--preflight" ]; then
  check_node
  preflight
  exit
fi

check_node

missing=()
for entry in "${packages[@]}"; do
  p="${entry%%:*}"
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's packages, the API documents' linter and validators among them, from the lock file;
# again when the lock file is newer.
ui="$(cd "$(dirname "$0")/.." && pwd)/ui"
if [ ! -d "$ui/node_modules" ] || [ "$ui/package-lock.json" -nt "$ui/node_modules/.package-lock.json" ]; then
  echo "setup: installing the page's packages"
  (cd "$ui" && npm ci --no-audit --no-fund)
fi
