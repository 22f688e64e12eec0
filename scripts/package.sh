#!/usr/bin/env bash
# Builds the Debian package of the program: installs what that build needs
# (nothing for the tests), configures a build of only what the package holds
# (no tests, benchmarks or fuzzers; Debian's hardening flags) in
# build-package/ (or $KP_PACKAGE_BUILD_DIR), builds it and runs CPack.
#
#   scripts/package.sh [OUTPUT_DIR]
#
# The package lands in OUTPUT_DIR (taken from the current folder; default:
# the build folder). Then: sudo apt install ./build-package/kovparlex_*.deb
set -euo pipefail
source "$(dirname "$0")/caller-paths.sh"
OUT_DIR=""
if [ $# -gt 0 ]; then
  OUT_DIR="$(realpath -m -- "$1")"
fi
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
BUILD_DIR=${KP_PACKAGE_BUILD_DIR:-$PWD/build-package}
OUT_DIR=${OUT_DIR:-$BUILD_DIR}

# `install` (and so CPack) does not build everything first: the package's
# own targets are built below (kp_package_contents, next to the install
# rules).
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKP_BUILD_TESTS=OFF -DKP_BUILD_BENCH=OFF -DKP_FUZZ=OFF -DKP_SANITIZE= \
  -DKP_HARDENING=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DKP_WERROR="${KP_WERROR:-OFF}"
cmake --build "$BUILD_DIR" -j"${KP_JOBS:-2}" --target kp_package_contents

mkdir -p "$OUT_DIR"
rm -f "$OUT_DIR"/kovparlex_*.deb
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$OUT_DIR"
rm -rf "$OUT_DIR/_CPack_Packages"
ls -1 "$OUT_DIR"/kovparlex_*.deb
