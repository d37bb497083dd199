#!/usr/bin/env bash
# CPython 3.14 and 3.15, which the machine's Debian does not carry, tested in a Debian unstable
# tree (VYR_SID_ROOT, /var/cache/vyr/sid by default; scripts/lib.sh makes and enters it):
#   bash scripts/sid.sh tree           makes the tree, or reuses the one there
#   bash scripts/sid.sh [VERSION...]   for each version (3.14 and 3.15 by default), in the tree: a
#                                      virtual environment with the test tools (made once, kept in
#                                      the tree), the layer built in build-sid/<version>, the
#                                      whole Python suite on it, whose packaging tests build and
#                                      install a wheel, and the walkthrough
# Debootstrap, the mounts and chroot need root (sudo otherwise); the build and the tests run as
# the caller.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# In the tree, as root: the virtual environment VENV of CPython VERSION with PACKAGES..., made
# under a lock unless a complete one is there (the marker is written last).
make_venv() {
  local venv=$1 version=$2 lock
  shift 2
  mkdir -p "$(dirname "$venv")"
  exec {lock}>"$(dirname "$venv")/.lock"
  flock "$lock"
  if [ ! -e "$venv/.complete" ]; then
    echo "making $venv"
    rm -rf "$venv"
    "python$version" -m venv "$venv"
    "$venv/bin/python" -m pip install -q "$@"
    touch "$venv/.complete"
  fi
}

# In the tree, as the caller: the build, the Python suite and the walkthrough on VENV's
# interpreter. Temporary files go to the build directory, not the shared tree.
build_and_test() {
  local venv=$1 version=$2 build=build-sid/$2 status=0
  cmake -S . -B "$build" -G Ninja -DPython_EXECUTABLE="$venv/bin/python" >/dev/null
  cmake --build "$build"
  rm -rf "$build/tmp"
  mkdir -p "$build/tmp"
  export TMPDIR=$PWD/$build/tmp
  "$venv/bin/python" -VV
  "$venv/bin/python" -m pytest -q -p no:cacheprovider -o pythonpath="$build/tree" tests/python \
    || status=$?
  if PYTHONPATH=$build/tree "$venv/bin/python" examples/walkthrough.py >"$build/walkthrough.txt"
  then
    echo "walkthrough: ran (output in $build/walkthrough.txt)"
  else
    echo "walkthrough: failed (output in $build/walkthrough.txt)"
    status=1
  fi
  return "$status"
}

case "${1:-}" in
  make-venv | build-and-test)
    command=${1//-/_}
    shift
    "$command" "$@"
    exit
    ;;
esac

if [ "$(id -u)" != 0 ]; then
  exec sudo env VYR_SID_ROOT="$VYR_SID_ROOT" VYR_SID_MIRROR="${VYR_SID_MIRROR:-}" \
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" bash "$0" "$@"
fi
user=${SUDO_UID:-0}:${SUDO_GID:-0}

if [ "${1:-}" = tree ]; then
  vyr_sid_tree
  exit
fi
[ -d "$VYR_SID_ROOT" ] || vyr_sid_tree
key=$(printf '%s\n' "${VYR_SID_PIP[@]}" | sha256sum | cut -c1-12)
for version in "${@:-${VYR_SID_PYTHON_VERSIONS[@]}}"; do
  venv=/opt/vyr/venv-$version-$key
  vyr_sid_run 0:0 bash scripts/sid.sh make-venv "$venv" "$version" "${VYR_SID_PIP[@]}"
  vyr_sid_run "$user" bash scripts/sid.sh build-and-test "$venv" "$version"
done
