#!/usr/bin/env bash
# Sets up the Windows cross-build: installs mingw-w64, Wine and Debian's mingw
# zlib, and cross-builds from Debian's source packages the static libraries
# that Debian has no mingw package for (libsodium, libdeflate, and zstd's
# decoder), into a cache folder that a rerun reuses. Idempotent; fast when
# everything is in place.
#
# Prints the folder that holds the libraries (include/, lib/) as its last line
# on standard output; everything else goes to standard error.
# Exit code 77: the tools or the sources cannot be had here (no root, no
# package archive); 1: a build failed.
#
# The cache: $UPRAVLO_MINGW_CACHE, else ~/.cache/upravlo/mingw-w64. A library is
# built again when Debian's source versions, its recipe below, or the compiler
# change.
set -euo pipefail

TRIPLET=x86_64-w64-mingw32
CC_WIN=$TRIPLET-gcc-posix
JOBS=${UPRAVLO_JOBS:-2}
HOME=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
CACHE=${UPRAVLO_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/upravlo/mingw-w64}
PREFIX=$CACHE/$TRIPLET

PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  autoconf automake libtool make dpkg-dev xz-utils
)

say() { echo "setup_windows: $*" >&2; }
skip() { say "skipped: $*"; exit 77; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then sudo "$@"
  else return 1
  fi
}

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq >&2 || skip "apt-get update failed (no root, or no package archive)"
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 ||
    skip "cannot install ${missing[*]}"
}

# Source versions of a Debian source package, newest first (empty when apt has
# no deb-src line for it).
source_versions() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' |
    sort -u | sort -rV
}

# Adds deb-src lines for the Debian archive the machine installs from (a copy of
# its deb lines), once.
enable_sources() {
  local list=/etc/apt/sources.list.d/upravlo-deb-src
  [ -n "$(source_versions libsodium)" ] && return 0
  say "adding deb-src lines for Debian's archive"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk 'BEGIN {RS = ""; ORS = "\n\n"}
         /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ {sub(/Types:[ \t]*deb/, "Types: deb-src"); print}' \
      /etc/apt/sources.list.d/debian.sources | as_root tee $list.sources >/dev/null ||
      skip "cannot add deb-src lines (no root)"
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list |
      as_root tee $list.list >/dev/null || skip "cannot add deb-src lines (no root)"
  fi
  as_root apt-get update -qq >&2 || skip "apt-get update failed"
  [ -n "$(source_versions libsodium)" ] || skip "Debian's source packages cannot be had here"
}

# Unpacks the newest source version of $1 that can be fetched (a security
# update's source may be missing from a mirror) into the current folder;
# prints the version.
fetch_source() {
  local v
  for v in $(source_versions "$1"); do
    if apt-get source -qq --only-source "$1=$v" >>"$CACHE/logs/$1.log" 2>&1; then
      echo "$v"
      return 0
    fi
    rm -rf ./*
  done
  return 1
}

# ---- Recipes: each runs in the unpacked source tree and installs into $PREFIX.

recipe_libsodium() {
  # Debian's tree has no configure script; --disable-ssp: mingw's stack
  # protector would need libssp in every program that links the library.
  autoreconf -fi
  mkdir build && cd build
  ../configure --host=$TRIPLET CC=$CC_WIN --prefix="$PREFIX" --disable-shared --enable-static \
    --disable-ssp --disable-dependency-tracking
  make -j"$JOBS"
  make install
  rm -f "$PREFIX/lib/libsodium.la"
}

recipe_libdeflate() {
  make -j"$JOBS" libdeflatestatic.lib CC=$CC_WIN AR=$TRIPLET-ar
  install -D -m 644 libdeflatestatic.lib "$PREFIX/lib/libdeflate.a"
  install -D -m 644 libdeflate.h "$PREFIX/include/libdeflate.h"
}

recipe_libzstd() {
  # The installer only decodes: the decoder alone (the builder, which encodes,
  # runs on Linux).
  make -C lib -j"$JOBS" libzstd.a CC=$CC_WIN AR=$TRIPLET-ar ZSTD_LIB_COMPRESSION=0 \
    ZSTD_LIB_DICTBUILDER=0 ZSTD_LIB_DEPRECATED=0 ZSTD_LEGACY_SUPPORT=0
  install -D -m 644 lib/libzstd.a "$PREFIX/lib/libzstd.a"
  install -D -m 644 lib/zstd.h "$PREFIX/include/zstd.h"
  install -D -m 644 lib/zstd_errors.h "$PREFIX/include/zstd_errors.h"
}

# Builds source package $1 (its library lib/$2) unless the cache has it for
# the same source versions, recipe and compiler.
build_library() {
  local src=$1 lib=$2 stamp=$CACHE/stamps/$1 key
  key="$(source_versions "$src" | tr '\n' ' ')| $(declare -f "recipe_$src" | sha256sum | cut -c1-16)"
  key+=" | $($CC_WIN -dumpversion)"
  if [ -f "$PREFIX/lib/$lib" ] && [ -f "$stamp" ] && [ "$(head -n1 "$stamp")" = "$key" ]; then
    return 0
  fi
  say "building $src for Windows (log: $CACHE/logs/$src.log)"
  local work
  work=$(mktemp -d "$CACHE/build.XXXXXX")
  : >"$CACHE/logs/$src.log"
  local version
  version=$(cd "$work" && fetch_source "$src") || {
    rm -rf "$work"
    skip "cannot fetch the source of $src (see $CACHE/logs/$src.log)"
  }
  local tree
  tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
  if ! (cd "$tree" && "recipe_$src") >>"$CACHE/logs/$src.log" 2>&1; then
    tail -n 20 "$CACHE/logs/$src.log" >&2
    rm -rf "$work"
    say "building $src failed"
    exit 1
  fi
  rm -rf "$work"
  printf '%s\nbuilt from %s %s\n' "$key" "$src" "$version" >"$stamp"
}

install_packages
mkdir -p "$CACHE/stamps" "$CACHE/logs" "$PREFIX"
exec 9>"$CACHE/.lock"
flock 9 # one run at a time per cache
for s in libsodium libdeflate libzstd; do
  # Only when something is to be built: a cached run needs no source lines.
  if [ ! -f "$CACHE/stamps/$s" ] || [ -z "$(source_versions $s)" ]; then
    enable_sources
    break
  fi
done
build_library libsodium libsodium.a
build_library libdeflate libdeflate.a
build_library libzstd libzstd.a
echo "$PREFIX"
