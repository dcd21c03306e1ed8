#!/usr/bin/env bash
# Installs what building and testing Velmar needs on Debian 12, the npm packages of the web UI and
# of the browser tests. Idempotent: when everything is already present it prints nothing and asks no
# registry.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git lld
  libboost-dev libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libsqlite3-dev sqlite3
  libhowardhinnant-date-dev tzdata libssl-dev uuid-dev libre2-dev libicu-dev libsecret-1-dev libglib2.0-dev
  zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  # plugin packages: reading them (libzip), and the tests' zip program that builds them
  libzip-dev zip
  # online attachments: decoding and re-encoding images for a model, and the tests' image fixtures
  libstb-dev libwebp-dev libturbojpeg0-dev imagemagick
  # the web UI's build (vite, typescript) and its unit tests (vitest)
  nodejs
  # peers that tests run against
  dbus gnome-keyring libsecret-tools tinyproxy curl chromium
  # a Chinese font, so that chromium draws the UI's text
  fonts-wqy-microhei
  # the folder picker's dialog, on a virtual display, closed by sending keys
  zenity xvfb xdotool
  # the clipboard's file list, read on the same virtual display
  xclip
  # the desktop build's window (GTK 3, WebKitGTK 4.1) and its tests: a window manager on the
  # virtual display, and the X clients that read a window's size and hints
  libgtk-3-dev libwebkit2gtk-4.1-dev openbox x11-utils
  # the screen capture's monitors (xrandr), and the tests' second monitor on the virtual display
  x11-xserver-utils
  # a compositor, so the pet window's transparent (RGBA) visual composites over what lies below
  xcompmgr
  # what the shell and grep tools run: the sandbox of "default" mode, and ripgrep
  bubblewrap ripgrep
  # a clock set to another time for the program under test (the reminders missed while stopped)
  faketime
  # the cloud node's pairing QR code: drawn with libqrencode into a PNG, read back by zbarimg
  libqrencode-dev libpng-dev zbar-tools
  # the spoken WAV that chromium's fake microphone plays to the pet's voice input
  sox
  # OTLP export: the messages sent to a collector, generated from our own .proto
  libprotobuf-dev protobuf-compiler
  # the audio devices and speech playback: the sound server's client library, and as peers of the
  # tests a private PulseAudio server with null devices, pactl and parec, and ffmpeg
  libpulse-dev pulseaudio pulseaudio-utils ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Debian's nodejs leaves npm to a package of its own; other builds of nodejs bring npm along.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages from their lock files, when node_modules is missing or older than the lock: the web
# UI's (the build runs the same check), and the node peers of the end-to-end tests: playwright-core,
# which drives the chromium above and downloads no browser, the eventsource client, and the MCP
# reference server the MCP client is tested against, and croner, which the reminders' cron next times
# are compared with.
for dir in "$root/web" "$root/tests/e2e/browser" "$root/tests/peers/mcp" "$root/tests/peers/cron"; do
  if [ ! -f "$dir/node_modules/.package-lock.json" ] ||
     [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "installing: npm packages of ${dir#"$root"/}"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
done
