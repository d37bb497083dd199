#!/usr/bin/env bash
# Prints the oldest macOS that the OpenSSL to be bundled runs on: the minimum version recorded in
# its libcrypto (LC_BUILD_VERSION, or LC_VERSION_MIN_MACOSX in older builds). The wheels take it
# as their deployment target (pyproject.toml, [tool.cibuildwheel.macos]).
set -euo pipefail
prefix=${OPENSSL_ROOT_DIR:-$(brew --prefix openssl@3)}
library=$prefix/lib/libcrypto.3.dylib
target=$(otool -l "$library" | awk '
  /cmd LC_BUILD_VERSION/ { build = 1 } build && $1 == "minos" { print $2; exit }
  /cmd LC_VERSION_MIN_MACOSX/ { legacy = 1 } legacy && $1 == "version" { print $2; exit }')
if [ -z "$target" ]; then
  echo "no minimum macOS version recorded in $library" >&2
  exit 1
fi
echo "$target"
