#!/usr/bin/env bash
# Installs the Debian packages Korvane builds, tests and runs with.
# Idempotent: returns at once when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libzmq3-dev zlib1g-dev
  libunwind-dev libdw-dev libbz2-dev
  nlohmann-json3-dev libcurl4-openssl-dev libfmt-dev
  qt6-base-dev qt6-websockets-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libprotobuf-dev protobuf-compiler libspdlog-dev libsimdjson-dev
  libsqlite3-dev libcli11-dev libpcre2-dev
  postgresql-15 libpq-dev
  xvfb xauth
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
