#!/bin/sh
# start-desktop.sh <wine-run.sh> <desktop keeper .exe> <ready file>
# Starts the desktop keeper detached from the caller's pipes and waits until
# it has brought the desktop up.
set -u
run=$1 keeper=$2 ready=$3
rm -f "$ready"
setsid "$run" "$keeper" "Z:$ready" </dev/null >/dev/null 2>&1 &
for _ in $(seq 600); do
  [ -f "$ready" ] && exit 0
  sleep 0.05
done
echo "the desktop did not come up" >&2
exit 1
