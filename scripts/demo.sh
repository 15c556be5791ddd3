#!/usr/bin/env bash
# The demo: sets up the machine, builds, makes the sample product's two
# releases (examples/make_releases.sh), builds their installer with mkupgrade,
# installs the old release into a scratch folder, upgrades it with the
# installer (in its window when a display is available, else in silent mode),
# shows the result and the log, then runs the same
# installer again, which reverts the installation, and shows that the old
# release is back. Everything happens under one scratch folder (DEMO_DIR, or a
# new one under TMPDIR), which is kept for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

bash scripts/setup.sh
bash scripts/build.sh

work=${DEMO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/upravlo-demo.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
releases="$work/releases"
installer="$work/upravlo-5.00-to-5.01"
install="$work/install"
export TEMP="$work/temp" # the installer's temporary log
mkdir -p "$TEMP"

step() { printf '\n== %s\n' "$*"; }

# install_release RELEASE DIR [DATA]: the release's program/ and data/ copied
# into DIR, and RAVLO.INI pointed at DATA (default DIR/data), as the product's
# own setup would do.
install_release() {
  rm -rf "$2"
  mkdir -p "$2"
  cp -a "$1/program" "$1/data" "$2/"
  sed -i "s|^Directory=.*|Directory=${3:-$2/data}|" "$2/program/RAVLO.INI"
}

# same_tree EXPECTED ACTUAL: no difference apart from the log, the run lock and the backups.
same_tree() {
  diff -r -x UPGRADE.LOG -x UPGRADE.LCK -x '*.QVK' "$1" "$2"
}

# run_installer: the installer started in the program directory, where it finds
# RAVLO.EXE and RAVLO.INI; its exit code is printed (0: upgraded or reverted).
# With a display (and DEMO_SILENT unset) it runs in its window, unattended:
# Next on the welcome page, and it runs to its end and closes by itself.
run_installer() {
  local rc=0
  if [ -n "${DISPLAY:-}" ] && [ -z "${DEMO_SILENT:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "(in a window on $DISPLAY: press Next, and the installer runs to its end and closes by itself)"
    (cd "$install/program" && "$installer" /nouser) || rc=$?
  else
    (cd "$install/program" && "$installer" /silent) || rc=$?
  fi
  echo "exit code: $rc"
  return "$rc"
}

step "The sample product's two releases"
bash examples/make_releases.sh "$releases" >/dev/null
diff -rq "$releases/5.00" "$releases/5.01" | sed "s|$releases/||g" || true

step "Building the installer for 5.00 -> 5.01"
"$top/build/bin/mkupgrade" build --old "$releases/5.00" --new "$releases/5.01" -o "$installer"
ls -l "$installer"

step "Installing release 5.00 into $install"
install_release "$releases/5.00" "$install"
# What the installation must look like after each run, for comparison.
install_release "$releases/5.01" "$work/expected-5.01" "$install/data"
install_release "$releases/5.00" "$work/expected-5.00" "$install/data"
(cd "$install" && find . -type f | sort)

step "Upgrading with $installer"
run_installer
same_tree "$work/expected-5.01" "$install"
echo "The installation now is release 5.01:"
(cd "$install" && find . -type f | sort)

step "The log, $install/program/UPGRADE.LOG"
cat "$install/program/UPGRADE.LOG"

step "Reverting: the same installer, run again"
run_installer
same_tree "$work/expected-5.00" "$install"
echo "Release 5.00 is back: no difference from a fresh installation of 5.00 (apart from the log)."

step "The log after both runs ends with"
tail -n 25 "$install/program/UPGRADE.LOG"

echo
echo "demo: done; everything is in $work"
