#!/usr/bin/env bash
# Soak run: builds the release programs (build/release, as run.sh does) and runs the log
# viewer, the demo WebSocket server and the window (offscreen) for MINUTES minutes, while
# the server floods the window with messages, the viewer sends its commands (alive, init,
# watches, memory) every second and the viewer, which is the log broker, is stopped with
# SIGTERM and started again on the same endpoint now and then. At the end it prints the
# resident memory of each program at its start and end, the messages and records sent and
# received, and the drops the window's logger reported.
#   scripts/soak.sh MINUTES [--flood N] [--restart-every S]
#     --flood N          messages a second from the server to the window (default 200)
#     --restart-every S  seconds between viewer restarts (default 60)
# Its files go to build/release/soak/. Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }

minutes="" flood=200 restart_every=60
while [[ $# -gt 0 ]]; do
  case "$1" in
    --flood)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]{0,5}$ ]] || { echo "soak.sh: --flood needs a number" >&2; exit 2; }
      flood="$2"; shift 2 ;;
    --restart-every)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]{0,5}$ ]] || { echo "soak.sh: --restart-every needs seconds" >&2; exit 2; }
      restart_every="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *)
      [[ -z "$minutes" && "$1" =~ ^[1-9][0-9]{0,4}$ ]] || { usage >&2; exit 2; }
      minutes="$1"; shift ;;
  esac
done
[[ -n "$minutes" ]] || { usage >&2; exit 2; }

bash scripts/install-deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target korvane korvane-wsserver korvane-logview >/dev/null

VIEWER="$BUILD/tools/logview/korvane-logview"
SERVER="$BUILD/tools/wsserver/korvane-wsserver"
KORVANE="$BUILD/src/korvane"
OUT="$BUILD/soak"
rm -rf "$OUT"
mkdir -p "$OUT"

viewer_pid="" server_pid="" korvane_pid=""
stop_all() {
  trap - EXIT INT TERM
  for pid in "$korvane_pid" "$server_pid" "$viewer_pid"; do
    [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo "?"; }

# Waits up to 10 s for a line starting with $2 in file $1 and prints its rest.
wait_for_line() {
  local file="$1" prefix="$2"
  for _ in $(seq 200); do
    if line=$(grep -m1 "^$prefix" "$file" 2>/dev/null); then
      echo "${line#"$prefix"}"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

viewer_runs=0
start_viewer() {
  local bind="$1"
  viewer_runs=$((viewer_runs + 1))
  "$VIEWER" --bind "$bind" --seconds 31536000 --command alive --command init --command watches \
    --command memory --command-every 1 </dev/null >>"$OUT/viewer.out" 2>"$OUT/viewer.$viewer_runs.err" &
  viewer_pid=$!
  wait_for_line "$OUT/viewer.$viewer_runs.err" "korvane-logview: listening on " >/dev/null \
    || { cat "$OUT/viewer.$viewer_runs.err" >&2; echo "soak.sh: korvane-logview did not start" >&2; exit 1; }
}

# A graceful stop: the viewer prints what already arrived and its summary line.
stop_viewer() {
  kill -TERM "$viewer_pid"
  wait "$viewer_pid" || true
  viewer_pid=""
}

start_viewer "tcp://127.0.0.1:*"
endpoint=$(wait_for_line "$OUT/viewer.1.err" "korvane-logview: listening on ")
broker_port="${endpoint##*:}"
viewer_first_pid=$viewer_pid

"$SERVER" --port 0 --flood "$flood" >"$OUT/server.out" 2>"$OUT/server.err" &
server_pid=$!
ws_url=$(wait_for_line "$OUT/server.err" "korvane-wsserver: listening on ") \
  || { cat "$OUT/server.err" >&2; echo "soak.sh: korvane-wsserver did not start" >&2; exit 1; }
ws_port="${ws_url##*:}"
ws_port="${ws_port%/}"

KORVANE_BROKER_PORT="$broker_port" KORVANE_WS_PORT="$ws_port" QT_QPA_PLATFORM=offscreen \
  "$KORVANE" >"$OUT/korvane.out" 2>"$OUT/korvane.err" &
korvane_pid=$!

echo "soak.sh: $minutes min, broker $endpoint, server ws://127.0.0.1:$ws_port/, flood $flood/s, viewer restart every ${restart_every}s"
# Memory at start: once the programs have settled.
sleep 5
viewer_rss_start=$(rss_kb "$viewer_first_pid")
server_rss_start=$(rss_kb "$server_pid")
korvane_rss_start=$(rss_kb "$korvane_pid")

end=$((SECONDS + minutes * 60 - 5))
next_restart=$((SECONDS + restart_every))
while ((SECONDS < end)); do
  kill -0 "$korvane_pid" 2>/dev/null || { echo "soak.sh: korvane ended early" >&2; cat "$OUT/korvane.err" >&2; exit 1; }
  kill -0 "$server_pid" 2>/dev/null || { echo "soak.sh: korvane-wsserver ended early" >&2; exit 1; }
  kill -0 "$viewer_pid" 2>/dev/null || { echo "soak.sh: korvane-logview ended early" >&2; exit 1; }
  if ((SECONDS >= next_restart && SECONDS + 5 < end)); then
    echo "soak.sh: $(date +%T) restarting the viewer (run $viewer_runs: $(rss_kb "$viewer_pid") kB)"
    stop_viewer
    start_viewer "$endpoint"
    next_restart=$((SECONDS + restart_every))
  fi
  sleep 1
done

viewer_rss_end=$(rss_kb "$viewer_pid")
server_rss_end=$(rss_kb "$server_pid")
korvane_rss_end=$(rss_kb "$korvane_pid")

count_in() { grep -c -- "$1" "$2" 2>/dev/null || true; }

# Waits until the viewer has printed no new "Client Event" record for a second (at most 30 s).
wait_for_quiet_viewer() {
  local last=-1 now
  for _ in $(seq 30); do
    now=$(count_in ': Client Event \[' "$OUT/viewer.out")
    [[ "$now" == "$last" ]] && return 0
    last=$now
    sleep 1
  done
}

# The server first, so that every flood message it counted reaches the window; then the
# window, once the viewer has printed what the window logged about them; the viewer last,
# which prints what already arrived before it stops.
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=""
wait_for_quiet_viewer
kill -TERM "$korvane_pid"
wait "$korvane_pid" || true
korvane_pid=""
stop_viewer

# The counts come from the summary lines the programs print when they stop.
received=0 dropped=0
for f in "$OUT"/viewer.*.err; do
  summary=$(sed -n 's/^korvane-logview: \([0-9]*\) records received, \([0-9]*\) reported dropped by senders$/\1 \2/p' "$f" | tail -1)
  [[ -n "$summary" ]] || { echo "soak.sh: no summary from the viewer in $f" >&2; continue; }
  received=$((received + ${summary% *}))
  dropped=$((dropped + ${summary#* }))
done
flooded=$(sed -n 's/^korvane-wsserver: \([0-9]*\) flood messages sent$/\1/p' "$OUT/server.err" | tail -1)
events=$(count_in ': Client Event \[' "$OUT/viewer.out")
allocated=$(sed -n 's/.*\[allocated \([0-9]*\) bytes\]$/\1/p' "$OUT/viewer.out")
errors=$(cat "$OUT"/viewer.*.err | { grep -c '^korvane-logview: Error!' || true; })

echo "soak.sh: resident memory (VmRSS, kB) at start -> end"
echo "  korvane-logview  $viewer_rss_start -> $viewer_rss_end  (first run -> last of $viewer_runs runs)"
echo "  korvane-wsserver $server_rss_start -> $server_rss_end"
echo "  korvane          $korvane_rss_start -> $korvane_rss_end"
echo "  korvane allocated bytes (memory command): $(head -1 <<<"$allocated") -> $(tail -1 <<<"$allocated")"
echo "soak.sh: flood messages sent to the window: ${flooded:-?}; the window's \"Client Event\" records received: $events"
echo "soak.sh: records received by the viewer: $received; reported dropped by the window's logger: $dropped"
echo "soak.sh: transport errors reported by the viewer: $errors"
