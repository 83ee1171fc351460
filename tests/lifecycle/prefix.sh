#!/usr/bin/env bash
# Wine prefixes of the life-cycle scenarios.
#
#   prefix.sh template <wine-run.sh> <template>
#       Makes a fresh prefix of its own once per test run (wine-run.sh
#       --start boots it with wineboot and the build's settings) and lets it
#       settle: its wineserver stops, which writes the registry out to the
#       prefix's *.reg files. Never a copy of the build's shared prefix,
#       which the other tests of the same run install into while they run.
#   prefix.sh run <wine-run.sh> <template> <prefix> <desktop keeper.exe> <program.exe> [args...]
#       Clones the template into <prefix> (cp -a; the time it took is
#       printed), gives it a home folder of its own, starts its wineserver
#       and its desktop (detached, by tests/common/start-desktop.sh: the
#       desktop also brings up the display, whose volatile registry keys
#       Wine writes then, before the scenario's first snapshot), runs the
#       program in it, and removes it again. Exit code 77: skipped, the
#       template could not be made here (its reason is printed).
#   QV_WINEARCH=win64 (both modes): a 64-bit prefix, for the 32-bit programs
#       run in it as most users run them.
#   QV_SMALL_DRIVE=<letter>:<size> (run): the scenario gets a small drive of
#       its own, for the faults of a full disk: a tmpfs of <size> (mount's
#       size= option, e.g. 16m) behind the Wine drive letter <letter>:, the
#       link in the prefix's dosdevices. The whole scenario, wineserver
#       included, runs in a mount namespace of its own (unshare; a user
#       namespace too where this is not root), so that nothing outside sees
#       the mount and it goes with the scenario's last process. Where no
#       namespace can be made or no tmpfs mounted, the scenario is skipped
#       with the reason (exit code 77).
set -u
mode=$1 run=$2 template=$3; shift 3

own_home() {  # <prefix> <home>: the user's Desktop, Documents... point into <home>
  local link
  for link in "$1"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm "$link"
      mkdir -p "$2/$(basename "$link")"
      ln -s "$2/$(basename "$link")" "$link"
    fi
  done
}

# The exit code that tells ctest a scenario was skipped.
skipped=77

case "$mode" in
  template)
    rm -rf "$template" "$template.home" "$template.lock" "$template.skipped"
    # A 64-bit prefix needs Wine's 64-bit loader: where it cannot run, the
    # scenarios of that prefix are skipped with the reason.
    if [ "${QV_WINEARCH:-}" = win64 ] && ! /usr/lib/wine/wine64 --version >/dev/null 2>&1; then
      echo "no 64-bit prefix: this machine's Wine has no runnable 64-bit loader (/usr/lib/wine/wine64, the wine64 package)" |
        tee "$template.skipped"
      exit 0
    fi
    mkdir -p "$template.home"
    start=$(date +%s%N)
    export QV_WINEPREFIX="$template" QV_WINEHOME="$template.home"
    "$run" --start || exit 1
    "$run" --stop
    [ -f "$template/.qv-ready" ] || { echo "wineboot did not make the template prefix"; exit 1; }
    own_home "$template" "$template.home"
    echo "template prefix made in $(( ($(date +%s%N) - start) / 1000000 )) ms: $(du -sh "$template" | cut -f1)"
    ;;
  run)
    prefix=$1 keeper=$2; shift 2
    home="$prefix.home"
    drive="$prefix.drive"
    cleanup() {
      QV_WINEPREFIX="$prefix" QV_WINEHOME="$home" "$run" --stop
      if mountpoint -q "$drive"; then umount "$drive"; fi
      rm -rf "$prefix" "$home" "$prefix.desktop-ready" "$drive"
    }
    rm -rf "$prefix" "$home"
    if [ -f "$template.skipped" ]; then
      echo "skipped: $(cat "$template.skipped")"
      exit $skipped
    fi
    if [ -n "${QV_SMALL_DRIVE:-}" ] && [ -z "${QV_SMALL_DRIVE_NAMESPACE:-}" ]; then
      if [ "$(id -u)" = 0 ]; then
        namespace=(unshare --mount --propagation private)
      else
        namespace=(unshare --user --map-root-user --mount --propagation private)
      fi
      if ! refused=$("${namespace[@]}" true 2>&1); then
        echo "skipped: no small drive: this machine refuses a mount namespace ($refused)"
        exit $skipped
      fi
      QV_SMALL_DRIVE_NAMESPACE=1 exec "${namespace[@]}" bash "$0" "$mode" "$run" "$template" "$prefix" "$keeper" "$@"
    fi
    [ -d "$template" ] || { echo "no template prefix at $template (the lifecycle_template test makes it)"; exit 1; }
    start=$(date +%s%N)
    cp -a "$template" "$prefix" && cp -a "$template.home" "$home" || exit 1
    echo "prefix cloned in $(( ($(date +%s%N) - start) / 1000000 )) ms"
    own_home "$prefix" "$home"
    trap cleanup EXIT
    if [ -n "${QV_SMALL_DRIVE:-}" ]; then
      letter=${QV_SMALL_DRIVE%%:*} size=${QV_SMALL_DRIVE#*:}
      mkdir -p "$drive"
      if ! refused=$(mount -t tmpfs -o "size=$size" tmpfs "$drive" 2>&1); then
        echo "skipped: no small drive: mounting a tmpfs is refused here ($refused)"
        exit $skipped
      fi
      ln -s "$drive" "$prefix/dosdevices/$letter:"
      echo "drive $letter: is a tmpfs of $size at $drive"
    fi
    export QV_WINEPREFIX="$prefix" QV_WINEHOME="$home"
    "$run" --start
    sh "$(dirname "$0")/../common/start-desktop.sh" "$run" "$keeper" "$prefix.desktop-ready" || exit 1
    "$run" "$@"
    ;;
  *) echo "usage: prefix.sh template|run ..."; exit 2 ;;
esac
