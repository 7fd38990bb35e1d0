#!/usr/bin/env bash
# Soak run: builds the release programs (build/release, as run.sh does) and runs the log
# viewer, the demo WebSocket server and the window (offscreen) for MINUTES minutes, while
# the server floods the window with messages, the viewer sends its commands (alive, init,
# watches, memory) every second and the viewer, which is the log broker and keeps every
# record in a store, is stopped now and then, by turns with SIGTERM and SIGKILL, and
# started again on the same endpoint. Soak senders log to it at a steady rate meanwhile.
# At the end it prints the resident memory of each program at its start and end, the
# messages and records sent and received, and one line of the senders' records: sent,
# received (in the store), reported lost by gaps, reported dropped by senders, and silently
# lost (sent - received - lost - dropped), which must be 0. Records sent while the broker
# is down show as a gap only when the restarted broker primes its counts from the store.
#   scripts/soak.sh MINUTES [--flood N] [--restart-every S] [--senders N] [--rate R]
#     --flood N          messages a second from the server to the window (default 200)
#     --restart-every S  seconds between viewer restarts (default 60)
#     --senders N        soak senders (default 2), --rate R records a second each (default 1000)
# Its files go to build/release/soak/. Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; }

minutes="" flood=200 restart_every=60 senders=2 rate=1000
while [[ $# -gt 0 ]]; do
  case "$1" in
    --flood)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]{0,5}$ ]] || { echo "soak.sh: --flood needs a number" >&2; exit 2; }
      flood="$2"; shift 2 ;;
    --restart-every)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]{0,5}$ ]] || { echo "soak.sh: --restart-every needs seconds" >&2; exit 2; }
      restart_every="$2"; shift 2 ;;
    --senders)
      [[ $# -ge 2 && "$2" =~ ^[0-9]{1,3}$ ]] || { echo "soak.sh: --senders needs a number" >&2; exit 2; }
      senders="$2"; shift 2 ;;
    --rate)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]{0,5}$ ]] || { echo "soak.sh: --rate needs records a second" >&2; exit 2; }
      rate="$2"; shift 2 ;;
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
cmake --build "$BUILD" -j "$(nproc)" --target korvane korvane-wsserver korvane-logview korvane-soak-sender >/dev/null

VIEWER="$BUILD/tools/logview/korvane-logview"
SERVER="$BUILD/tools/wsserver/korvane-wsserver"
KORVANE="$BUILD/src/korvane"
SENDER="$BUILD/tools/logview/korvane-soak-sender"
OUT="$BUILD/soak"
rm -rf "$OUT"
mkdir -p "$OUT"

viewer_pid="" server_pid="" korvane_pid="" sender_pids=()
stop_all() {
  trap - EXIT INT TERM
  for pid in "$korvane_pid" "$server_pid" "$viewer_pid" "${sender_pids[@]}"; do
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
  "$VIEWER" --bind "$bind" --store "$OUT/store.db" --seconds 31536000 --command alive --command init --command watches \
    --command memory --command-every 1 </dev/null >>"$OUT/viewer.out" 2>"$OUT/viewer.$viewer_runs.err" &
  viewer_pid=$!
  wait_for_line "$OUT/viewer.$viewer_runs.err" "korvane-logview: listening on " >/dev/null \
    || { cat "$OUT/viewer.$viewer_runs.err" >&2; echo "soak.sh: korvane-logview did not start" >&2; exit 1; }
}

# SIGTERM: a graceful stop, the viewer prints what already arrived and its summary line;
# SIGKILL: what it had not stored yet is gone, and only the senders' numbers can tell.
stop_viewer() {
  kill "-${1:-TERM}" "$viewer_pid"
  wait "$viewer_pid" || true
  viewer_pid=""
}

# The broker's port comes from below the kernel's range of outgoing ports: a port from that
# range ("*" picks one) can be taken by one of the senders' own connections while the
# broker is down, and the restart could not bind it again.
free_port() {
  python3 -c 'import socket
for p in range(21000, 32000):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p)); print(p); break
    except OSError: pass
    finally: s.close()'
}
start_viewer "tcp://127.0.0.1:$(free_port)"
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

for i in $(seq "$senders"); do
  "$SENDER" "$endpoint" "$rate" $((minutes * 60 - 10)) 2>"$OUT/sender.$i.err" &
  sender_pids+=($!)
done

echo "soak.sh: $minutes min, $senders senders at $rate/s, broker $endpoint, server ws://127.0.0.1:$ws_port/, flood $flood/s, viewer restart every ${restart_every}s"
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
    signal=TERM
    ((viewer_runs % 2 == 0)) && signal=KILL
    echo "soak.sh: $(date +%T) restarting the viewer with SIG$signal (run $viewer_runs: $(rss_kb "$viewer_pid") kB)"
    stop_viewer "$signal"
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

# The senders first: each prints what it sent once its queue is through.
for pid in "${sender_pids[@]}"; do wait "$pid" || true; done
sender_pids=()

# The server next, so that every flood message it counted reaches the window; then the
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
flooded=$(sed -n 's/^korvane-wsserver: \([0-9]*\) flood messages sent.*$/\1/p' "$OUT/server.err" | tail -1)
events=$(count_in ': Client Event \[' "$OUT/viewer.out")
allocated=$(sed -n 's/.*\[allocated \([0-9]*\) bytes\].*/\1/p' "$OUT/viewer.out")
errors=$(cat "$OUT"/viewer.*.err | { grep -c '^korvane-logview: Error!' || true; })

echo "soak.sh: resident memory (VmRSS, kB) at start -> end"
echo "  korvane-logview  $viewer_rss_start -> $viewer_rss_end  (first run -> last of $viewer_runs runs)"
echo "  korvane-wsserver $server_rss_start -> $server_rss_end"
echo "  korvane          $korvane_rss_start -> $korvane_rss_end"
echo "  korvane allocated bytes (memory command): $(head -1 <<<"$allocated") -> $(tail -1 <<<"$allocated")"
echo "soak.sh: flood messages sent to the window: ${flooded:-?}; the window's \"Client Event\" records received: $events"
echo "soak.sh: records received by the viewer: $received; reported dropped by the window's logger: $dropped"
echo "soak.sh: transport errors reported by the viewer: $errors"

# The senders' records, from the store (what every run kept, killed ones too): received is
# what it holds of them; the gaps its records carry where the store exports them, else
# what the viewers' summaries counted (killed runs print none).
sent=0
for f in "$OUT"/sender.*.err; do
  [[ -e "$f" ]] || continue
  n=$(sed -n 's/^korvane-soak-sender: \([0-9]*\) records sent$/\1/p' "$f" | tail -1)
  sent=$((sent + ${n:-0}))
done
# The senders' own records: their program name picks them out of what the window logged.
"$VIEWER" --query --json --program korvane-soak-sender --store "$OUT/store.db" >"$OUT/store.json" 2>"$OUT/query.err" || true
stored=$({ grep -c '"text":"soak ' "$OUT/store.json" || true; })
gap_lost=$({ grep -o '"lostBefore":[0-9]*' "$OUT/store.json" || true; } | awk -F: '{ s += $2 } END { print s + 0 }')
sender_dropped=$({ grep -o '"text":"[0-9]* queued log messages were dropped"' "$OUT/store.json" || true; } |
  { grep -o '[0-9]*' || true; } | awk '{ s += $1 } END { print s + 0 }')
silent=$((sent - stored - gap_lost - sender_dropped))
echo "soak.sh: records sent $sent, received $stored, reported lost by gaps $gap_lost, reported dropped by senders $sender_dropped, silently lost $silent"
