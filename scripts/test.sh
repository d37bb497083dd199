#!/usr/bin/env bash
# Every test: installs what the tests need, builds, then runs the C++ suite and the Python suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure
PYTHONPATH=build/tree python3 -m pytest -q tests/python
