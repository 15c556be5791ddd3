#!/usr/bin/env bash
# Crash benchmark: the installer killed (SIGKILL) at the Nth call of each
# file-system system call of a real-size upgrade and revert, and at random
# instants (kill -9 after a random delay), then run once more; afterwards the
# installation must be exactly one release with nothing of either release lost.
#
# The release pair: the sample product (examples/make_releases.sh: program and
# data directories, data subfolders, changed, added, removed and whole files)
# with a package's two releases from the npm registry in its program directory,
# under pkg/: by default @fortawesome/fontawesome-free 6.5.1 -> 6.5.2 (2,126
# and 2,134 files, 24 MB; every file but a few changed: each carries the
# release's number), or PACKAGE="typescript 5.4.5 5.5.2". The kills come from outside the
# program: `strace -f -e inject=SYSCALL:signal=KILL:when=N` ends the process on
# entry to the Nth call of SYSCALL, before the call takes effect.
#
# Each row: direction, syscall, the calls one clean run makes, crash points
# tried, runs that did not end as one release (or whose next run did not exit
# 0), and files lost (old content of a whole or removed file found in no backup
# once the new release is in place, or a file whose content is in neither
# release). Goal: 0 and 0 everywhere.
#
# usage: bench/crash.sh
# PACKAGE: "NAME OLD NEW" (default above);
# POINTS: crash points per syscall (default 30: every N when a run makes at
# most that many calls, else POINTS values of N spread evenly from 1 to the
# last call); RANDOM_KILLS: random kill -9 runs per direction (default 24);
# BUILD_DIR (default build-bench); BENCH_CACHE (package cache, as engine.sh);
# SYSCALLS and DIRS: the syscalls and directions to try (default all); KEEP: a
# folder where each failing case is kept (default bench/results/crash-cases):
# the installation (with its UPGRADE.LOG) and TEMP (with the killed run's log)
# as the kill left them, the installation as the next run left it, both runs'
# output and what was killed.
# A run that finds Ravlo running (exit code 4) is made again: see run_setup.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${BUILD_DIR:-build-bench}
source bench/npm_fetch.sh
points=${POINTS:-30}
read -r pkg pkg_old pkg_new <<< "${PACKAGE:-@fortawesome/fontawesome-free 6.5.1 6.5.2}"
random_kills=${RANDOM_KILLS:-24}
keep=${KEEP:-bench/results/crash-cases}
mkdir -p "$keep" && keep=$(cd "$keep" && pwd)
for tool in npm strace python3 cmp; do
  command -v "$tool" >/dev/null || { echo "crash.sh: $tool is needed (scripts/setup.sh)" >&2; exit 2; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPRAVLO_SANITIZE=OFF \
  -DUPRAVLO_FLTK=OFF -DUPRAVLO_TESTS=OFF >/dev/null
cmake --build "$build" --target mkupgrade upravlo >/dev/null

mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The two releases.
bash examples/make_releases.sh "$work/rel" >/dev/null
cp -a "$(fetch "$pkg" "$pkg_old")" "$work/rel/5.00/program/pkg"
cp -a "$(fetch "$pkg" "$pkg_new")" "$work/rel/5.01/program/pkg"
"$top/$build/bin/mkupgrade" build --old "$work/rel/5.00" --new "$work/rel/5.01" \
  -o "$work/setup" --old-label 5.00 --new-label 5.01 --quiet
files=$(python3 - "$work/rel/5.00" "$work/rel/5.01" <<'EOF'
import os, sys, filecmp
def tree(r):
    return {os.path.relpath(os.path.join(d, f), r) for d, _, fs in os.walk(r) for f in fs}
a, b = tree(sys.argv[1]), tree(sys.argv[2])
print(len([p for p in a | b if p not in a or p not in b or
           not filecmp.cmp(os.path.join(sys.argv[1], p), os.path.join(sys.argv[2], p), False)]))
EOF
)

inst="$work/inst"
install_release() { # RELEASE DEST
  rm -rf "$2"
  mkdir -p "$2"
  cp -a "$1/program" "$1/data" "$2/"
  printf '[Ravlo]\nDirectory=%s/data\nLanguage=EN\n' "$inst" > "$2/program/RAVLO.INI"
}

# run_setup OUT [KILLER...]: one run of the installer on the installation
# (output to OUT); its exit code. A run that finds Ravlo running (exit code 4:
# a process with a RAVLOX module anywhere on the machine, such as one of the
# test suite's, whose run ends before it touches anything) is made again after
# a pause, and counted in $work/repeats.
run_setup() {
  local out=$1 code
  shift
  for attempt in $(seq 60); do
    code=0
    (cd "$inst/program" && TEMP="$work/temp" "$@" "$work/setup" /nochecksum silent \
       >"$out" 2>&1) 2>/dev/null || code=$?
    [ "$code" -eq 4 ] || break
    echo >> "$work/repeats"
    sleep 1
  done
  return "$code"
}

# The starting installations: 5.00, and 5.01 as a whole upgrade leaves it.
install_release "$work/rel/5.00" "$work/start-upgrade"
install_release "$work/rel/5.00" "$inst"
run_setup /dev/null
rm -f "$inst/program/UPGRADE.LOG" "$inst/program/UPGRADE.LCK"
rm -rf "$work/start-revert" && cp -a "$inst" "$work/start-revert"
mkdir -p "$work/temp"

# Judges the installation after a crash and one more run: prints
# "ONE|NOT LOST" (ONE: 1 when exactly one release; LOST: files lost).
judge() {
  python3 - "$inst" "$work/rel/5.00" "$work/rel/5.01" <<'EOF'
import os, sys
inst, old, new = sys.argv[1:]
def engine(n):
    return n.endswith('.QVK') or n in ('UPGRADE.LOG', 'UPGRADE.LCK', 'UPGRADE.JNL', 'UPGRADE.JN~') \
        or (n.endswith('.TMP') and n[:5] in ('UPTMP', 'UPXFR', 'UPOLD'))
def tree(r, skip_engine=True):
    out = {}
    for d, _, fs in os.walk(r):
        for f in fs:
            if skip_engine and engine(f):
                continue
            p = os.path.relpath(os.path.join(d, f), r)
            if p == os.path.join('program', 'RAVLO.INI'):
                continue
            with open(os.path.join(d, f), 'rb') as fh:
                out[p] = fh.read()
    return out
have, o, n = tree(inst), tree(old), tree(new)
leftovers = [f for d, _, fs in os.walk(inst) for f in fs
             if engine(f) and not f.endswith('.QVK') and f not in ('UPGRADE.LOG', 'UPGRADE.LCK')]
one = (have == o or have == n) and not leftovers
backups = {}
for d, _, fs in os.walk(inst):
    for f in fs:
        if f.endswith('.QVK'):
            with open(os.path.join(d, f), 'rb') as fh:
                backups.setdefault(os.path.relpath(d, inst), set()).add(fh.read())
lost = 0
if have == n:
    # the old content of a removed file lives on only in its backup
    for p, c in o.items():
        if p not in n and c not in backups.get(os.path.dirname(p), set()):
            lost += 1
elif have != o:
    # a file whose content is in neither release, or a removed one gone
    for p in set(have) | set(o) | set(n):
        c = have.get(p)
        if c is not None and c != o.get(p) and c != n.get(p):
            lost += 1
        elif c is None and p in o and p not in n and \
                o[p] not in backups.get(os.path.dirname(p), set()):
            lost += 1
print(f"{1 if one else 0} {lost}")
EOF
}

# trial START KILLER...: restores START, runs the installer under KILLER (a
# command prefix), then once more; prints "KILLED ONE LOST EXIT" where KILLED
# is 1 when the first run was killed.
trial() {
  local start=$1
  shift
  rm -rf "$inst" "$work/temp" && cp -a "$start" "$inst" && mkdir -p "$work/temp"
  local code=0
  run_setup "$work/first.out" "$@" || code=$?
  local killed=0
  [ "$code" -eq 137 ] && killed=1
  rm -rf "$work/killed" "$work/killed-temp"
  cp -a "$inst" "$work/killed" && cp -a "$work/temp" "$work/killed-temp"
  local again=0
  run_setup "$work/next.out" || again=$?
  local verdict
  verdict=$(judge)
  if [ "$killed" -eq 1 ] && { [ "${verdict%% *}" -ne 1 ] || [ "$again" -ne 0 ]; }; then
    # Kept for a look: the installation as the kill and the next run left it.
    local c="$keep/case-$(date +%s%N)"
    rm -rf "$c" && mkdir -p "$c"
    cp -a "$work/killed" "$c/killed" && cp -a "$inst" "$c/after"
    cp -a "$work/killed-temp" "$c/killed-temp"
    cp "$work/first.out" "$work/next.out" "$c/"
    printf '%s\nverdict %s, next run exit %s\n' "$*" "$verdict" "$again" > "$c/what"
    echo "crash.sh: kept a failing case in $c" >&2
  fi
  echo "$killed $verdict $again"
}

# tally KILLED ONE LOST EXIT (what trial prints): counts a trial whose first run
# was killed in tried, bad (not one release, or the next run failed) and lost.
tally() {
  [ "$1" -eq 1 ] || return 0
  tried=$((tried + 1))
  { [ "$2" -eq 1 ] && [ "$4" -eq 0 ]; } || bad=$((bad + 1))
  lost=$((lost + $3))
}

# report WHAT CALLS: one row for the trials tallied, added to the totals.
report() {
  printf '%-8s %-10s %7s %7d %9d %6d\n' "$dir" "$1" "$2" "$tried" "$bad" "$lost"
  total_points=$((total_points + tried)) total_bad=$((total_bad + bad))
  total_lost=$((total_lost + lost))
}

total_points=0 total_bad=0 total_lost=0
printf '%-8s %-10s %7s %7s %9s %6s\n' run syscall calls points not-one lost
syscalls=(openat write rename renameat2 unlink link mkdir chmod utimensat fsync fdatasync syncfs)
all_syscalls=("${syscalls[@]}")
[ -n "${SYSCALLS:-}" ] && read -r -a syscalls <<< "$SYSCALLS"
for dir in ${DIRS:-upgrade revert}; do
  start="$work/start-$dir"
  # Calls of each syscall in one clean run.
  rm -rf "$inst" "$work/temp" && cp -a "$start" "$inst" && mkdir -p "$work/temp"
  run_setup /dev/null strace -f -c -o "$work/counts" \
    -e trace="$(IFS=,; echo "${all_syscalls[*]}")"
  for sc in "${syscalls[@]}"; do
    calls=$(awk -v s="$sc" '$NF == s { print $4 }' "$work/counts" | head -1)
    calls=${calls:-0}
    [ "$calls" -gt 0 ] || { printf '%-8s %-10s %7d %7d %9d %6d\n' "$dir" "$sc" 0 0 0 0; continue; }
    ns=$(python3 -c "
c, p = $calls, $points
print(' '.join(map(str, range(1, c + 1))) if c <= p else
      ' '.join(str(1 + round(i * (c - 1) / max(p - 1, 1))) for i in range(p)))")
    tried=0 bad=0 lost=0
    for n in $ns; do
      tally $(trial "$start" strace -f -o /dev/null -e inject="$sc":signal=KILL:when="$n")
    done
    report "$sc" "$calls"
  done

  # Random kill -9 within the time of a clean run.
  rm -rf "$inst" "$work/temp" && cp -a "$start" "$inst" && mkdir -p "$work/temp"
  t0=$(date +%s.%N)
  run_setup /dev/null
  t1=$(date +%s.%N)
  span=$(python3 -c "print($t1 - $t0)")
  tried=0 bad=0 lost=0
  for r in $(seq "$random_kills"); do
    delay=$(python3 -c "import random; print(round(random.uniform(0, $span), 4))")
    tally $(trial "$start" bash -c 'sleep '"$delay"' & sleeper=$!
      "$@" & pid=$!; wait $sleeper; kill -9 $pid 2>/dev/null; wait $pid' --)
  done
  report "kill -9" "$random_kills"
done
echo "pair: sample product + $pkg $pkg_old -> $pkg_new, $files files differ"
echo "crash points tried: $total_points; runs not ending as one release: $total_bad; files lost: $total_lost"
echo "goal: 0 and 0"
if [ -s "$work/repeats" ]; then
  echo "runs made again because Ravlo ran elsewhere on the machine (exit code 4): $(wc -l < "$work/repeats")"
fi
