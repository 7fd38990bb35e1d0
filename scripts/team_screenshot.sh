#!/usr/bin/env bash
# The picture of docs/team.md: two brokers on one PostgreSQL database — a terminal viewer
# and vrid — each with a real program logging to it; vrid, under a virtual display
# (xvfb-run -a), shows both programs with their brokers and saves its window into docs/.
#   scripts/team_screenshot.sh [BUILD_DIR] [URI]   (default build/release; made when missing)
# Without a URI a throwaway PostgreSQL server is started in a temporary folder (as the
# user korvane-pg when run as root, which the server refuses) and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
uri="${2:-}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" --target vrid korvane-logview vrid_test_sender -j 6
command -v xvfb-run > /dev/null || { echo "team_screenshot.sh: needs xvfb-run (apt-get install xvfb)" >&2; exit 1; }

pids=()
dir=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  if [[ -n "$dir" ]]; then
    $as "$pgbin/pg_ctl" -D "$dir/data" -m fast stop > /dev/null 2>&1 || true
    rm -rf "$dir"
  fi
}
trap cleanup EXIT

as=""
if [[ -z "$uri" ]]; then
  pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
  dir="$(mktemp -d /tmp/korvane-team.XXXXXX)"
  chmod 755 "$dir"
  if [[ $(id -u) == 0 ]]; then
    id korvane-pg > /dev/null 2>&1 || useradd --system --no-create-home korvane-pg
    chown korvane-pg "$dir"
    as="setpriv --reuid=korvane-pg --regid=$(id -g korvane-pg) --init-groups"
  fi
  port=$((20000 + RANDOM % 20000))
  $as "$pgbin/initdb" -D "$dir/data" -U postgres -A trust > /dev/null
  $as "$pgbin/pg_ctl" -D "$dir/data" -w -o "-k $dir -p $port -c listen_addresses=''" -l "$dir/log" start > /dev/null
  $as "$pgbin/psql" -h "$dir" -p "$port" -U postgres -qc "CREATE DATABASE korvane" > /dev/null
  uri="postgresql:///korvane?host=$dir&port=$port&user=postgres"
fi

# The other broker, a terminal viewer, with its program.
"$build/tools/logview/korvane-logview" --bind tcp://127.0.0.1:7441 --seconds 60 --store "$uri" > /dev/null 2> "${TMPDIR:-/tmp}/team-logview.err" < /dev/null &
pids+=($!)
sleep 1  # the viewer binds; a program that comes early waits in its own queue anyway
"$build/tests/vrid_test_sender" 127.0.0.1 7441 150 > /dev/null 2>&1 &
pids+=($!)
# vrid, the second broker, with a program of its own; the window is saved before it closes.
(sleep 1; exec "$build/tests/vrid_test_sender" 127.0.0.1 7442 250 > /dev/null 2>&1) &
pids+=($!)
mkdir -p docs
xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tools/vrid/vrid" --bind tcp://127.0.0.1:7442 --store "$uri" \
  --seconds 8 --screenshot docs/vrid-team.png
echo "team_screenshot.sh: docs/vrid-team.png"
