#!/usr/bin/env bash
# Makes the bundle archive of a build with CPack (a .tar.gz on Linux, a .zip for
# Windows) and checks that it holds what a user needs and nothing of the development
# files:
#   scripts/package.sh [BUILD_DIR]      (default build/default, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/default}" && pwd)

rm -rf "$build/package"
cmake --build "$build" --target package >/dev/null
archive=$(find "$build/package" -maxdepth 1 \( -name 'tarnex-*.tar.gz' -o -name 'tarnex-*.zip' \) | head -n1)
[ -n "$archive" ] || { echo "package: no archive in $build/package" >&2; exit 1; }

# The entries without the archive's top folder.
entries=$(cmake -E tar tf "$archive" | sed 's|^[^/]*/||')
if [[ $archive == *.zip ]]; then
  exe=.exe engine=flutter_engine.dll
else
  exe="" engine=libflutter_engine.so
fi
demo=standin-engine-demo
missing=0
for f in "tarnex-desktop$exe" README.md licenses/GLFW.txt licenses/libpng.txt licenses/zlib.txt \
  licenses/RapidJSON.txt "$demo/tarnex-desktop$exe" "$demo/$engine" "$demo/icudtl.dat" \
  "$demo/assets/icon.png" "$demo/flutter_assets/scenario.json"; do
  if ! grep -qxF "$f" <<<"$entries"; then
    echo "package: $f is missing from $archive" >&2
    missing=1
  fi
done
if grep -qE '^(include|lib)/' <<<"$entries"; then
  echo "package: development files in $archive:" >&2
  grep -E '^(include|lib)/' <<<"$entries" >&2
  missing=1
fi
[ $missing -eq 0 ] || exit 1
echo "package: $archive ($(du -h "$archive" | cut -f1)):"
grep -v '/$' <<<"$entries" | sed 's/^/  /'
