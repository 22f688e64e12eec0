#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark
# and run its demo. Idempotent: does nothing when all packages are present.
set -euo pipefail

PACKAGES=(
  cmake g++ make ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libxkbcommon-dev
  libcurl4-openssl-dev libtinyxml2-dev
  libzip-dev zipcmp zipmerge ziptool zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-apps imagemagick fonts-dejavu-core xdg-utils xdotool
  # A real desktop for the tests and for trying the program: a window
  # manager, the properties it sets (xprop), a dark colour scheme (qt6ct).
  openbox x11-utils qt6ct
  python3-pyftpdlib
  curl unzip
  util-linux
  desktop-file-utils appstream dpkg-dev file man-db
  # The sanitizer build and the fuzzers: clang with its sanitizer and
  # libFuzzer runtimes (libclang-rt, only recommended by clang), and
  # llvm-symbolizer for readable reports.
  clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

cd "$(dirname "$0")/.."

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
