#!/usr/bin/env bash
# A wheel as users get it, for one CPython (the argument; python3 by default):
#   1. built by pip through scikit-build-core;
#   2. repaired by auditwheel: libcrypto copied into the wheel, which is tagged manylinux;
#   3. installed into a fresh virtual environment with the test tools (pip among them: the
#      packaging tests install with it);
#   4. there, with only the application stand-ins (app/) added to the path: the whole Python
#      suite, whose packaging tests install the wheel once more into an environment of its own and
#      run the walkthrough; then stubtest over the thirteen modules as installed and mypy --strict
#      on the walkthrough (scripts/typecheck.sh).
# The repaired wheel is left in build-wheel/<version>/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=$(command -v "${1:-python3}")
version=$("$PYTHON" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
work=$PWD/build-wheel/$version
rm -rf "$work"
mkdir -p "$work"

"$PYTHON" -m pip wheel . --no-build-isolation --no-deps -q --disable-pip-version-check \
  -w "$work/built"
python3 -m auditwheel repair -w "$work/dist" "$work"/built/*.whl
wheel=$(echo "$work"/dist/*.whl)
echo "repaired: $(basename "$wheel")"

"$PYTHON" -m venv --without-pip "$work/venv"
venv_python=$work/venv/bin/python
"$PYTHON" -m pip --python "$venv_python" install -q --disable-pip-version-check \
  "$wheel" pip pytest hypothesis cryptography "mypy==2.4.*"

# Nothing of the source tree but the stand-ins: PYTHONPATH is app/ alone, and the suite's own
# path setting (the development tree) is replaced by it.
VYR_WHEEL=$wheel PYTHONPATH=$PWD/app "$venv_python" -m pytest -q -p no:cacheprovider \
  -o pythonpath="$PWD/app" tests/python
bash scripts/typecheck.sh "$venv_python" app
