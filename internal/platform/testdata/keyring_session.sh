#!/bin/sh
# Runs a test program inside a private D-Bus session bus and a throwaway home, so that nothing
# reaches the user's own session or keyring:
#   keyring     gnome-keyring provides the Secret Service, with a login keyring made and unlocked
#   no-keyring  gnome-keyring is started by the bus on demand but has no login keyring (headless)
#   no-service  the bus cannot start any Secret Service
# Usage: keyring_session.sh MODE PROGRAM [ARGS...]; the exit status is the program's.
set -eu
mode=$1
shift

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmar-keyring-XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
HOME="$tmp/home"
XDG_DATA_HOME="$tmp/data"
XDG_CONFIG_HOME="$tmp/config"
XDG_CACHE_HOME="$tmp/cache"
XDG_RUNTIME_DIR="$tmp/runtime"
VELMAR_KEYRING_TEST_MODE="$mode"
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR VELMAR_KEYRING_TEST_MODE
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK || true

status=0
case "$mode" in
  keyring)
    dbus-run-session -- sh -c '
      eval "$(printf %s velmar-test-password | gnome-keyring-daemon --unlock --components=secrets)"
      export GNOME_KEYRING_CONTROL
      "$@"' sh "$@" || status=$?
    ;;
  no-keyring)
    dbus-run-session -- "$@" || status=$?
    ;;
  no-service)
    cat >"$tmp/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-run-session --config-file="$tmp/bus.conf" -- "$@" || status=$?
    ;;
  *)
    echo "unknown mode: $mode" >&2
    status=2
    ;;
esac
exit "$status"
