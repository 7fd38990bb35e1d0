#!/usr/bin/env bash
# Builds Korvane and runs the demo: the log viewer (korvane-logview), the demo WebSocket
# server (korvane-wsserver) and the window (korvane), with the records the viewer
# decodes shown on this terminal. Closing the window, Ctrl-C or --seconds N stops all three.
#   ./run.sh [--seconds N] [--json]
#     --seconds N   stop after N seconds
#     --json        show the records as JSON, one object per line
# While it runs, the viewer's commands can be typed here: alive, init, qe5 TEXT, watches,
# memory. What the demo server receives goes to build/release/korvane-wsserver.log.
set -euo pipefail
cd "$(dirname "$0")"

usage() { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; }

seconds=""
viewer_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]{0,6}$ ]] || { echo "run.sh: --seconds needs a whole number of seconds" >&2; exit 2; }
      seconds="$2"
      shift 2 ;;
    --json) viewer_args+=(--json); shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target korvane korvane-wsserver korvane-logview

VIEWER="$BUILD/tools/logview/korvane-logview"
SERVER="$BUILD/tools/wsserver/korvane-wsserver"
KORVANE="$BUILD/src/korvane"
SERVER_LOG="$BUILD/korvane-wsserver.log"
SERVER_ERR="$BUILD/korvane-wsserver.err"

viewer_pid="" server_pid="" korvane_pid="" window_pid="" timer_pid=""

stop() {
  trap - EXIT INT TERM USR1
  [[ -n "$timer_pid" ]] && kill "$timer_pid" 2>/dev/null || true
  # The window closes as if closed by hand; xvfb-run then ends and takes its display along.
  if [[ -n "$window_pid" ]]; then
    kill -TERM "$window_pid" 2>/dev/null || true
  elif [[ -n "$korvane_pid" ]]; then
    kill -TERM "$korvane_pid" 2>/dev/null || true
  fi
  [[ -n "$korvane_pid" ]] && wait "$korvane_pid" 2>/dev/null || true
  # Let the viewer print what was still on its way.
  sleep 0.3
  for pid in "$server_pid" "$viewer_pid"; do
    [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 0' USR1  # --seconds ran out

# The viewer reads commands from this terminal; without one it must not stop at the end
# of its input, so it gets a (long) time limit instead.
if [[ -t 0 ]]; then
  "$VIEWER" "${viewer_args[@]}" <&0 &
else
  "$VIEWER" "${viewer_args[@]}" --seconds 31536000 </dev/null &
fi
viewer_pid=$!

"$SERVER" --send "hello from korvane-wsserver" >"$SERVER_LOG" 2>"$SERVER_ERR" &
server_pid=$!
# The window connects once, with a short timeout: the server must be listening first.
for _ in $(seq 100); do
  grep -q "listening on" "$SERVER_ERR" 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$SERVER_ERR" >&2
    echo "run.sh: korvane-wsserver did not start" >&2
    exit 1
  fi
  sleep 0.1
done
sleep 0.2
kill -0 "$viewer_pid" 2>/dev/null || { echo "run.sh: korvane-logview did not start" >&2; exit 1; }

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$KORVANE" &
else
  "$KORVANE" &
fi
korvane_pid=$!
window_pid=$korvane_pid
# Under xvfb-run the window is that script's child: remember it, so that it is stopped even
# when xvfb-run goes first.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  window_pid=""
  for _ in $(seq 100); do
    window_pid=$(pgrep -P "$korvane_pid" -x korvane 2>/dev/null || true)
    [[ -n "$window_pid" ]] && break
    kill -0 "$korvane_pid" 2>/dev/null || break
    sleep 0.1
  done
fi

if [[ -n "$seconds" ]]; then
  (sleep "$seconds"; kill -USR1 $$) &
  timer_pid=$!
fi

# Runs until the window closes (or a signal ends this script through the traps).
set +e
wait "$korvane_pid"
status=$?
set -e
exit "$status"
