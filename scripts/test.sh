#!/usr/bin/env bash
# Every test, in stages (the wall time of each is printed at the end):
#   dependencies    what the tests need, installed (scripts/install_deps.sh)
#   lint            ruff, clang-format, the wheel configuration (scripts/lint.sh)
#   release         GCC build, the C++ suite, the Python suite and the types on the dev tree
#   valgrind        the constant-time proof: comparison, key decode and padding check run under
#                   memcheck with their secrets marked undefined (tests/valgrind)
#   clang           clang build, the C++ and Python suites on it (scripts/test_clang.sh)
#   fuzz            every libFuzzer target over its seed corpus (scripts/fuzz.sh regress)
#   C++ package     the core installed alone, with the example using it (test_cpp_package.sh)
#   cross-compile   the core compiled for Windows and both macOS architectures with zig's clang,
#                   warnings as errors (scripts/cross_compile.sh)
#   wheel 3.x       for each supported CPython (3.11 to 3.15) the machine has: a repaired wheel
#                   installed into a fresh environment, the Python suite and the types against it
#                   (scripts/wheel.sh)
#   Debian unstable the tree that carries CPython 3.14 and 3.15, made on the first run and reused
#                   after (scripts/sid.sh tree; outside the repository, VYR_SID_ROOT)
#   CPython 3.1x    for each of 3.14 and 3.15, in that tree: the layer built, the whole Python
#                   suite (with the packaging tests, which build and install a wheel) and the
#                   walkthrough (scripts/sid.sh VERSION)
#   sanitizers      both suites again under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

release() {
  bash scripts/build.sh
  ctest --test-dir build --output-on-failure
  # The packaging tests run on the repaired wheels (the wheel stages).
  python3 -m pytest -q -p no:cacheprovider --ignore tests/python/test_packaging.py
  bash scripts/typecheck.sh
}

# The sanitized pass: the interpreter itself is not instrumented, so the runtimes are preloaded;
# leaks are not checked (the interpreter keeps memory until exit by design). The wheel is not
# rebuilt here, and the out-of-memory test cannot run beside the sanitizer's shadow memory.
sanitizers() {
  BUILD_DIR=build-sanitize bash scripts/build.sh -DVYR_SANITIZERS=ON -DVYR_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir build-sanitize --output-on-failure
  LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    VYR_SANITIZED=1 python3 -m pytest -q -p no:cacheprovider -o pythonpath=build-sanitize/tree \
    tests/python --ignore tests/python/test_packaging.py
}

# The same build with the proof added; memcheck must report no jump or index on a secret, and must
# report the two controls that have one.
constant_time() {
  bash scripts/build.sh -DVYR_VALGRIND=ON
  ctest --test-dir build -L valgrind --output-on-failure
}

wheels() {
  local version python
  for version in "${VYR_PYTHON_VERSIONS[@]}"; do
    python=$(vyr_python "$version")
    if [ -z "$python" ]; then
      echo "=== wheel $version: skipped, this machine has no CPython $version"
      continue
    fi
    stage "wheel $version" bash scripts/wheel.sh "$python"
  done
}

stage "dependencies" bash scripts/install_deps.sh
stage "lint" bash scripts/lint.sh
stage "release: GCC build, C++ and Python suites, types" release
stage "valgrind: constant-time proof" constant_time
stage "clang: build, C++ and Python suites" bash scripts/test_clang.sh
# Every fuzz target over its seed corpus (a clang build with libFuzzer and the sanitizers); the
# long runs are scripts/fuzz.sh MINUTES.
stage "fuzz targets over their seeds" bash scripts/fuzz.sh regress
stage "C++ package and its example" bash scripts/test_cpp_package.sh
stage "cross-compile: the core for Windows and macOS (zig)" bash scripts/cross_compile.sh
wheels
stage "Debian unstable tree: made or reused" bash scripts/sid.sh tree
for version in "${VYR_SID_PYTHON_VERSIONS[@]}"; do
  stage "CPython $version (Debian unstable): build, Python suite, walkthrough" \
    bash scripts/sid.sh "$version"
done
stage "sanitizers: build, C++ and Python suites" sanitizers
vyr_stage_summary
