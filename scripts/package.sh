#!/usr/bin/env bash
# Builds the Debian package of the program into build/package (or the folder
# given): installs what is missing, builds, and runs CPack.
#
#   scripts/package.sh [OUTPUT_DIR]
#
# Then: sudo apt install ./build/package/kovparlex_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${KP_BUILD_DIR:-build}
OUT_DIR="$(realpath -m "${1:-$BUILD_DIR/package}")"
mkdir -p "$OUT_DIR"
rm -f "$OUT_DIR"/kovparlex_*.deb
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT_DIR"
rm -rf "$OUT_DIR/_CPack_Packages"
ls -1 "$OUT_DIR"/*.deb
