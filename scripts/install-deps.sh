#!/usr/bin/env bash
# Installs what building and testing Velmar needs on Debian 12, and the npm packages of the browser
# tests. Idempotent: when everything is already present it prints nothing and asks no registry.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git
  libboost-dev libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libsqlite3-dev sqlite3
  libhowardhinnant-date-dev tzdata libssl-dev uuid-dev libre2-dev libsecret-1-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # peers that tests run against
  dbus gnome-keyring libsecret-tools tinyproxy curl chromium
  # what the shell and grep tools run: the sandbox of "default" mode, and ripgrep
  bubblewrap ripgrep
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# playwright-core for the browser tests; it drives the chromium above and downloads no browser.
browser="$root/tests/e2e/browser"
if [ ! -f "$browser/node_modules/.package-lock.json" ] ||
   [ "$browser/package-lock.json" -nt "$browser/node_modules/.package-lock.json" ]; then
  echo "installing: npm packages of tests/e2e/browser"
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
