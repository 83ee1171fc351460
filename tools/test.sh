#!/usr/bin/env bash
# Builds everything and runs every test under Wine, headless under Xvfb.
#
# The program that ships is the i686 build. Its tests run in a 32-bit Wine
# prefix where the machine can run 32-bit Wine; where it cannot (a kernel
# without 32-bit user code), the same sources are built for x86_64 and the
# tests run under 64-bit Wine, and the i686 setup.exe is still checked
# (PE32, GUI, imports, manifest, version resource) without running it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_root=${QV_BUILD_ROOT:-$root/build}
bash "$root/tools/build.sh" runnable | tee "$build_root.log"
arch=$(tail -n 1 "$build_root.log")

status=0
if [ "$arch" != i686 ]; then
  (cd "$build_root/i686" && ctest --output-on-failure -L static) || status=1
fi
cd "$build_root/$arch"
# One X server for the whole run: a wineserver started without a display
# cannot show windows later, so every Wine process of the run shares it.
log="$build_root/$arch/ctest.log"
rc=0
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@" 2>&1 | tee "$log" || rc=1
if [ "$rc" -ne 0 ]; then
  # A Wine process that dies of a Linux signal (ctest: "***Exception: SegFault")
  # is Wine crashing, not a test's finding: seen now and then at a program's
  # very start. When that is every failure of the run, those tests run once
  # more, and the run says so; any other failure stands as it is.
  failed=$(grep -E '^[[:space:]]+[0-9]+ - .* \(' "$log" || true)
  if [ -n "$failed" ] && ! grep -vq '(SEGFAULT)' <<<"$failed"; then
    echo "Wine crashed in: $(tr -s ' \n' ' ' <<<"$failed"); running those tests once more." >&2
    rc=0
    xvfb-run -a -s "-screen 0 1024x768x24" \
      ctest --output-on-failure --timeout 600 --rerun-failed || rc=1
  fi
fi
[ "$rc" -eq 0 ] || status=1
exit $status
