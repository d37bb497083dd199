#!/usr/bin/env bash
# Fresh machine to running layer: install what is needed, build, run the walkthrough.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
bash scripts/build.sh
PYTHONPATH=build/tree python3 examples/walkthrough.py
