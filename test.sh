#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer
# (warnings are errors in every build here), runs the whole test suite, runs every suite without Qt again under ThreadSanitizer, then
# fuzzes every parser of outside input for a bounded time.
#   FUZZ_SECONDS=N   seconds per fuzz target (default 15; 0 skips fuzzing)
#   TSAN=0           skips the ThreadSanitizer run
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh

JOBS=$(nproc)
BUILD=build/asan
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE=ON -DKORVANE_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" || status=1

if [[ "${TSAN:-1}" != "0" ]]; then
  # Every suite without Qt: rtl, cloudlog, log, json and serial all hold threads or state
  # shared between threads.
  TBUILD=build/tsan
  cmake -S . -B "$TBUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TSAN=ON -DKORVANE_GUI=OFF -DKORVANE_WERROR=ON >/dev/null
  cmake --build "$TBUILD" -j "$JOBS"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir "$TBUILD" --output-on-failure -j "$JOBS" \
    || status=1
fi

FUZZ_SECONDS=${FUZZ_SECONDS:-15}
if [[ "$FUZZ_SECONDS" != "0" ]]; then
  FBUILD=build/fuzz
  CC=clang CXX=clang++ cmake -S . -B "$FBUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_SANITIZE=ON -DKORVANE_FUZZ=ON -DKORVANE_GUI=OFF -DKORVANE_TESTS=OFF -DKORVANE_WERROR=ON >/dev/null
  cmake --build "$FBUILD" -j "$JOBS"
  # The JSON parsers' targets are the JSON engine alone: no broker transport, no downloads.
  for target in "$FBUILD"/fuzz/fuzz_json_* "$FBUILD"/fuzz/fuzz_annotation_parse "$FBUILD"/fuzz/fuzz_xj_to_object; do
    cmake -DPROGRAM="$target" "-DFORBIDDEN=zmq_ctx_new|zmq_socket|curl_easy_init|curl_global_init" \
      -P cmake/check_links.cmake >/dev/null || status=1
  done
  for target in "$FBUILD"/fuzz/fuzz_*; do
    [[ -x "$target" ]] || continue
    name=$(basename "$target")
    corpus="fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    [[ -d "$corpus" ]] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    echo "fuzzing $name for ${FUZZ_SECONDS}s"
    if ! "$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
         -print_final_stats=0 "$work" >"$work.log" 2>&1; then
      echo "FUZZ FAILURE in $name:"; tail -40 "$work.log"; status=1
    fi
    rm -rf "$work" "$work.log"
  done
fi

if [[ $status -ne 0 ]]; then echo "TESTS FAILED"; else echo "ALL TESTS PASSED"; fi
exit $status
