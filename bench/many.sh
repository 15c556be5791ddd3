#!/usr/bin/env bash
# Many files: a synthetic release pair of FILES small files (default 50,000, in
# 300 folders; bench/many_files_pair.py: most changed by a few bytes, a
# twentieth removed and as many added) built into one installer, which then
# upgrades a copy of the old release and reverts it again, silent, as a user's
# run would (its own integrity check, lock, journal, pipeline, commit with its
# flushes, clean-up, log).
# With PACKAGE="NAME OLD NEW" the pair is a real one instead: the package's two
# releases from the npm registry (`npm pack`, cached as bench/engine.sh caches
# them) under program/pkg/, beside a RAVLO.EXE of each release; e.g.
# PACKAGE="@fortawesome/fontawesome-free 6.5.1 6.5.2" (2,134 files, nearly all
# changed: each carries the release's number).
# Prints: files differing, builder seconds and peak MiB (--jobs: the number of
# cores), installer upgrade seconds and peak MiB, `cp -a` of the new tree
# followed by `sync` in seconds, their ratio (goal: at most 3), and the revert,
# with the file system they ran on and its mount options.
# With SCRATCH_FS=1 (as root) the installation and the copy live on a fresh
# ext4 file system with the default mount options (a sparse 4 GiB image on a
# loop device that bypasses the page cache), so that a machine whose own file
# system is mounted with `discard` (every freed block trimmed at once, which
# makes each removal wait on the disk) can be measured as a desktop's would be.
# usage: bench/many.sh      FILES, JOBS, PACKAGE, BUILD_DIR (default build-bench),
#                           BENCH_CACHE (package cache), SCRATCH_FS, RUNS (rounds
#                           of upgrade, revert and copy on one installer; default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
files=${FILES:-50000}
jobs=${JOBS:-$(nproc)}
source bench/npm_fetch.sh
for tool in /usr/bin/time python3 ${PACKAGE:+npm}; do
  command -v "$tool" >/dev/null || { echo "many.sh: $tool is needed" >&2; exit 2; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPRAVLO_SANITIZE=OFF \
  -DUPRAVLO_FLTK=OFF -DUPRAVLO_TESTS=OFF >/dev/null
cmake --build "$build" --target mkupgrade upravlo >/dev/null
mkupgrade="$(pwd)/$build/bin/mkupgrade"
upravlo="$(pwd)/$build/bin/upravlo"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Where the installation and the copy go: $work, or a scratch file system.
place=$work
if [ "${SCRATCH_FS:-0}" = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "many.sh: SCRATCH_FS=1 needs root" >&2; exit 2; }
  truncate -s 4G "$work/scratch.img"
  mkfs.ext4 -q -F -i 8192 "$work/scratch.img"
  loopdev=$(losetup -f --show --direct-io=on "$work/scratch.img")
  place="$work/scratch"
  mkdir "$place"
  mount "$loopdev" "$place"
  trap 'umount "$place"; losetup -d "$loopdev"; rm -rf "$work"' EXIT
fi
old="$work/pair/old" new="$work/pair/new"
if [ -n "${PACKAGE:-}" ]; then
  read -r pkg pkg_old pkg_new <<< "$PACKAGE"
  mkdir -p "$old/program" "$new/program"
  cp -a "$(fetch "$pkg" "$pkg_old")" "$old/program/pkg"
  cp -a "$(fetch "$pkg" "$pkg_new")" "$new/program/pkg"
  echo "Ravlo $pkg_old" > "$old/program/RAVLO.EXE"
  echo "Ravlo $pkg_new" > "$new/program/RAVLO.EXE"
  files=$(find "$old/program" -type f | wc -l)
else
  python3 bench/many_files_pair.py "$work/pair" "$files"
fi

now() { date +%s.%N; }
secs() { python3 -c "print(f'{$2 - $1:.2f}')"; }
mib() { python3 -c "print(f'{$1 / 1024:.1f}')"; }

# The builder.
/usr/bin/time -f '%e %M' -o "$work/build.time" \
  "$mkupgrade" build --old "$old" --new "$new" -o "$work/setup" --jobs "$jobs" --quiet
read -r build_s build_kib < "$work/build.time"
differing=$("$mkupgrade" inspect "$work/setup" | awk '/files:/ { print $2; exit }' || true)

# run DIR: the installer, silent, in DIR/program; its seconds and peak KiB.
run() {
  local t0 t1
  sync
  t0=$(now)
  (cd "$1/program" && /usr/bin/time -f '%M' -o "$work/run.time" "$work/setup" /silent >/dev/null)
  t1=$(now)
  echo "$(secs "$t0" "$t1") $(cat "$work/run.time")"
}

# The installation: the old release, its RAVLO.INI naming a data directory.
inst="$place/inst"
cp -a "$old" "$inst"
mkdir -p "$inst/data"
printf '[Ravlo]\nDirectory=%s\n' "$inst/data" > "$inst/program/RAVLO.INI"

# One round: the upgrade, the revert (both checked), then cp -a of the new
# tree and sync; the times of a round go to rounds[], the peaks are the last.
rounds=()
for ((round = 1; round <= ${RUNS:-1}; round++)); do
  read -r up_s up_kib <<< "$(run "$inst")"
  diff -r -q "$inst/program" "$new/program" -x '*.QVK' -x 'UPGRADE.*' -x RAVLO.INI >/dev/null ||
    { echo "many.sh: the upgrade did not give the new release" >&2; exit 1; }
  read -r down_s down_kib <<< "$(run "$inst")"
  diff -r -q "$inst/program" "$old/program" -x '*.QVK' -x 'UPGRADE.*' -x RAVLO.INI >/dev/null ||
    { echo "many.sh: the revert did not give the old release" >&2; exit 1; }
  rm -rf "$place/copy"
  sync
  t0=$(now)
  cp -a "$new" "$place/copy"
  sync
  t1=$(now)
  rounds+=("$up_s $down_s $(secs "$t0" "$t1")")
done

new_mib=$(du -sm "$new" | cut -f1)
if [ -n "${PACKAGE:-}" ]; then
  printf '%-22s %s\n' "files in the pair" "$PACKAGE: $files old, $(find "$new/program" -type f | wc -l) new, $new_mib MiB new"
else
  printf '%-22s %s\n' "files in the pair" "$files (+ $((files / 20)) added), $new_mib MiB new"
fi
printf '%-22s %s\n' "file system" "$(findmnt -n -o FSTYPE,OPTIONS -T "$place" | tr -s ' ' ' ')"
printf '%-22s %s\n' "installer carries" "${differing:-?} files, $(($(stat -c %s "$work/setup") / 1048576)) MiB"
printf '%-22s %s s, peak %s MiB (--jobs %s)\n' "builder" "$build_s" "$(mib "$build_kib")" "$jobs"
printf '%-22s peak %s MiB, revert peak %s MiB\n' "installer" "$(mib "$up_kib")" "$(mib "$down_kib")"
for r in "${rounds[@]}"; do
  read -r up_s down_s cp_s <<< "$r"
  printf '%-22s upgrade %s s, revert %s s, cp -a + sync %s s, upgrade / cp %s (goal: at most 3)\n' \
    "round" "$up_s" "$down_s" "$cp_s" "$(python3 -c "print(f'{$up_s / $cp_s:.2f}')")"
done
