#!/usr/bin/env bash
# Builds the benchmarks in release mode, runs each program with repetitions, and prints one
# table: path, ours, peer, ratio, aim, met. The repetitions of a program's benchmarks run in
# a random order, ours and the peers' mixed: a shared machine that slows down for a while
# then slows both sides, not whichever happened to run at the time. Not part of ./test.sh:
# a full run takes several minutes and wants a machine that is otherwise quiet.
#
#   scripts/bench.sh              build, run every program, print the table
#   scripts/bench.sh --table-only print the table from the last run's results
#   BENCH_REPS=N                  repetitions per benchmark (default 5)
#   BENCH_ONLY="json ws"          run only these programs (the rest keep their last results)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/bench
RESULTS=$BUILD/results
REPS=${BENCH_REPS:-5}

machine() {
  local cpu cores
  cpu=$(grep -m1 "model name" /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ *//')
  cores=$(nproc)
  echo "${cpu:-an unknown CPU}, ${cores} cores, $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
}

if [[ ${1:-} == --table-only ]]; then
  exec python3 scripts/bench_table.py "$RESULTS" --machine "$(machine)"
fi

scripts/install-deps.sh
echo "building the benchmarks (release) ..."
mkdir -p "$(dirname "$BUILD")"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF >"$BUILD.log" 2>&1 ||
  { cat "$BUILD.log"; exit 1; }
cmake --build "$BUILD" >>"$BUILD.log" 2>&1 || { tail -50 "$BUILD.log"; exit 1; }
mkdir -p "$RESULTS"

# program, repetitions, filter (empty: every benchmark in it)
PROGRAMS=(
  "rtti_access        $REPS ^BM_(Direct|Rtti|Qt|HashMap)_Integer"
  "logger_send        $REPS ^BM_(Vrid|Peer)_(Filtered|SentToBroker|Sent)$"
  "logger_format      $REPS ."
  "cloudlog_records   $REPS ."
  "ws                 $REPS ."
  "json               $REPS ^(Read|Write)_"
  "persistence        $REPS ^BM_(Xj_NewObject|Peer_NewObjectToJsonDump|XjtoObject|Peer_ParseFromJson)$"
  "vrid_records       $REPS ."
  "logger_scale       $REPS ."
  "broker_scale       $REPS ."
  "json_scale         $REPS ^Scale_(Read_XJSON_Tokens|Read_Nlohmann_Parse|Write_XJSON_FromDocument|Write_Nlohmann_Dump)/[013]$"
  "logstore           $REPS ^BM_(Store_Search/search:0/textIndex:0|Store_RowSearch/search:[01]|(Store|RawSqlite)_Ingest/batch:10000/textIndex:0)"
  "pgstore            $REPS ."
  "vrid_ingest        $REPS ."
)

for entry in "${PROGRAMS[@]}"; do
  read -r name reps filter <<<"$entry"
  if [[ -n ${BENCH_ONLY:-} && " $BENCH_ONLY " != *" $name "* ]]; then continue; fi
  program=$BUILD/bench/bench_$name
  if [[ ! -x $program ]]; then
    echo "  $name: not built (its peer or Qt is missing), left out"
    continue
  fi
  echo "  running $name ($reps repetitions) ..."
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$program" --benchmark_filter="$filter" \
    --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$RESULTS/$name.json" --benchmark_out_format=json >"$RESULTS/$name.txt" 2>&1 ||
    echo "  $name failed: see $RESULTS/$name.txt"
done

echo
python3 scripts/bench_table.py "$RESULTS" --machine "$(machine)"
