# Sourced by the bench scripts that take release pairs from the npm registry.
# cache: where packages are kept (BENCH_CACHE, default ~/.cache/upravlo-bench).
cache=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/upravlo-bench}

# fetch PACKAGE VERSION: unpacks the package (`npm pack`) into
# $cache/PACKAGE@VERSION/package once, and prints that folder.
fetch() {
  local dir="$cache/${1//\//_}@$2"
  if [ ! -d "$dir/package" ]; then
    mkdir -p "$dir"
    (cd "$dir" && npm pack --silent "$1@$2" >/dev/null && tar xzf ./*.tgz && rm -f ./*.tgz)
  fi
  echo "$dir/package"
}
