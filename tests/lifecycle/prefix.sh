#!/usr/bin/env bash
# Wine prefixes of the life-cycle scenarios.
#
#   prefix.sh template <wine-run.sh> <template>
#       Copies the build's prepared prefix once per test run and lets it
#       settle: a first program runs in it, then its wineserver stops, which
#       writes the registry out to the prefix's *.reg files.
#   prefix.sh run <wine-run.sh> <template> <prefix> <desktop keeper.exe> <program.exe> [args...]
#       Clones the template into <prefix> (cp -a; the time it took is
#       printed), gives it a home folder of its own, starts its wineserver
#       and its desktop (detached, by tests/common/start-desktop.sh: the
#       desktop also brings up the display, whose volatile registry keys
#       Wine writes then, before the scenario's first snapshot), runs the
#       program in it, and removes it again.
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

case "$mode" in
  template)
    shared=$("$run" --prefix) || exit 1
    rm -rf "$template" "$template.home"
    mkdir -p "$template.home"
    cp -a "$shared" "$template" || exit 1
    own_home "$template" "$template.home"
    export QV_WINEPREFIX="$template" QV_WINEHOME="$template.home"
    "$run" --start || exit 1
    "$run" --stop
    echo "template prefix ready: $(du -sh "$template" | cut -f1)"
    ;;
  run)
    prefix=$1 keeper=$2; shift 2
    home="$prefix.home"
    cleanup() {
      QV_WINEPREFIX="$prefix" QV_WINEHOME="$home" "$run" --stop
      rm -rf "$prefix" "$home" "$prefix.desktop-ready"
    }
    rm -rf "$prefix" "$home"
    [ -d "$template" ] || { echo "no template prefix at $template (the lifecycle_template test makes it)"; exit 1; }
    start=$(date +%s%N)
    cp -a "$template" "$prefix" && cp -a "$template.home" "$home" || exit 1
    echo "prefix cloned in $(( ($(date +%s%N) - start) / 1000000 )) ms"
    own_home "$prefix" "$home"
    trap cleanup EXIT
    export QV_WINEPREFIX="$prefix" QV_WINEHOME="$home"
    "$run" --start
    sh "$(dirname "$0")/../common/start-desktop.sh" "$run" "$keeper" "$prefix.desktop-ready" || exit 1
    "$run" "$@"
    ;;
  *) echo "usage: prefix.sh template|run ..."; exit 2 ;;
esac
