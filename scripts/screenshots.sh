#!/usr/bin/env bash
# The pictures of docs/vrid-features.md: runs the desktop viewer with a real program logging
# to it under a virtual display (xvfb-run) and saves the window into docs/: during the run,
# with a search and a time range, and with an object dump in the details.
#   scripts/screenshots.sh [BUILD_DIR]     (default build/release; made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" --target vrid_screenshot_tour vrid_test_sender -j 6
mkdir -p docs
command -v xvfb-run > /dev/null || { echo "screenshots.sh: needs xvfb-run (apt-get install xvfb)" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/vrid_screenshot_tour" "$build/tests/vrid_test_sender" docs
