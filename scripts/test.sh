#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then builds the desktop program (the GTK window)
# and runs its tests on a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
dir="$root/build/test"
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DVELMAR_WERROR=ON -DVELMAR_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j "${VELMAR_JOBS:-$(nproc)}"

# The desktop build: only the program and its window tests, without sanitizers (GTK and WebKit are
# not built for them) and without debug information, to keep the second build short. It is
# optimised, with warnings as errors, so that what only the optimiser warns about fails here too.
desktop="$root/build/desktop"
"$root/scripts/build.sh" "$desktop" -DCMAKE_CXX_FLAGS=-O2 -DVELMAR_WERROR=ON -DVELMAR_DESKTOP=ON -DVELMAR_BENCH=OFF \
  -- velmar e2e_desktop_test
ctest --test-dir "$desktop" --output-on-failure -L desktop -j "${VELMAR_JOBS:-$(nproc)}"
