#!/usr/bin/env bash
# Installs a finished build into a temporary prefix and uses it as a consumer would: the
# installed tree holds the public headers only, every pkg-config file resolves, examples/
# configures alone with find_package(Korvane) and builds, the class logger's records and
# object dump reach the installed korvane-logview, the JSON round trip loads what it saved
# (built once through CMake and once through pkg-config), the format calls' example links
# through pkg-config with and without --static and its records reach the viewer, and, when the package has the
# messaging client, the client example talks to the installed korvane-wsserver.
#
# Environment (set by the CTest entry): BUILD_DIR, SOURCE_DIR, CMAKE, GENERATOR, CXX,
# SAN_FLAGS (the sanitizer flags the libraries were built with, may be empty),
# BUILD_TYPE, LAUNCHER (compiler launcher, may be empty); KEEP_WORK=1 keeps the work folder.
set -euo pipefail

: "${BUILD_DIR:?}" "${SOURCE_DIR:?}" "${CMAKE:?}" "${GENERATOR:?}" "${CXX:?}"
SAN_FLAGS=${SAN_FLAGS:-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvane-install.XXXXXX")
PREFIX=$WORK/prefix
CHILDREN=()  # programs started in the background, stopped at the end

cleanup() {
  local pid
  for pid in "${CHILDREN[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [[ -n "${KEEP_WORK:-}" ]] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Polls `condition` (a shell command) every 50 ms until it holds or `seconds` pass.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# The port a program prints as "listening on SCHEME://127.0.0.1:PORT" on its standard error.
listening_port() {
  local file=$1 scheme=$2
  listening() { grep -q "listening on $scheme://127.0.0.1:[0-9]" "$file"; }
  wait_for 60 listening || return 1
  sed -n "s|.*listening on $scheme://127\.0\.0\.1:\([0-9]*\).*|\1|p" "$file" | head -1
}

# Libraries built with sanitizers need them in every program that links them. libzmq's own
# threads are not instrumented: ThreadSanitizer gets the suppressions the suites use.
printf 'race:libzmq.so\ncalled_from_lib:libzmq.so.5\nthread:applog::TWatch::\n' >"$WORK/tsan.supp"
export TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$WORK/tsan.supp"
export KORVANE_CONFIG_DIR=$WORK/config  # the logger's configuration file goes here
mkdir -p "$KORVANE_CONFIG_DIR"

echo "== install into $PREFIX"
"$CMAKE" --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.log" || { cat "$WORK/install.log"; fail "install"; }

echo "== installed headers are exactly the public ones of the installed modules"
installed=$(cd "$PREFIX/include" && find . -type f | sort)
modules=$(cd "$PREFIX/include" && find ./korvane -mindepth 1 -maxdepth 1 -type d)
# shellcheck disable=SC2086  # a list of folders
public=$(cd "$SOURCE_DIR/include" && find $modules -type f -name '*.h' | sort)
[[ -n "$public" ]] || fail "no headers installed under $PREFIX/include/korvane"
[[ "$installed" == "$public" ]] || fail "installed headers differ from include/: $(diff <(echo "$public") <(echo "$installed"))"

echo "== every pkg-config file resolves, with its private requirements"
PC_DIR=$(dirname "$(find "$PREFIX" -name korvane-rtl.pc -print -quit)")
[[ -f "$PC_DIR/korvane-json.pc" ]] || fail "no pkg-config files under $PREFIX"
export PKG_CONFIG_PATH=$PC_DIR
for pc in "$PC_DIR"/korvane-*.pc; do
  name=$(basename "$pc" .pc)
  pkg-config --print-errors --exists "$name" || fail "pkg-config cannot resolve $name"
  pkg-config --print-errors --static --libs "$name" >/dev/null || fail "pkg-config --static cannot resolve $name"
done
LIB_DIR=$(pkg-config --variable=libdir korvane-rtl)

echo "== examples/ against the installed package"
configure=("$CMAKE" -S "$SOURCE_DIR/examples" -B "$WORK/examples" -G "$GENERATOR"
  -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-}"
  -DCMAKE_CXX_FLAGS="$SAN_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$SAN_FLAGS")
[[ -n "${LAUNCHER:-}" ]] && configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$LAUNCHER")
"${configure[@]}" >"$WORK/configure.log" 2>&1 || { cat "$WORK/configure.log"; fail "configure examples"; }
found=$(grep '^Korvane_DIR:' "$WORK/examples/CMakeCache.txt" | cut -d= -f2-)
[[ "$found" == "$PREFIX"/* ]] || fail "find_package took Korvane from $found, not from $PREFIX"
"$CMAKE" --build "$WORK/examples" -j 2 >"$WORK/build.log" 2>&1 || { cat "$WORK/build.log"; fail "build examples"; }

# The round trip prints the loaded properties as NAME=VALUE lines and "round trip ok".
check_roundtrip() {
  local program=$1 out=$WORK/roundtrip.out file=$WORK/recipe-$RANDOM.json
  "$program" "$file" >"$out" 2>&1 || { cat "$out"; fail "$program exited with an error"; }
  local want
  for want in 'Title=Lentil soup' 'Servings=4' 'Minutes=42.5' 'Vegetarian=true' \
              'Steps="soak the lentils","simmer with ""stock"""' 'round trip ok'; do
    grep -qxF -- "$want" "$out" || { cat "$out"; fail "$program: no line '$want'"; }
  done
  grep -qF '"$type":"TRecipe"' "$file" || fail "$program: the saved file has no class name: $(cat "$file")"
}

echo "== json_roundtrip (CMake)"
check_roundtrip "$WORK/examples/json_roundtrip"

echo "== json_roundtrip (pkg-config --static korvane-json)"
# shellcheck disable=SC2046,SC2086  # the flags are word lists
"$CXX" -std=c++20 $SAN_FLAGS -o "$WORK/json_roundtrip_pc" "$SOURCE_DIR/examples/json_roundtrip.cpp" \
  $(pkg-config --cflags --libs --static korvane-json) >"$WORK/pc.log" 2>&1 || { cat "$WORK/pc.log"; fail "pkg-config build"; }
LD_LIBRARY_PATH=$LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} check_roundtrip "$WORK/json_roundtrip_pc"

echo "== format_logger through pkg-config korvane-startup, without and with --static"
for mode in shared static; do
  pc_flags=(--cflags --libs)
  [[ $mode == static ]] && pc_flags+=(--static)
  # shellcheck disable=SC2046,SC2086  # the flags are word lists
  "$CXX" -std=c++20 $SAN_FLAGS -o "$WORK/format_logger_$mode" "$SOURCE_DIR/examples/format_logger.cpp" \
    $(pkg-config "${pc_flags[@]}" korvane-startup) >"$WORK/pc-$mode.log" 2>&1 \
    || { cat "$WORK/pc-$mode.log"; fail "pkg-config ${pc_flags[*]} korvane-startup does not link"; }
done

echo "== class_logger against the installed korvane-logview"
VIEWER_OUT=$WORK/viewer.out
VIEWER_ERR=$WORK/viewer.err
# The viewer asks every program it hears from whether it is alive; --seconds bounds it
# should this script die without stopping it.
"$PREFIX/bin/korvane-logview" --json --bind 'tcp://127.0.0.1:*' --command alive --seconds 300 </dev/null \
  >"$VIEWER_OUT" 2>"$VIEWER_ERR" &
VIEWER_PID=$!
CHILDREN+=("$VIEWER_PID")
PORT=$(listening_port "$VIEWER_ERR" tcp) || { cat "$VIEWER_ERR"; fail "the viewer did not start"; }

# It sends, then answers the viewer until it is stopped.
"$WORK/examples/class_logger" 127.0.0.1 "$PORT" install-test --stay >"$WORK/logger.out" 2>&1 &
LOGGER_PID=$!
CHILDREN+=("$LOGGER_PID")

# The records, each a JSON object on one line: the class's own three, its object dump and
# the program's answer to the viewer's health check.
record() { grep -F "\"text\":\"$1\"" "$VIEWER_OUT" | grep -F "\"service\":\"install-test\"" | grep -F "$2"; }
all_arrived() {
  record 'pump state' '"class":"TPump"' >/dev/null && record '' '"data":"AllGood"' >/dev/null
}
wait_for 120 all_arrived || { cat "$VIEWER_OUT" "$VIEWER_ERR" "$WORK/logger.out"; fail "the records did not arrive"; }
kill -TERM "$LOGGER_PID"
wait "$LOGGER_PID" || { cat "$WORK/logger.out"; fail "class_logger did not stop cleanly"; }

echo "== format_logger (built through pkg-config) against the same viewer"
LD_LIBRARY_PATH=$LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
  "$WORK/format_logger_shared" 127.0.0.1 "$PORT" install-format >"$WORK/format.out" 2>&1 &
FORMAT_PID=$!
CHILDREN+=("$FORMAT_PID")
frecord() { grep -F "\"text\":\"$1" "$VIEWER_OUT" | grep -F '"service":"install-format"' | grep -F "$2"; }
format_arrived() { frecord '1 of 2 boilers answered' '"level":"Error"' >/dev/null; }
wait_for 120 format_arrived || { cat "$VIEWER_OUT" "$WORK/format.out"; fail "the format records did not arrive"; }
kill -TERM "$FORMAT_PID"
wait "$FORMAT_PID" || { cat "$WORK/format.out"; fail "format_logger did not stop cleanly"; }
for want in 'rpm 3000 at 2.8 bar"|"level":"FYI"' 'pump set to 3000 rpm"|"level":"Info"' 'Heat"|"level":"Enter"' \
            'Heat (|"level":"Exit"' 'pressure high: 2.75 bar (limit 2.5)"|"level":"Warning"'; do
  frecord "${want%%|*}" "${want#*|}" >/dev/null || { cat "$VIEWER_OUT"; fail "no record '${want%%|*}' with ${want#*|}"; }
done
frecord 'rpm 3000' '"class":"TBoiler"' >/dev/null || fail "the format records lack their class"

kill -TERM "$VIEWER_PID"
wait "$VIEWER_PID" || fail "the viewer did not stop cleanly"
for want in 'started at rpm = 3000|"class":"TPump"' 'pressure high = 3|"level":"Warning"' 'check done|"level":"Info"'; do
  record "${want%%|*}" "${want#*|}" >/dev/null || { cat "$VIEWER_OUT"; fail "no record '${want%%|*}' with ${want#*|}"; }
done
dump=$(record 'pump state' '"class":"TPump"')
for member in '"@Class":"TPump"' '"Name":"feed pump"' '"Rpm":"3000"' '"Running":"True"'; do
  grep -qF "$member" <<<"$dump" || fail "the object dump lacks $member: $dump"
done

if [[ -x "$WORK/examples/messaging_client" ]]; then
  echo "== messaging_client against the installed korvane-wsserver"
  "$PREFIX/bin/korvane-wsserver" --port 0 --send hello --seconds 300 </dev/null \
    >"$WORK/wsserver.out" 2>"$WORK/wsserver.err" &
  CHILDREN+=("$!")
  WS_PORT=$(listening_port "$WORK/wsserver.err" ws) || { cat "$WORK/wsserver.err"; fail "the server did not start"; }
  QT_QPA_PLATFORM=offscreen "$WORK/examples/messaging_client" 127.0.0.1 "$WS_PORT" "hi there" >"$WORK/client.out" 2>&1 \
    || { cat "$WORK/client.out"; fail "messaging_client exited with an error"; }
  grep -qxF 'message mktext: hello' "$WORK/client.out" || { cat "$WORK/client.out"; fail "no answer from the server"; }
  server_got_text() { grep -qF '"DataString":"hi there"' "$WORK/wsserver.out"; }
  wait_for 60 server_got_text || { cat "$WORK/wsserver.out"; fail "the server did not get the client's text"; }
fi
echo "install and consume: ok"
