#!/bin/sh
# Regenerates the page's pictures from the SVG sources here: PNG through rsvg-convert, WebP through
# cwebp, vector files copied as they are. The outputs are kept in the tree, so a build of the page
# never needs these tools. Usage: ui/art/build.sh
set -eu
art=$(cd "$(dirname "$0")" && pwd)
out="$art/../public/assets"
theme="$art/../src/theme"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

png() { # source width height name
  rsvg-convert -w "$2" -h "$3" -o "$out/$4" "$art/$1"
}
webp() { # source width height name [cwebp options...]
  source=$1 width=$2 height=$3 name=$4
  shift 4
  rsvg-convert -w "$width" -h "$height" -o "$tmp/picture.png" "$art/$source"
  cwebp -quiet -q 82 -m 6 "$@" "$tmp/picture.png" -o "$name"
}
copy() { # source name
  cp "$art/$1" "$out/$2"
}

png logo.svg 512 512 velk-logo-21kW388a.png
png cube.svg 96 96 3b01551fb6957a727a6002877861dda08d6b6a80-BT7EdgiK.png
copy wordmark.svg node-16-135-Dk1sbCH2.svg
copy cubes-outline.svg node-36-1952-ClRcrTTH.svg
png ring-right.svg 148 388 node-33-63-BfRRdguL.png
png ring-left.svg 156 410 node-99-5542-vh7PzQhY.png
copy hero-panel.svg hero-background-exact-CsxSptdH.svg
copy hero-panel-early.svg exact-33-24-CSmbzMW2.svg
png panel-deco.svg 679 330 node-33-8-NeveaHo2.png
webp signin-bg.svg 1111 720 "$out/background-53-4632-BVSotmTy.webp"
webp register-bg.svg 1111 800 "$out/background-54-5155-CLQNo6Hg.webp"
webp city.svg 464 617 "$out/auth-city-exact-h0KeKTKx.webp"
png user-icon.svg 251 269 2fa3f306f2ba6376e7e07b3a60e9cb9937f42e1e-f-HRh9rU.png
webp server-nebrix.svg 1100 579 "$out/6a8641c7ee94e00b39bf0f2507e0b7ff01fb96e2-BSNdGQWj.webp"
webp server-other.svg 1100 581 "$out/607147239c12ddcede3789c1fe082f4a4c075e88-RkUF5WOI.webp"
png coin.svg 522 596 16de8de79c02d674ff0c69877432e5d2d7e0ccf5-DToze0bm.png
webp payment-banner.svg 1100 619 "$out/61d92b7f0302c794f94d41eb71f2c36098acca4e-AP5A07Ms.webp"
png gateway-easydonate.svg 130 130 4a7121f0247c751a8083dfab5461af121264df5c-D_XmozTo.png
png gateway-other.svg 376 376 60992b3be3ae4e032d0eb03dfa4491664525d787-C7EJeWHP.png
png character.svg 255 468 character-exact-CzuejAvE.png

# Pictures the page carries inside its script as data URLs.
rsvg-convert -w 64 -h 64 -o "$tmp/skin.png" "$art/default-skin.svg"
if command -v convert >/dev/null 2>&1; then
  # A palette PNG keeps the embedded skin small.
  convert "$tmp/skin.png" -strip PNG8:"$theme/default-skin.png"
else
  cp "$tmp/skin.png" "$theme/default-skin.png"
fi
# A soft glow: low quality loses nothing visible and keeps the data URL small.
webp hero.svg 1100 476 "$theme/hero.webp" -q 25 -alpha_q 10 -alpha_filter best -sns 100
