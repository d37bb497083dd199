#!/usr/bin/env bash
# The core, the modules and the C++ tests built with Debian's clang (which rejects code GCC lets
# through, as Xcode's clang does), then the C++ suite and the Python suite on that build.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=clang++ BUILD_DIR=build-clang bash scripts/build.sh -DVYR_BENCHMARKS=OFF
ctest --test-dir build-clang --output-on-failure
# The packaging tests build and check wheels elsewhere (scripts/wheel.sh).
python3 -m pytest -q -p no:cacheprovider -o pythonpath=build-clang/tree tests/python \
  --ignore tests/python/test_packaging.py
