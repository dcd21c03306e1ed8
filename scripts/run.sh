#!/usr/bin/env bash
# Installs what is missing, builds Velmar and starts it in the foreground, and prints the page's
# address once it serves. Where there is a display (DISPLAY or WAYLAND_DISPLAY set) it is the desktop
# program, whose window shows the page; elsewhere the headless program, which only serves it.
#   scripts/run.sh [--desktop | --headless]    the option picks the mode whatever the display
# Ctrl-C or SIGTERM ends it with exit code 0, as does closing the window. The environment variables
# VELMAR_HOST, VELMAR_PORT, VELMAR_STATE_PATH, ... are passed through.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=""
case "${1:-}" in
  --desktop) mode=desktop ;;
  --headless) mode=headless ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--desktop | --headless]" >&2; exit 2 ;;
esac
if [ -z "$mode" ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then mode=desktop; else mode=headless; fi
fi
desktop=OFF
[ "$mode" = desktop ] && desktop=ON

"$root/scripts/install-deps.sh"

# One build folder for both modes: the mode changes only how the program's entry is compiled and
# whether the window is linked in, so a switch rebuilds just that. It is configured only when it is
# new or the mode changed; ninja configures it again by itself when a CMakeLists.txt changes.
dir="$root/build/release"
if ! grep -qx "VELMAR_DESKTOP:BOOL=$desktop" "$dir/CMakeCache.txt" 2>/dev/null; then
  "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DVELMAR_BENCH=OFF -DVELMAR_DESKTOP="$desktop" -- velmar
else
  ninja -C "$dir" ${VELMAR_JOBS:+-j "$VELMAR_JOBS"} velmar
fi

# The page's address, as the program derives it from where it listens (a blank value counts as
# unset; the unspecified addresses are reached through the loopback address).
host=$(echo "${VELMAR_HOST:-}" | tr -d '[:blank:][]')
port=$(echo "${VELMAR_PORT:-}" | tr -d '[:blank:]')
case "$host" in "" | 0.0.0.0 | ::) host=127.0.0.1 ;; esac
[ -n "$port" ] || port=8765
case "$host" in *:*) url="http://[$host]:$port/" ;; *) url="http://$host:$port/" ;; esac

"$dir/cmd/velmar/velmar" &
pid=$!
# A script's background program ignores Ctrl-C, so the signals that end the script are handed on.
trap 'kill -TERM "$pid" 2>/dev/null || true' INT TERM HUP

until curl -fsS --noproxy "*" --max-time 1 -o /dev/null "${url}health" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "Velmar ($mode) serves the page at $url"
fi

# wait returns early when a signal is trapped; the program's own exit code is the script's.
status=0
while kill -0 "$pid" 2>/dev/null; do
  status=0
  wait "$pid" || status=$?
done
exit "$status"
