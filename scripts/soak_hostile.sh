#!/usr/bin/env bash
# Hostile soak: runs the log viewer (storing), the desktop viewer vrid (offscreen, when it
# is built) and the demo WebSocket server for SECONDS seconds while they are fed what
# outside peers may send: records whose information string carries a 1 MiB host name,
# 10,000 connections churning, 20 MB texts, 10,000 distinct 10 KB class names, a message
# of 1,000,000 empty frames, WebSocket clients that never read while the server floods
# them, and a 300 MB WebSocket message. Prints every program's resident memory at the
# start and the end, and what each said it refused.
#   scripts/soak_hostile.sh [SECONDS]   (default 600)
# Builds into build/release (KORVANE_SOAK_BUILD to use another build folder); its files go
# to that folder's soak-hostile/. Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; }
seconds=600
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  "") ;;
  *) [[ "$1" =~ ^[1-9][0-9]{1,5}$ && "$1" -ge 60 ]] || { echo "soak_hostile.sh: SECONDS is a number from 60" >&2; exit 2; }
     seconds="$1" ;;
esac

BUILD="${KORVANE_SOAK_BUILD:-build/release}"
if [[ -z "${KORVANE_SOAK_BUILD:-}" ]]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j 6 --target korvane-wsserver korvane-logview korvane-soak-sender >/dev/null
  cmake --build "$BUILD" -j 6 --target vrid >/dev/null 2>&1 || true
fi
VIEWER="$BUILD/tools/logview/korvane-logview"
SERVER="$BUILD/tools/wsserver/korvane-wsserver"
SENDER="$BUILD/tools/logview/korvane-soak-sender"
VRID="$BUILD/tools/vrid/vrid"
OUT="$BUILD/soak-hostile"
rm -rf "$OUT"
mkdir -p "$OUT"

pids=()
stop_all() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo "?"; }
wait_for_line() {
  local file="$1" prefix="$2"
  for _ in $(seq 400); do
    if line=$(grep -m1 "^$prefix" "$file" 2>/dev/null); then
      echo "${line#"$prefix"}"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# The viewer asks every program for its information string (the 1 MiB host comes back).
"$VIEWER" --bind "tcp://127.0.0.1:*" --store "$OUT/store.db" --seconds 31536000 --command init \
  </dev/null >"$OUT/viewer.out" 2>"$OUT/viewer.err" &
viewer_pid=$!
pids+=("$viewer_pid")
endpoint=$(wait_for_line "$OUT/viewer.err" "korvane-logview: listening on ") || { cat "$OUT/viewer.err" >&2; exit 1; }

vrid_pid="" vrid_endpoint=""
if [[ -x "$VRID" ]]; then
  QT_QPA_PLATFORM=offscreen "$VRID" --bind "tcp://127.0.0.1:*" --no-store >"$OUT/vrid.out" 2>"$OUT/vrid.err" &
  vrid_pid=$!
  pids+=("$vrid_pid")
  sleep 2
  vrid_port=$(ss -ltnp 2>/dev/null | awk -v p="pid=$vrid_pid," '$0 ~ p { n = split($4, a, ":"); print a[n]; exit }')
  [[ -n "$vrid_port" ]] && vrid_endpoint="tcp://127.0.0.1:$vrid_port"
fi

"$SERVER" --port 0 --flood 5000 >/dev/null 2>"$OUT/server.err" &
server_pid=$!
pids+=("$server_pid")
ws_url=$(wait_for_line "$OUT/server.err" "korvane-wsserver: listening on ") || { cat "$OUT/server.err" >&2; exit 1; }
ws_port="${ws_url##*:}"
ws_port="${ws_port%/}"

sleep 2
declare -A rss_start
rss_start[viewer]=$(rss_kb "$viewer_pid")
rss_start[server]=$(rss_kb "$server_pid")
[[ -n "$vrid_pid" ]] && rss_start[vrid]=$(rss_kb "$vrid_pid")
echo "soak_hostile.sh: ${seconds}s against $endpoint${vrid_endpoint:+ and $vrid_endpoint} and ws://127.0.0.1:$ws_port/"

# A WebSocket client that says hello and then never reads.
never_reading_client() {
  exec 3<>"/dev/tcp/127.0.0.1/$ws_port"
  printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n' >&3
  exec sleep "$seconds"
}
# A WebSocket client that sends one masked 300 MB text message.
huge_message_client() {
  exec 3<>"/dev/tcp/127.0.0.1/$ws_port"
  printf 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n' >&3
  sleep 1
  # FIN and text, masked, 64-bit length 314572800, the mask, then the payload.
  printf '\x81\xff\x00\x00\x00\x00\x12\xc0\x00\x00\x01\x02\x03\x04' >&3
  head -c 314572800 /dev/zero >&3 2>/dev/null || true
}

run_bg() { "$@" & pids+=($!); }
targets=("$endpoint")
[[ -n "$vrid_endpoint" ]] && targets+=("$vrid_endpoint")
for ep in "${targets[@]}"; do
  tag=$( [[ "$ep" == "$endpoint" ]] && echo viewer || echo vrid )
  run_bg "$SENDER" "$ep" 2 "$seconds" --info-bytes 1048576 2>"$OUT/$tag.host.err"
  run_bg "$SENDER" "$ep" 1 "$seconds" --text-bytes 20971520 2>"$OUT/$tag.text.err"
  run_bg "$SENDER" "$ep" 100 100 --class-bytes 10240 2>"$OUT/$tag.class.err"  # 10,000 classes
  run_bg "$SENDER" "$ep" --churn 10000 2>"$OUT/$tag.churn.err"
  run_bg "$SENDER" "$ep" --frames 1000000 2>"$OUT/$tag.frames.err"
done
for _ in $(seq 10); do run_bg never_reading_client; done
run_bg huge_message_client

end=$((SECONDS + seconds))
while ((SECONDS < end)); do
  for p in "$viewer_pid" "$server_pid" ${vrid_pid:+"$vrid_pid"}; do
    kill -0 "$p" 2>/dev/null || { echo "soak_hostile.sh: process $p ended early" >&2; exit 1; }
  done
  sleep 1
done

echo "soak_hostile.sh: resident memory (VmRSS, kB) at start -> end"
echo "  korvane-logview  ${rss_start[viewer]} -> $(rss_kb "$viewer_pid")"
echo "  korvane-wsserver ${rss_start[server]} -> $(rss_kb "$server_pid")"
[[ -n "$vrid_pid" ]] && echo "  vrid             ${rss_start[vrid]} -> $(rss_kb "$vrid_pid")"
stop_all
echo "soak_hostile.sh: what the programs said:"
grep -h -e 'records received' -e 'too many frames' -e 'not printed' -e 'records lost' -e 'stored' "$OUT/viewer.err" | sed 's/^/  /'
grep -h -e 'too slowly' -e 'over [0-9]* bytes' -e 'flood messages' "$OUT/server.err" | sort | uniq -c | sed 's/^/  /'
