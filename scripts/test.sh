#!/usr/bin/env bash
# Every test: installs what the tests need, builds, then runs the C++ suite and the Python suite,
# first on the release build, then once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure
PYTHONPATH=build/tree python3 -m pytest -q tests/python

# Every fuzz target over its seed corpus (a clang build with libFuzzer and the sanitizers); the
# long runs are scripts/fuzz.sh MINUTES.
bash scripts/fuzz.sh regress

# The sanitized pass: the interpreter itself is not instrumented, so the runtimes are preloaded;
# leaks are not checked (the interpreter keeps memory until exit by design). The wheel is not
# rebuilt here, and the out-of-memory test cannot run beside the sanitizer's shadow memory.
BUILD_DIR=build-sanitize bash scripts/build.sh -DVYR_SANITIZERS=ON -DVYR_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build-sanitize --output-on-failure
LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  VYR_SANITIZED=1 PYTHONPATH=build-sanitize/tree \
  python3 -m pytest -q -p no:cacheprovider tests/python --ignore tests/python/test_packaging.py
