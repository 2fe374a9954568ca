#!/usr/bin/env bash
# Installs what the project needs, and only what is missing. Safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make git ca-certificates openssl ccache
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libssl-dev libidn2-dev libunistring-dev
  libcurl4-openssl-dev libarchive-dev libbrotli-dev libspdlog-dev libfmt-dev libsecret-1-dev
  libcpp-httplib-dev
  dbus gnome-keyring
  openjdk-17-jdk-headless zip
  nginx-light
  libgtk-3-dev libwebkit2gtk-4.1-dev nodejs
  xvfb xauth webkit2gtk-driver x11-apps imagemagick
  chromium librsvg2-bin webp fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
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

# The page's packages, from the lock file (nodejs brings npm); again when the lock file is newer.
ui="$(cd "$(dirname "$0")/.." && pwd)/ui"
if [ ! -d "$ui/node_modules" ] || [ "$ui/package-lock.json" -nt "$ui/node_modules/.package-lock.json" ]; then
  echo "setup: installing the page's packages"
  (cd "$ui" && npm ci --no-audit --no-fund)
fi
