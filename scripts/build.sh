#!/usr/bin/env bash
# Development build: the core, the thirteen modules, the C++ tests and benchmarks, laid out with
# the application stand-ins in build/tree (put it on PYTHONPATH to import the layer).
# BUILD_DIR picks another build directory; extra arguments go to CMake (e.g. -DVYR_SANITIZERS=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DVYR_TESTS=ON -DVYR_BENCHMARKS=ON \
  -DPython_EXECUTABLE="$(command -v python3)" "$@" >/dev/null
cmake --build "$BUILD_DIR"
