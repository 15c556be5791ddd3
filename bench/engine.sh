#!/usr/bin/env bash
# Engine benchmark: a full upgrade of a real release pair (identification,
# verification, file pipeline, commit with its syncs) against, in the same run
# on the same changed files, `cp -a` of the new files followed by `sync`, and
# bspatch applying bsdiff patches (made beforehand, not timed) file by file.
# Peak memory of the upgrade (GNU time's maximum resident size) is set against
# the largest expanded update block of the installer.
#   native: @esbuild/linux-x64 0.25.0 -> 0.25.1 (one ~10 MB executable changes)
#   text:   typescript 5.4.5 -> 5.5.2 (most of its ~30 MB of .js/.d.ts change)
# Release pairs come from the npm registry (`npm pack`), kept in the same cache
# as bench/builder.sh. Each timing is the median of RUNS runs (default 3).
# usage: bench/engine.sh
# BUILD_DIR: build directory (default build-bench); BENCH_CACHE: package cache
# (default ~/.cache/upravlo-bench; never inside the repo); CODER=zstd: the
# installers are built with --coder zstd.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
source bench/npm_fetch.sh
runs=${RUNS:-3}
for tool in npm bsdiff bspatch /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "engine.sh: $tool is needed (scripts/setup.sh)" >&2; exit 2; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPRAVLO_SANITIZE=OFF \
  -DUPRAVLO_FLTK=OFF -DUPRAVLO_TESTS=OFF >/dev/null
cmake --build "$build" --target mkupgrade upravlo bench_engine >/dev/null
mkupgrade="$(pwd)/$build/bin/mkupgrade"
engine="$(pwd)/$build/bin/bench_engine"

mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { python3 -c 'import sys; v = sorted(map(float, sys.argv[1:])); print(v[len(v) // 2])' "$@"; }

printf '%-7s %6s %9s %8s %8s %7s %8s %7s %9s %9s %s\n' pair files new-MiB ours-s cp+sync \
  ours/cp bspatch ours/bs peak-MiB block-MiB memory
run_pair() { # NAME PACKAGE OLD NEW REFERENCE
  local name=$1 old new
  old=$(fetch "$2" "$3")
  new=$(fetch "$2" "$4")
  local dir="$work/$name"
  mkdir -p "$dir/old" "$dir/new" "$dir/patches"
  cp -a "$old" "$dir/old/program"
  cp -a "$new" "$dir/new/program"
  "$mkupgrade" build --old "$dir/old" --new "$dir/new" -o "$dir/setup" --reference "$5" --quiet \
    --coder "${CODER:-dcl}"

  # The files the upgrade writes: changed and added ones; a patch for each
  # changed one (the bspatch loop copies the added ones).
  : > "$dir/changed"
  local f rel files=0 bytes=0
  while IFS= read -r -d '' f; do
    rel=${f#"$dir/new/program/"}
    if [ -f "$dir/old/program/$rel" ] && cmp -s "$f" "$dir/old/program/$rel"; then continue; fi
    printf '%s\0' "$rel" >> "$dir/changed"
    files=$((files + 1))
    bytes=$((bytes + $(stat -c %s "$f")))
    if [ -f "$dir/old/program/$rel" ]; then
      mkdir -p "$dir/patches/$(dirname "$rel")"
      bsdiff "$dir/old/program/$rel" "$f" "$dir/patches/$rel.bsdiff"
    fi
  done < <(find "$dir/new/program" -type f -print0 | sort -z)

  local ours=() cps=() bss=() peak=0 block=0 r out t0 t1
  for r in $(seq "$runs"); do
    # The upgrade itself (its time as the engine measures it; peak from GNU time).
    rm -rf "$dir/inst" && cp -a "$dir/old" "$dir/inst" && sync
    out=$(/usr/bin/time -f '%M' -o "$dir/time" "$engine" "$dir/setup" "$dir/inst/program")
    read -r _ _ _ total block _ mode <<< "$out"
    [ "$mode" = upgrade ] || { echo "engine.sh: $name: not identified as an upgrade" >&2; exit 1; }
    diff -r "$dir/inst/program" "$dir/new/program" -x '*.QVK' -x UPGRADE.LOG >/dev/null ||
      { echo "engine.sh: $name: the upgrade did not give the new release" >&2; exit 1; }
    ours+=("$total")
    peak=$(cat "$dir/time")

    # cp -a of the same files, then sync.
    rm -rf "$dir/inst" && cp -a "$dir/old" "$dir/inst" && sync
    t0=$(now)
    (cd "$dir/new/program" && xargs -0 cp -a --parents -t "$dir/inst/program" < "$dir/changed")
    sync
    t1=$(now)
    cps+=("$(python3 -c "print($t1 - $t0)")")

    # bspatch file by file, added files copied (without a sync).
    rm -rf "$dir/inst" && cp -a "$dir/old" "$dir/inst" && sync
    t0=$(now)
    while IFS= read -r -d '' rel; do
      if [ -f "$dir/patches/$rel.bsdiff" ]; then
        bspatch "$dir/inst/program/$rel" "$dir/inst/program/$rel.new" "$dir/patches/$rel.bsdiff"
        mv "$dir/inst/program/$rel.new" "$dir/inst/program/$rel"
      else
        mkdir -p "$(dirname "$dir/inst/program/$rel")"
        cp -a "$dir/new/program/$rel" "$dir/inst/program/$rel"
      fi
    done < "$dir/changed"
    t1=$(now)
    bss+=("$(python3 -c "print($t1 - $t0)")")
  done

  local o c b
  o=$(median "${ours[@]}")
  c=$(median "${cps[@]}")
  b=$(median "${bss[@]}")
  local goal_mem=$(((block + 16 * 1048576) / 1024))
  printf '%-7s %6d %9.1f %8.3f %8.3f %7.2f %8.3f %7.2f %9.1f %9.1f %s\n' "$name" "$files" \
    "$(python3 -c "print($bytes / 1048576)")" "$o" "$c" "$(python3 -c "print($o / $c)")" "$b" \
    "$(python3 -c "print($o / $b)")" "$(python3 -c "print($peak / 1024)")" \
    "$(python3 -c "print($block / 1048576)")" \
    "$([ "$peak" -le "$goal_mem" ] && echo within || echo OVER)"
}

run_pair native @esbuild/linux-x64 0.25.0 0.25.1 bin/esbuild
run_pair text typescript 5.4.5 5.5.2 package.json
echo "goals: ours/cp <= 3.00 (cp -a + sync), ours/bs <= 1.00, peak <= largest block + 16 MiB"
[ "${CODER:-dcl}" = dcl ] || echo "       ${CODER}: ours/cp <= 2.00 on the text pair"
