#!/usr/bin/env bash
# Builds the third-party libraries of the Windows x64 build from Debian's own
# source packages (apt-get source; nothing comes from anywhere else) with the
# mingw-w64 toolchain, as static libraries, into build/windows-deps/prefix.
#
#   scripts/windows-deps.sh [DEPS_DIR]      (default: build/windows-deps)
#
# Idempotent: a library whose stamp file is present is not built again, and
# when every stamp is present and the tools are installed it returns at once.
# It prints the version of every library it provides.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${1:-$repo/build/windows-deps}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
src=$deps/src
work=$deps/build
prefix=$deps/prefix
stamps=$deps/stamps
toolchain=$repo/cmake/mingw-w64.cmake
triple=x86_64-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)

# Debian source package, then the library it provides.
sources=(glfw3 zlib libpng1.6 googletest)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

ensure_tools() {
  local packages=(cmake ninja-build make dpkg-dev rapidjson-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev wine64 wine)
  local missing=() p
  for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "windows-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# True when some configured deb-src entry covers bookworm main, in either the
# one-line format or the deb822 format of sources.list.d/*.sources.
has_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -Eq '^[[:space:]]*deb-src[[:space:]].*[[:space:]]bookworm[[:space:]].*\bmain\b' "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # One stanza per paragraph: join each into a line, then look at that line.
    awk 'BEGIN { RS = ""; FS = "\n" } { gsub(/\n/, " "); print }' "$f" |
      grep -v '^[[:space:]]*#' |
      grep -Ei 'Types:[^:]*deb-src' | grep -Ei 'Suites:[^:]*\bbookworm\b' |
      grep -Eiq 'Components:[^:]*\bmain\b' && return 0
  done
  return 1
}

ensure_deb_src() {
  if ! has_deb_src; then
    echo "windows-deps: adding a deb-src entry for Debian 12 bookworm main"
    $sudo tee /etc/apt/sources.list.d/tarnex-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    $sudo apt-get update -qq
  elif ! apt-cache showsrc glfw3 2>/dev/null | grep -q '^Package: glfw3'; then
    $sudo apt-get update -qq
  fi
}

# The Debian version of the unpacked source of one source package.
version_of() {
  local dir
  dir=$(cat "$stamps/$1.dir")
  dpkg-parsechangelog -l "$dir/debian/changelog" -S Version
}

fetch() {
  local pkg=$1
  [ -f "$stamps/$pkg.dir" ] && [ -d "$(cat "$stamps/$pkg.dir")" ] && return 0
  mkdir -p "$src/$pkg"
  (cd "$src/$pkg" && apt-get source -qq "$pkg" >/dev/null 2>&1) || {
    echo "windows-deps: apt-get source $pkg failed" >&2
    (cd "$src/$pkg" && apt-get source "$pkg") >&2 || true
    exit 1
  }
  local dir
  dir=$(find "$src/$pkg" -mindepth 1 -maxdepth 1 -type d -name "*-*" | head -n 1)
  [ -n "$dir" ] || { echo "windows-deps: no source tree for $pkg" >&2; exit 1; }
  echo "$dir" >"$stamps/$pkg.dir"
}

cmake_build() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$work/$name" -G Ninja --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DTARNEX_WINDOWS_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
    cmake --install "$work/$name" >>"$work/$name.log" 2>&1 || {
    echo "windows-deps: building $name failed; tail of $work/$name.log:" >&2
    tail -n 40 "$work/$name.log" >&2
    exit 1
  }
}

build_zlib() {
  local dir
  dir=$(cat "$stamps/zlib.dir")
  rm -rf "$work/zlib" && cp -r "$dir" "$work/zlib"
  # zlib's own configure gives libz.a, the name FindZLIB looks for.
  (cd "$work/zlib" &&
    CHOST=$triple CC=$triple-gcc-posix AR=$triple-gcc-ar-posix RANLIB=$triple-gcc-ranlib-posix \
      CFLAGS=-O2 ./configure --static --prefix="$prefix" &&
    make -j "$jobs" libz.a && make install) >"$work/zlib.log" 2>&1 || {
    echo "windows-deps: building zlib failed; tail of $work/zlib.log:" >&2
    tail -n 40 "$work/zlib.log" >&2
    exit 1
  }
}

build() {
  local pkg=$1 dir
  [ -f "$stamps/$pkg.built" ] && return 0
  fetch "$pkg"
  dir=$(cat "$stamps/$pkg.dir")
  echo "windows-deps: building $pkg $(version_of "$pkg")"
  case $pkg in
  glfw3)
    cmake_build glfw3 "$dir" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
    ;;
  zlib) build_zlib ;;
  libpng1.6)
    cmake_build libpng "$dir" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
      -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix"
    ;;
  googletest)
    cmake_build googletest "$dir" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    ;;
  esac
  touch "$stamps/$pkg.built"
}

# RapidJSON is header-only: the host's headers serve, copied into the prefix so
# that the cross build never puts the host's /usr/include on its include path.
provide_rapidjson() {
  if [ ! -f "$stamps/rapidjson.built" ]; then
    rm -rf "$prefix/include/rapidjson"
    mkdir -p "$prefix/include"
    cp -r /usr/include/rapidjson "$prefix/include/rapidjson"
    dpkg-query -W -f='${Version}' rapidjson-dev >"$stamps/rapidjson.built"
  fi
}

main() {
  mkdir -p "$stamps" "$src" "$work" "$prefix"
  local pkg need=0
  for pkg in "${sources[@]}" rapidjson; do [ -f "$stamps/$pkg.built" ] || need=1; done
  ensure_tools
  if [ $need -eq 1 ]; then
    ensure_deb_src
    for pkg in "${sources[@]}"; do build "$pkg"; done
    provide_rapidjson
  fi
  echo "windows-deps: prefix $prefix"
  for pkg in "${sources[@]}"; do
    printf 'windows-deps: %-11s %s (Debian source package)\n' "$pkg" "$(version_of "$pkg")"
  done
  printf 'windows-deps: %-11s %s (rapidjson-dev, header-only)\n' rapidjson "$(cat "$stamps/rapidjson.built")"
  printf 'windows-deps: %-11s %s\n' mingw-w64 "$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix) (g++-mingw-w64-x86-64-posix)"
}

main "$@"
