#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KP_BUILD_DIR).
# Warnings are errors when KP_WERROR=ON (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KP_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKP_WERROR="${KP_WERROR:-OFF}"
cmake --build "$BUILD_DIR" -j"${KP_JOBS:-2}" "$@"
