#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh DIR [cmake options...] [-- targets...]
# VELMAR_JOBS caps the parallel compile jobs (several builds sharing one machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
opts=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
cmake -S "$root" -B "$dir" -G Ninja "${opts[@]}" >/dev/null
ninja -C "$dir" ${VELMAR_JOBS:+-j "$VELMAR_JOBS"} "$@"
