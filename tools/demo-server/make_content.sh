#!/bin/sh
# Builds the demo's own game files: the test game as a client jar, small library, loader and
# mod jars, a resource pack and the configs. Nothing of any real game or mod is used.
#   make_content.sh JDK_DIR TEST_GAME_SOURCE OUT_DIR
set -eu
jdk=$1
source=$2
out=$3
work=$out.work
rm -rf "$work" "$out"
mkdir -p "$work/classes" "$out"

"$jdk/bin/javac" -encoding UTF-8 --release 17 -d "$work/classes" "$source"
"$jdk/bin/jar" --create --file "$out/client.jar" -C "$work/classes" .

# jar_of NAME FILE TEXT...: a jar holding one text file per FILE/TEXT pair.
jar_of() {
  name=$1
  shift
  dir=$work/$name
  mkdir -p "$dir"
  while [ $# -ge 2 ]; do
    mkdir -p "$(dirname "$dir/$1")"
    printf '%s\n' "$2" >"$dir/$1"
    shift 2
  done
  "$jdk/bin/jar" --create --file "$out/$name" -C "$dir" .
}

jar_of demo-support.jar velk/demo/support.txt "Demo support library of the VELK demo services."
jar_of demo-natives.jar velk/demo/natives.txt "Java half of the stand-in native library."
jar_of demo-natives-linux.jar libvelkdemo.so "Stand-in native library (text, never loaded)."
jar_of fabric-loader.jar velk/demo/loader.txt "Stand-in loader library of the VELK demo services."
jar_of intermediary.jar mappings/mappings.tiny "tiny	2	0	official	intermediary"
jar_of velk-demo-core.jar fabric.mod.json '{"schemaVersion":1,"id":"velk_demo_core","version":"1.0.0","name":"VELK Demo Core"}'
jar_of velk-demo-minimap.jar fabric.mod.json '{"schemaVersion":1,"id":"velk_demo_minimap","version":"0.3.0","name":"VELK Demo Minimap"}'

mkdir -p "$work/pack"
printf '%s\n' '{"pack":{"pack_format":15,"description":"VELK demo textures"}}' >"$work/pack/pack.mcmeta"
"$jdk/bin/jar" --create --no-manifest --file "$out/velk-demo-pack.zip" -C "$work/pack" .

printf '%s\n' '# Settings of the demo minimap; yours to change.' 'zoom = 2' 'show_coordinates = true' \
  >"$out/velk-demo-minimap.toml"
printf '%s\n' '{"server":"demo","chatFilter":true}' >"$out/velk-demo-server.json"
printf '%s\n' 'Demo server rules: be kind.' >"$out/rules.txt"

rm -rf "$work"
