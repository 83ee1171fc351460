#!/usr/bin/env bash
# Runs bench/wizard_bench.exe in a Wine prefix of its own (a copy of the
# build's prepared prefix, removed afterwards), under Xvfb when there is no
# display, so that the installations it makes touch no other prefix.
#
#   bash bench/run_wizard_bench.sh [i686|x86_64] [wizard_bench arguments]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
arch=i686
case "${1:-}" in i686|x86_64) arch=$1; shift ;; esac
build="$root/build/$arch"
[ -x "$build/wine-run.sh" ] || { echo "build $arch first: bash tools/build.sh $arch"; exit 1; }
prefix="$build/bench/wizard-bench-prefix"
# The programs measured are copies, so that the build can go on meanwhile.
staged="$build/bench/wizard-bench-programs"
rm -rf "$staged"
mkdir -p "$staged/bench"
cp "$build/setup.exe" "$staged/"
cp "$build/bench/wizard_bench.exe" "$build/bench/bare_dialog.exe" "$build/bench/bare_dialog_manifest.exe" "$staged/bench/"
trap 'rm -rf "$staged"' EXIT
run=(bash "$root/tests/engine/own_prefix.sh" "$build/wine-run.sh" "$prefix" "$staged/bench/wizard_bench.exe" "$@")
if [ -n "${DISPLAY:-}" ]; then
  "${run[@]}"
else
  xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}"
fi
