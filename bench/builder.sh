#!/usr/bin/env bash
# Builder benchmark: builds installers for real release pairs that nobody here
# wrote, taken from the npm registry with `npm pack`, and compares on the same
# changed files the payload of the patched files with bsdiff's patches and
# xdelta3's (default settings), the build time with bsdiff's, and peak memory.
#   native pair: @esbuild/linux-x64 0.25.0 -> 0.25.1 (one ~10 MB Go executable)
#   text pairs:  typescript 5.4.4 -> 5.4.5 (a patch release: few files change)
#                typescript 5.4.5 -> 5.5.2 (the next minor release: most of its
#                ~30 MB of .js and .d.ts files change)
# usage: bench/builder.sh
# BUILD_DIR: build directory (default build-bench); BENCH_CACHE: where the
# packages are kept (default ~/.cache/upravlo-bench; never inside the repo).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build-bench}
cache=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/upravlo-bench}
for tool in npm bsdiff xdelta3 /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "builder.sh: $tool is needed (scripts/setup.sh)" >&2; exit 2; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPRAVLO_SANITIZE=OFF \
  -DUPRAVLO_FLTK=OFF -DUPRAVLO_TESTS=OFF >/dev/null
cmake --build "$build" --target mkupgrade upravlo >/dev/null
mkupgrade="$root/$build/bin/mkupgrade"

mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fetch PACKAGE VERSION: unpacks the package into $cache/PACKAGE@VERSION/package.
fetch() {
  local dir="$cache/${1//\//_}@$2"
  if [ ! -d "$dir/package" ]; then
    mkdir -p "$dir"
    (cd "$dir" && npm pack --silent "$1@$2" >/dev/null && tar xzf ./*.tgz && rm -f ./*.tgz)
  fi
  echo "$dir/package"
}

# Sizes of the patched files' update blocks in an installer (the store's
# footer, directory and file entries read directly).
patched_payload() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
magic, ver, count, diroff, start = struct.unpack('<8sIIQQ', d[-32:])
entries = {}
for i in range(count):
    t, n, off, size = struct.unpack('<IIII', d[start + diroff + 16 * i:][:16])
    entries[(t, n)] = d[start + off:start + off + size]
total = 0
for (t, n), b in entries.items():
    if t == 9 and n > 1000:
        name_end = b.index(b'\0')
        if struct.unpack('<I', b[name_end + 1:name_end + 5])[0] == 1:
            total += len(entries[(n, 1026)])
print(total)
PY
}

printf '%-8s %6s %10s %10s %10s %7s %7s %8s %8s %9s %9s\n' pair files new-bytes ours bsdiff \
  ours/bs ours/xd xdelta3 build-s bsdiff-s ours-peak
run_pair() { # NAME PACKAGE OLD NEW REFERENCE
  local name=$1 pkg=$2 old new
  old=$(fetch "$pkg" "$3")
  new=$(fetch "$pkg" "$4")
  local trees="$work/$name"
  mkdir -p "$trees/$3" "$trees/$4"
  cp -a "$old" "$trees/$3/program"
  cp -a "$new" "$trees/$4/program"

  /usr/bin/time -f '%e %M' -o "$work/time" "$mkupgrade" build --old "$trees/$3" --new "$trees/$4" \
    -o "$work/$name.setup" --reference "$5" --quiet
  read -r build_s ours_peak < "$work/time"
  "$mkupgrade" inspect "$work/$name.setup" >/dev/null
  local ours
  ours=$(patched_payload "$work/$name.setup")

  # The same changed files through bsdiff and xdelta3.
  local files=0 newbytes=0 bs=0 xd=0 bs_time=0 f
  while IFS= read -r -d '' f; do
    local rel=${f#"$trees/$3/program/"}
    local g="$trees/$4/program/$rel"
    [ -f "$g" ] && ! cmp -s "$f" "$g" || continue
    files=$((files + 1))
    newbytes=$((newbytes + $(stat -c %s "$g")))
    /usr/bin/time -f '%e' -o "$work/t" bsdiff "$f" "$g" "$work/p.bsdiff"
    bs_time=$(python3 -c "print($bs_time + $(cat "$work/t"))")
    bs=$((bs + $(stat -c %s "$work/p.bsdiff")))
    xdelta3 -e -f -s "$f" "$g" "$work/p.xd3"
    xd=$((xd + $(stat -c %s "$work/p.xd3")))
  done < <(find "$trees/$3/program" -type f -print0 | sort -z)
  printf '%-8s %6d %10d %10d %10d %7.2f %7.2f %8d %8.2f %9.2f %7dMB\n' "$name" "$files" \
    "$newbytes" "$ours" "$bs" "$(python3 -c "print($ours / $bs)")" \
    "$(python3 -c "print($ours / $xd)")" "$xd" "$build_s" "$bs_time" $((ours_peak / 1024))
}

run_pair native @esbuild/linux-x64 0.25.0 0.25.1 'bin/esbuild'
run_pair text typescript 5.4.4 5.4.5 package.json
run_pair text2 typescript 5.4.5 5.5.2 package.json
echo "goals: native ours/bs <= 2.50 and ours/xd < 1; text ours/xd <= 4; build-s <= bsdiff-s"
