#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KP_BUILD_DIR).
# Warnings are errors when KP_WERROR=ON (CI sets it).
#
# KP_SANITIZE=ON builds with clang, AddressSanitizer (with leak checks) and
# UndefinedBehaviorSanitizer into build-sanitize/ (or $KP_SANITIZE_BUILD_DIR),
# without the benchmarks; its tests run with the sanitizer options set.
set -euo pipefail
source "$(dirname "$0")/caller-paths.sh"
cd "$(dirname "$0")/.."
if [ "${KP_SANITIZE:-OFF}" = ON ]; then
  BUILD_DIR=${KP_SANITIZE_BUILD_DIR:-build-sanitize}
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKP_SANITIZE=ON -DKP_BUILD_BENCH=OFF \
    -DKP_WERROR="${KP_WERROR:-OFF}"
else
  BUILD_DIR=${KP_BUILD_DIR:-build}
  cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKP_WERROR="${KP_WERROR:-OFF}"
fi
cmake --build "$BUILD_DIR" -j"${KP_JOBS:-2}" "$@"
