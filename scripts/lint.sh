#!/usr/bin/env bash
# The house style and the wheel configuration, checked: ruff (lint and format) on every Python
# file, clang-format on every C++ file, and cibuildwheel reading its configuration for each of
# the three platforms (an unknown or misspelt option fails here, not on a release).
set -euo pipefail
cd "$(dirname "$0")/.."
python3 -m ruff check .
python3 -m ruff format --check .
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
for platform in linux macos windows; do
  echo "cibuildwheel, $platform: $(python3 -m cibuildwheel --print-build-identifiers \
    --platform "$platform" . | tr '\n' ' ')"
done
