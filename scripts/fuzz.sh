#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60)
# on a copy of its saved corpus, FUZZ_JOBS targets at a time (default 1). A
# crash input is saved to fuzz/corpus/<target>/ so that it replays as an
# ordinary test from then on; the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DUPRAVLO_FUZZ=ON -DUPRAVLO_SANITIZE=ON -DUPRAVLO_FLTK=OFF >/dev/null
targets=$(cd fuzz && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//')
[ -n "$targets" ] || { echo "fuzz: no targets"; exit 0; }
cmake --build build-fuzz --target $targets

# fuzz TARGET: one target's run; its log in build-fuzz/TARGET.log and its exit
# status (0: no failing input) in build-fuzz/TARGET.status.
fuzz() {
  local t=$1 work rc=0
  work=$(mktemp -d)
  mkdir -p "fuzz/corpus/$t"
  cp -r "fuzz/corpus/$t/." "$work/" 2>/dev/null || true
  ./build-fuzz/bin/"$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix="fuzz/corpus/$t/" "$work" >"build-fuzz/$t.log" 2>&1 || rc=$?
  rm -rf "$work"
  echo "$rc" >"build-fuzz/$t.status"
}

for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  rm -f "build-fuzz/$t.status"
  echo "fuzz: $t for ${seconds}s"
  fuzz "$t" &
done
wait

status=0
for t in $targets; do
  if [ "$(cat "build-fuzz/$t.status" 2>/dev/null)" != 0 ]; then
    echo "fuzz: $t found a failing input (saved under fuzz/corpus/$t/):"
    tail -n 40 "build-fuzz/$t.log"
    status=1
  else
    echo "fuzz: $t: $(grep -E '^(Done|#[0-9]+ +DONE)' "build-fuzz/$t.log" | tail -n 1 || true)"
  fi
done
exit $status
