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
# followed by `sync` in seconds, their ratio (goal: at most 3), and the revert.
# usage: bench/many.sh      FILES, JOBS, PACKAGE, BUILD_DIR (default build-bench),
#                           BENCH_CACHE (package cache)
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
cp -a "$old" "$work/inst"
mkdir -p "$work/inst/data"
printf '[Ravlo]\nDirectory=%s\n' "$work/inst/data" > "$work/inst/program/RAVLO.INI"
read -r up_s up_kib <<< "$(run "$work/inst")"
diff -r -q "$work/inst/program" "$new/program" -x '*.QVK' -x 'UPGRADE.*' -x RAVLO.INI >/dev/null ||
  { echo "many.sh: the upgrade did not give the new release" >&2; exit 1; }
read -r down_s down_kib <<< "$(run "$work/inst")"
diff -r -q "$work/inst/program" "$old/program" -x '*.QVK' -x 'UPGRADE.*' -x RAVLO.INI >/dev/null ||
  { echo "many.sh: the revert did not give the old release" >&2; exit 1; }

# cp -a of the new tree, then sync.
sync
t0=$(now)
cp -a "$new" "$work/copy"
sync
t1=$(now)
cp_s=$(secs "$t0" "$t1")

new_mib=$(du -sm "$new" | cut -f1)
if [ -n "${PACKAGE:-}" ]; then
  printf '%-22s %s\n' "files in the pair" "$PACKAGE: $files old, $(find "$new/program" -type f | wc -l) new, $new_mib MiB new"
else
  printf '%-22s %s\n' "files in the pair" "$files (+ $((files / 20)) added), $new_mib MiB new"
fi
printf '%-22s %s\n' "installer carries" "${differing:-?} files, $(($(stat -c %s "$work/setup") / 1048576)) MiB"
printf '%-22s %s s, peak %s MiB (--jobs %s)\n' "builder" "$build_s" "$(mib "$build_kib")" "$jobs"
printf '%-22s %s s, peak %s MiB\n' "installer upgrade" "$up_s" "$(mib "$up_kib")"
printf '%-22s %s s, peak %s MiB\n' "installer revert" "$down_s" "$(mib "$down_kib")"
printf '%-22s %s s\n' "cp -a + sync" "$cp_s"
printf '%-22s %s (goal: at most 3)\n' "upgrade / cp" "$(python3 -c "print(f'{$up_s / $cp_s:.2f}')")"
