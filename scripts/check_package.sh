#!/usr/bin/env bash
# The Debian package on a clean Debian 12: builds the release package (cpack), makes a
# minimal bookworm with debootstrap (once; kept under build/check-package/ so a second run
# only copies it), installs the package there with apt so that its Depends must bring
# everything it needs, and checks inside the chroot: vrid --version (offscreen), vrid's
# desktop entry and its icon, korvane-logview --help, and, when the package carries the
# -dev files, examples/json_roundtrip.cpp built through pkg-config with and without
# --static and run, and examples/format_logger.cpp linked both ways through korvane-startup.
# Prints PASS or FAIL with the error for each check; exits 1 if any
# failed, 2 when it cannot get as far as checking.
#   scripts/check_package.sh [--fresh]   (--fresh: debootstrap again)
# Needs root (debootstrap, chroot, mount) and the network. Not part of ./test.sh.
# Environment: KORVANE_PACKAGE_BUILD (default build/release), DEBIAN_MIRROR.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DIR=$PWD

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }
fresh=0
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  --fresh) fresh=1 ;;
  "") ;;
  *) echo "check_package.sh: unknown argument '$1' (--help lists them)" >&2; exit 2 ;;
esac
[[ $(id -u) -eq 0 ]] || { echo "check_package.sh: needs root (debootstrap, chroot, mount)" >&2; exit 2; }

BUILD=${KORVANE_PACKAGE_BUILD:-build/release}
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
CACHE=$SOURCE_DIR/build/check-package
PRISTINE=$CACHE/bookworm   # debootstrap's result, never changed after it is made
ROOT=$CACHE/root           # this run's copy of it
ARCHIVES=$CACHE/archives   # downloaded .debs, kept between runs
LOG=$CACHE/log
mkdir -p "$CACHE" "$ARCHIVES" "$LOG"

die() {
  echo "check_package.sh: $*" >&2
  exit 2
}

# --- the package ----------------------------------------------------------------------
echo "== release package in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >"$LOG/configure.log" 2>&1 ||
  { cat "$LOG/configure.log"; die "configure failed"; }
cmake --build "$BUILD" -j 6 >"$LOG/build.log" 2>&1 || { tail -40 "$LOG/build.log"; die "build failed"; }
rm -f "$BUILD"/korvane_*.deb
(cd "$BUILD" && cpack -G DEB) >"$LOG/cpack.log" 2>&1 || { cat "$LOG/cpack.log"; die "cpack failed"; }
DEB=$(ls "$BUILD"/korvane_*.deb 2>/dev/null | head -1)
[[ -f "$DEB" ]] || { cat "$LOG/cpack.log"; die "cpack made no korvane_*.deb in $BUILD"; }
echo "   $(basename "$DEB"): Depends: $(dpkg-deb -f "$DEB" Depends)"

# --- the clean Debian -----------------------------------------------------------------
# Everything mounted under ROOT, deepest first; nothing is removed while one is mounted.
mounts_under() { awk -v root="$1" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/mounts | sort -r; }
unmount_root() {
  local m
  for m in $(mounts_under "$ROOT"); do umount "$m" || umount -l "$m" || true; done
}
remove_root() {
  unmount_root
  [[ -z "$(mounts_under "$ROOT")" ]] || die "still mounted under $ROOT: $(mounts_under "$ROOT" | tr '\n' ' ')"
  rm -rf "$ROOT"
}
trap unmount_root EXIT

if ((fresh)) || [[ ! -f "$PRISTINE/.made" ]]; then
  command -v debootstrap >/dev/null || {
    echo "== apt-get install debootstrap"
    apt-get install -y debootstrap >"$LOG/debootstrap-install.log" 2>&1 ||
      { cat "$LOG/debootstrap-install.log"; die "cannot install debootstrap"; }
  }
  echo "== debootstrap --variant=minbase bookworm (once; kept in $PRISTINE)"
  rm -rf "$PRISTINE" "$PRISTINE.part"
  debootstrap --variant=minbase bookworm "$PRISTINE.part" "$MIRROR" >"$LOG/debootstrap.log" 2>&1 ||
    { tail -20 "$LOG/debootstrap.log"; die "debootstrap failed"; }
  # What an installed Debian 12 reads: the release, its updates and the security archive.
  cat >"$PRISTINE.part/etc/apt/sources.list" <<EOF
deb $MIRROR bookworm main
deb $MIRROR bookworm-updates main
deb http://security.debian.org/debian-security bookworm-security main
EOF
  touch "$PRISTINE.part/.made"
  mv "$PRISTINE.part" "$PRISTINE"
fi

echo "== a fresh copy in $ROOT"
remove_root
cp -a "$PRISTINE" "$ROOT"
cp /etc/resolv.conf "$ROOT/etc/resolv.conf"
mount -t proc proc "$ROOT/proc"
mount -t tmpfs tmpfs "$ROOT/dev/shm"
mount --bind "$ARCHIVES" "$ROOT/var/cache/apt/archives"
mkdir -p "$ROOT/var/cache/apt/archives/partial"
cp "$DEB" "$ROOT/tmp/"
PKG=/tmp/$(basename "$DEB")

in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== apt-get install $PKG (inside the chroot)"
in_root apt-get update >"$LOG/apt-update.log" 2>&1 || { tail -20 "$LOG/apt-update.log"; die "apt-get update failed"; }
if ! in_root apt-get install -y --no-install-recommends "$PKG" >"$LOG/apt-install.log" 2>&1; then
  tail -30 "$LOG/apt-install.log"
  die "the package does not install on a clean bookworm"
fi
echo "   installed: $(in_root dpkg-query -W -f '${Package} ${Version}' korvane)"

# --- the checks -----------------------------------------------------------------------
failed=0
pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $1"
  [[ -n "${2:-}" ]] && sed 's/^/      /' <<<"$2"
  failed=1
}
# Runs a command in the chroot; PASS when it exits 0 and its first line is `want` (if given).
check_runs() {
  local name=$1 want=$2 out
  shift 2
  if ! out=$(in_root "$@" 2>&1); then
    fail "$name" "$out"
  elif [[ -n "$want" && "$(head -1 <<<"$out")" != "$want" ]]; then
    fail "$name: first line is not '$want'" "$out"
  else
    pass "$name: $(head -1 <<<"$out")"
  fi
}

VERSION=$(dpkg-deb -f "$DEB" Version)
check_runs "vrid --version" "vrid $VERSION" env QT_QPA_PLATFORM=offscreen vrid --version
check_runs "korvane-logview --help" "" korvane-logview --help
check_runs "korvane-json --version" "korvane-json $VERSION" korvane-json --version
check_runs "korvane-wsserver --version" "korvane-wsserver $VERSION" korvane-wsserver --version

DESKTOP=/usr/share/applications/vrid.desktop
if [[ -f "$ROOT$DESKTOP" ]]; then
  pass "$DESKTOP"
  icon=$(sed -n 's/^Icon=//p' "$ROOT$DESKTOP" | head -1)
  exec_line=$(sed -n 's/^Exec=//p' "$ROOT$DESKTOP" | head -1)
  if [[ -z "$icon" ]]; then
    fail "$DESKTOP has no Icon= line"
  elif [[ "$icon" == /* ]]; then
    [[ -f "$ROOT$icon" ]] && pass "icon $icon" || fail "icon $icon (named by $DESKTOP) is not installed"
  else
    found=$(cd "$ROOT" && ls usr/share/icons/hicolor/*/apps/"$icon".* usr/share/pixmaps/"$icon".* 2>/dev/null | head -1 || true)
    [[ -n "$found" ]] && pass "icon /$found" ||
      fail "icon '$icon' (named by $DESKTOP) is in neither /usr/share/icons/hicolor/*/apps nor /usr/share/pixmaps"
  fi
  program=${exec_line%% *}
  [[ -n "$program" ]] && in_root sh -c "command -v '$program'" >/dev/null &&
    pass "$DESKTOP runs '$program', which is installed" || fail "$DESKTOP runs '$exec_line', which is not on PATH"
else
  fail "$DESKTOP is not installed"
fi

PC=$(in_root sh -c 'pkg-config --path korvane-json 2>/dev/null || true')
if [[ -z "$PC" ]]; then
  echo "SKIP: pkg-config finds no korvane-json.pc: the package carries no -dev files"
else
  # A compiler is the consumer's, not the package's: installed for the check only.
  in_root apt-get install -y --no-install-recommends g++ >"$LOG/apt-gxx.log" 2>&1 ||
    { tail -20 "$LOG/apt-gxx.log"; die "cannot install g++ in the chroot"; }
  cp "$SOURCE_DIR/examples/json_roundtrip.cpp" "$ROOT/tmp/"
  for mode in shared static; do
    flags=""
    [[ $mode == static ]] && flags=--static
    name="json_roundtrip through pkg-config $flags korvane-json"
    name=${name//  / }
    if ! out=$(in_root sh -c "cd /tmp && g++ -std=c++20 -o json_roundtrip_$mode json_roundtrip.cpp \
                 \$(pkg-config --cflags --libs $flags korvane-json)" 2>&1); then
      fail "$name: does not build ($(in_root pkg-config --cflags --libs $flags korvane-json 2>&1))" "$out"
    elif ! out=$(in_root sh -c "cd /tmp && ./json_roundtrip_$mode /tmp/recipe-$mode.json" 2>&1); then
      fail "$name: builds but fails" "$out"
    elif ! grep -qx 'round trip ok' <<<"$out"; then
      fail "$name: no 'round trip ok'" "$out"
    else
      pass "$name: builds and round-trips"
    fi
  done
  # The logger's example links everything below it: the transport (libzmq, zlib, the
  # crash report's libunwind and libdw), the serial helper (libcurl) and fmt.
  cp "$SOURCE_DIR/examples/format_logger.cpp" "$ROOT/tmp/"
  for mode in shared static; do
    flags=""
    [[ $mode == static ]] && flags=--static
    name="format_logger through pkg-config $flags korvane-startup"
    name=${name//  / }
    if ! out=$(in_root sh -c "cd /tmp && g++ -std=c++20 -o format_logger_$mode format_logger.cpp \
                 \$(pkg-config --cflags --libs $flags korvane-startup)" 2>&1); then
      fail "$name: does not build ($(in_root pkg-config --cflags --libs $flags korvane-startup 2>&1))" "$out"
    else
      pass "$name: builds and links"
    fi
  done
fi

if ((failed)); then
  echo "check_package.sh: some checks failed (logs in $LOG)"
  exit 1
fi
echo "check_package.sh: every check passed"
