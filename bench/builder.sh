#!/usr/bin/env bash
# Builder benchmark: builds installers for real release pairs that nobody here
# wrote, taken from the npm registry with `npm pack`, and compares on the same
# changed files the payload of the patched files with bsdiff's patches and
# xdelta3's (default settings), the build time with bsdiff's, and peak memory.
# One payload serves the upgrade and the revert, so it is set against both
# directions of the others summed (two-way: old->new plus new->old), beside
# their one-way (old->new) figures.
#   native pair: @esbuild/linux-x64 0.25.0 -> 0.25.1 (one ~10 MB Go executable)
#   text pairs:  typescript 5.4.4 -> 5.4.5 (a patch release: few files change)
#                typescript 5.4.5 -> 5.5.2 (the next minor release: most of its
#                ~30 MB of .js and .d.ts files change)
# "sparse" builds one large sparse file (SPARSE_MIB MiB, default 1024, a few
# stretches changed) alone and reports the builder's peak memory against its
# bound of 3n + 64 MiB for a file of n bytes.
# usage: bench/builder.sh [PAIR]...   (native, text, text2, sparse; default the first three)
# BUILD_DIR: build directory (default build-bench); BENCH_CACHE: where the
# packages are kept (default ~/.cache/upravlo-bench; never inside the repo);
# MKUPGRADE: a mkupgrade to measure instead of this tree's (before/after).
# CODER=zstd: the installers are built with --coder zstd, and each pair is
# built once more with the default coder (DCL) for its build time: the last
# columns give it and the ratio of the two.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build-bench}
source bench/npm_fetch.sh
for tool in npm bsdiff xdelta3 /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "builder.sh: $tool is needed (scripts/setup.sh)" >&2; exit 2; }
done

if [ -n "${MKUPGRADE:-}" ]; then
  mkupgrade=$(realpath "$MKUPGRADE")
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPRAVLO_SANITIZE=OFF \
    -DUPRAVLO_FLTK=OFF -DUPRAVLO_TESTS=OFF >/dev/null
  cmake --build "$build" --target mkupgrade upravlo >/dev/null
  mkupgrade="$root/$build/bin/mkupgrade"
fi

mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

# ratio A B: A / B with two decimals
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

coder=${CODER:-dcl}
coder_args=()
[ "$coder" = dcl ] || coder_args=(--coder "$coder")
printf '%-6s %5s %9s %8s %8s %8s %7s %8s %8s %7s %7s %7s %9s' pair files new-bytes ours \
  bsdiff1 bsdiff2 ours/bs2 xdelta1 xdelta2 ours/xd2 build-s bsdiff-s ours-peak
[ "$coder" = dcl ] && echo || printf ' %7s %7s\n' dcl-s ours/dcl
run_pair() { # NAME PACKAGE OLD NEW REFERENCE
  local name=$1 pkg=$2 old new
  old=$(fetch "$pkg" "$3")
  new=$(fetch "$pkg" "$4")
  local trees="$work/$name"
  mkdir -p "$trees/$3" "$trees/$4"
  cp -a "$old" "$trees/$3/program"
  cp -a "$new" "$trees/$4/program"

  /usr/bin/time -f '%e %M' -o "$work/time" "$mkupgrade" build --old "$trees/$3" --new "$trees/$4" \
    -o "$work/$name.setup" --reference "$5" --quiet "${coder_args[@]}"
  read -r build_s ours_peak < "$work/time"
  local dcl_s=""
  if [ "$coder" != dcl ]; then
    /usr/bin/time -f '%e' -o "$work/time" "$mkupgrade" build --old "$trees/$3" \
      --new "$trees/$4" -o "$work/$name.dcl" --reference "$5" --quiet
    dcl_s=$(cat "$work/time")
  fi
  "$mkupgrade" inspect "$work/$name.setup" >/dev/null
  local ours
  ours=$(patched_payload "$work/$name.setup")

  # The same changed files through bsdiff and xdelta3, both ways; bsdiff's
  # time is its one-way (old->new) time.
  local files=0 newbytes=0 bs1=0 bs2=0 xd1=0 xd2=0 bs_time=0 f
  while IFS= read -r -d '' f; do
    local rel=${f#"$trees/$3/program/"}
    local g="$trees/$4/program/$rel"
    [ -f "$g" ] && ! cmp -s "$f" "$g" || continue
    files=$((files + 1))
    newbytes=$((newbytes + $(stat -c %s "$g")))
    /usr/bin/time -f '%e' -o "$work/t" bsdiff "$f" "$g" "$work/p.bsdiff"
    bs_time=$(python3 -c "print($bs_time + $(cat "$work/t"))")
    bs1=$((bs1 + $(stat -c %s "$work/p.bsdiff")))
    bsdiff "$g" "$f" "$work/r.bsdiff"
    bs2=$((bs2 + $(stat -c %s "$work/p.bsdiff") + $(stat -c %s "$work/r.bsdiff")))
    xdelta3 -e -f -s "$f" "$g" "$work/p.xd3"
    xdelta3 -e -f -s "$g" "$f" "$work/r.xd3"
    xd1=$((xd1 + $(stat -c %s "$work/p.xd3")))
    xd2=$((xd2 + $(stat -c %s "$work/p.xd3") + $(stat -c %s "$work/r.xd3")))
  done < <(find "$trees/$3/program" -type f -print0 | sort -z)
  printf '%-6s %5d %9d %8d %8d %8d %8s %8d %8d %7s %7.2f %8.2f %7dMB' "$name" "$files" \
    "$newbytes" "$ours" "$bs1" "$bs2" "$(ratio "$ours" "$bs2")" "$xd1" "$xd2" \
    "$(ratio "$ours" "$xd2")" "$build_s" "$bs_time" $((ours_peak / 1024))
  [ -z "$dcl_s" ] && echo || printf ' %7.2f %7s\n' "$dcl_s" "$(ratio "$build_s" "$dcl_s")"
}

# One sparse file of SPARSE_MIB MiB: build time and peak memory.
run_sparse() {
  local mib=${SPARSE_MIB:-1024} trees="$work/sparse"
  mkdir -p "$trees/old/program" "$trees/new/program"
  for side in old new; do
    truncate -s "${mib}M" "$trees/$side/program/BIG.DAT"
    printf '%s' "$side release" > "$trees/$side/program/RAVLO.EXE"
  done
  # The same stretches of data in both, and a few that differ.
  for at in 1 $((mib / 3)) $((mib / 2)) $((mib - 1)); do
    head -c 65536 /dev/urandom > "$work/chunk"
    dd if="$work/chunk" of="$trees/old/program/BIG.DAT" bs=1M seek="$at" conv=notrunc status=none
    dd if="$work/chunk" of="$trees/new/program/BIG.DAT" bs=1M seek="$at" conv=notrunc status=none
    head -c 4096 /dev/urandom | dd of="$trees/new/program/BIG.DAT" bs=1M seek="$at" \
      conv=notrunc status=none
  done
  /usr/bin/time -f '%e %M' -o "$work/time" "$mkupgrade" build --old "$trees/old" \
    --new "$trees/new" -o "$work/sparse.setup" --quiet --jobs 1
  local build_s peak_kb
  read -r build_s peak_kb < "$work/time"
  printf 'sparse: one file of %d MiB: build %.1f s, peak %d MiB (bound 3n + 64 MiB = %d MiB)\n' \
    "$mib" "$build_s" $((peak_kb / 1024)) $((3 * mib + 64))
}

pairs=("$@")
[ ${#pairs[@]} -gt 0 ] || pairs=(native text text2)
for pair in "${pairs[@]}"; do
  case $pair in
  native) run_pair native @esbuild/linux-x64 0.25.0 0.25.1 'bin/esbuild' ;;
  text) run_pair text typescript 5.4.4 5.4.5 package.json ;;
  text2) run_pair text2 typescript 5.4.5 5.5.2 package.json ;;
  sparse) run_sparse ;;
  *) echo "builder.sh: no pair $pair (native, text, text2, sparse)" >&2; exit 2 ;;
  esac
done
echo "goals: ours/bs2 <= 1.25 and ours/xd2 < 1 on every pair; build-s <= bsdiff-s;"
echo "       ours-peak <= 3n + 64 MiB for the largest file of n bytes"
[ "$coder" = dcl ] ||
  echo "       $coder: ours/bs2 <= 1.00, ours/xd2 <= 0.90, ours/dcl <= 1.25 on every pair"
