#!/usr/bin/env bash
# Builds Korvane and runs the demo: a log viewer, the demo WebSocket server
# (korvane-wsserver) and the window (korvane). With a display the viewer is vrid, the
# desktop log viewer, in a window of its own; without one (or with --terminal) it is
# korvane-logview, which shows the records on this terminal. Closing the korvane window,
# Ctrl-C or --seconds N stops everything.
#   ./run.sh [--seconds N] [--terminal] [--json] [--screenshot FILE.png]
#     --seconds N          stop after N seconds
#     --terminal           the terminal viewer even when a display is there
#     --json               (terminal viewer) the records as JSON, one object per line
#     --screenshot FILE    (vrid, with --seconds) save vrid's window just before the end
# The terminal viewer takes its commands here: alive, init, qe5 TEXT, watches, memory,
# classes, class NAME on|off [LEVEL] [save].
# What the demo server receives goes to build/release/korvane-wsserver.log; the build's
# full output to build/release/build.log.
set -euo pipefail
cd "$(dirname "$0")"

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; }

seconds=""
terminal=0
screenshot=""
viewer_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]{0,6}$ ]] || { echo "run.sh: --seconds needs a whole number of seconds" >&2; exit 2; }
      seconds="$2"
      shift 2 ;;
    --terminal) terminal=1; shift ;;
    --json) viewer_args+=(--json); shift ;;
    --screenshot)
      [[ $# -ge 2 && -n "$2" ]] || { echo "run.sh: --screenshot needs a file" >&2; exit 2; }
      screenshot="$2"
      shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done
if [[ -n "$screenshot" && -z "$seconds" ]]; then
  echo "run.sh: --screenshot needs --seconds" >&2
  exit 2
fi

bash scripts/install-deps.sh
BUILD=build/release
mkdir -p "$BUILD"
BUILD_LOG="$BUILD/build.log"

# The build as one line that counts its steps; its whole output goes to the log, which is
# shown when the build fails.
build() {
  local tty=0 line
  [[ -t 1 ]] && tty=1
  if ! cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >"$BUILD_LOG" 2>&1; then
    echo "run.sh: configuring the build failed; the end of $BUILD_LOG:" >&2
    tail -n 40 "$BUILD_LOG" >&2
    exit 1
  fi
  set +e
  cmake --build "$BUILD" -j "$(nproc)" --target korvane korvane-wsserver korvane-logview vrid 2>&1 |
    tee -a "$BUILD_LOG" | while IFS= read -r line; do
      if [[ $tty == 1 && "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
        printf '\rbuilding Korvane: step %s of %s ' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
      fi
    done
  local status=${PIPESTATUS[0]}
  set -e
  [[ $tty == 1 ]] && printf '\r\033[K'
  if [[ $status -ne 0 ]]; then
    echo "run.sh: the build failed; the end of $BUILD_LOG:" >&2
    grep -n -m 20 -E "error|FAILED" "$BUILD_LOG" >&2 || tail -n 40 "$BUILD_LOG" >&2
    exit 1
  fi
  echo "built Korvane (full output in $BUILD_LOG)"
}
build

VIEWER="$BUILD/tools/logview/korvane-logview"
VRID="$BUILD/tools/vrid/vrid"
SERVER="$BUILD/tools/wsserver/korvane-wsserver"
KORVANE="$BUILD/src/korvane"
SERVER_LOG="$BUILD/korvane-wsserver.log"
SERVER_ERR="$BUILD/korvane-wsserver.err"
VRID_LOG="$BUILD/vrid.log"

have_display=0
[[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] && have_display=1
use_vrid=0
[[ $have_display == 1 && $terminal == 0 ]] && use_vrid=1
if [[ -n "$screenshot" && $use_vrid == 0 ]]; then
  echo "run.sh: --screenshot needs vrid, and so a display (try: xvfb-run -a ./run.sh ...)" >&2
  exit 2
fi

# Qt wants a private runtime folder; a session without one gets its own for this run.
runtime_dir=""
if [[ -z "${XDG_RUNTIME_DIR:-}" || ! -d "${XDG_RUNTIME_DIR:-}" || ! -O "${XDG_RUNTIME_DIR:-}" ]]; then
  runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-runtime.XXXXXX")
  chmod 700 "$runtime_dir"
  export XDG_RUNTIME_DIR="$runtime_dir"
fi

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
  [[ -n "$runtime_dir" ]] && rm -rf "$runtime_dir"
  true
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 0' USR1  # --seconds ran out

# Waits until a program's log says it listens; false when it stopped first.
wait_listening() {
  local pid=$1 log=$2
  for _ in $(seq 150); do
    grep -q "listening on" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

if [[ $use_vrid == 1 ]]; then
  vrid_args=()
  # The window closes a moment before the demo ends, saving itself first when asked.
  if [[ -n "$seconds" ]]; then
    vrid_args+=(--seconds "$((seconds > 2 ? seconds - 1 : seconds))")
    [[ -n "$screenshot" ]] && vrid_args+=(--screenshot "$screenshot")
  fi
  "$VRID" "${vrid_args[@]}" </dev/null >"$VRID_LOG" 2>&1 &
  viewer_pid=$!
  if ! wait_listening "$viewer_pid" "$VRID_LOG"; then
    grep "^vrid:" "$VRID_LOG" >&2 || tail -n 20 "$VRID_LOG" >&2
    echo "run.sh: vrid could not listen for the demo's records" >&2
    exit 1
  fi
  echo "vrid shows the demo's records in its own window (its messages: $VRID_LOG)"
# The terminal viewer reads commands from this terminal; without one it must not stop at
# the end of its input, so it gets a (long) time limit instead.
elif [[ -t 0 ]]; then
  "$VIEWER" "${viewer_args[@]}" <&0 &
  viewer_pid=$!
else
  "$VIEWER" "${viewer_args[@]}" --seconds 31536000 </dev/null &
  viewer_pid=$!
fi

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
kill -0 "$viewer_pid" 2>/dev/null || { echo "run.sh: the log viewer did not start" >&2; exit 1; }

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
