#!/usr/bin/env bash
# Fails when PROGRAM exports a symbol that one of the ARCHIVES it links in defines: a library loaded
# later with its own copy of that code (libcurl's shared OpenSSL) would otherwise bind to the
# program's. Usage: scripts/check-no-exports-from.sh PROGRAM ARCHIVE...
set -euo pipefail
program=$1
shift
exported=$(nm -D --defined-only --format=posix "$program" | cut -d' ' -f1 | sort -u)
archived=$(nm -g --defined-only --format=posix "$@" 2>/dev/null | cut -d' ' -f1 | sort -u)
[ -n "$exported" ] && [ -n "$archived" ] || { echo "no symbols read from $program or $*"; exit 1; }
both=$(comm -12 <(echo "$exported") <(echo "$archived"))
if [ -n "$both" ]; then
  echo "$program exports $(wc -l <<<"$both") symbols of $*, such as:"
  sed -n 1,5p <<<"$both"
  exit 1
fi
