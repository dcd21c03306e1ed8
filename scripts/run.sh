#!/usr/bin/env bash
# Installs what is missing, builds Velmar and starts it in the foreground (Ctrl-C stops it).
# The environment variables VELMAR_HOST, VELMAR_PORT, VELMAR_STATE_PATH, ... are passed through.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVELMAR_BENCH=OFF -- velmar
exec "$root/build/release/cmd/velmar/velmar"
