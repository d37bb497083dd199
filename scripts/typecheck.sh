#!/usr/bin/env bash
# Types, as a user's type checker sees them: the stubs' docstrings must be the modules' own
# (scripts/stubs.py --check), stubtest compares the stubs of the thirteen modules with the modules
# themselves, and mypy --strict checks the walkthrough against the stubs and the typed stand-ins
# (app/ marks its packages with py.typed).
#   bash scripts/typecheck.sh [PYTHON [PATH_ENTRY]]
# PYTHON (default python3) imports the layer with PATH_ENTRY (default build/tree, the development
# tree) added to its path; scripts/wheel.sh passes an environment holding the installed wheel and
# app/ as the entry.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=${1:-python3}
entry=$(realpath "${2:-build/tree}")
modules=()
while read -r module; do
  modules+=("vyr.domain.crypto_layer.$module")
done <python/vyr/domain/crypto_layer/modules.txt
"$PYTHON" scripts/stubs.py --check "$entry"
export PYTHONPATH=$entry
"$PYTHON" -m mypy.stubtest "${modules[@]}"
"$PYTHON" -m mypy --strict --no-incremental examples/walkthrough.py
