#!/usr/bin/env bash
# Installs what building and testing need: the compiler tool chain, OpenSSL, GoogleTest, Google
# Benchmark and the JSON header from Debian, clang with its libFuzzer runtime for the fuzz
# targets; the Python build and test tools from PyPI.
set -euo pipefail
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake ninja-build pkg-config libssl-dev libgtest-dev libbenchmark-dev nlohmann-json3-dev \
  >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
PIP_ROOT_USER_ACTION=ignore python3 -m pip install -q --disable-pip-version-check \
  "scikit-build-core>=0.10" "cmake>=3.25" ninja pytest hypothesis cryptography ruff
