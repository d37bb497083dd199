#!/usr/bin/env bash
# The core compiled (not linked) for the platforms this machine cannot run: Windows (x86_64, the
# MinGW ABI), macOS on Intel and on Apple silicon. The compiler is zig's clang (`ziglang` from
# PyPI), which brings each target's C and C++ library headers; the only other headers are
# OpenSSL's, copied beside the build, so no header of this machine's system leaks in. Warnings
# are errors: platform code that stops compiling, or starts warning, fails here.
# Arguments: targets to compile for (default: all three).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(x86_64-windows-gnu x86_64-macos aarch64-macos)
work=$PWD/build-cross
rm -rf "$work"
mkdir -p "$work/include/openssl"

# OpenSSL's headers alone: the common ones and the build configuration of this machine's
# package (the layer reads no configuration-dependent type, so another platform's would do).
openssl_headers=$(python3 - <<'PY'
import pathlib
import sysconfig

roots = [pathlib.Path("/usr/include")]
multiarch = sysconfig.get_config_var("MULTIARCH")
if multiarch:
    roots.insert(0, pathlib.Path("/usr/include") / multiarch)
print(" ".join(str(root / "openssl") for root in roots if (root / "openssl").is_dir()))
PY
)
for directory in $openssl_headers; do
  cp "$directory"/*.h "$work/include/openssl/"
done
[ -f "$work/include/openssl/evp.h" ] || { echo "OpenSSL's headers were not found" >&2; exit 1; }

compile() {
  local target=$1 source=$2
  python3 -m ziglang c++ -target "$target" -std=c++20 -Wall -Wextra -Wpedantic -Werror \
    -I cpp/include -I "$work/include" -c "$source" \
    -o "$work/$target/$(basename "$source" .cpp).o"
}
export -f compile
export work

for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
done
for target in "${targets[@]}"; do
  for source in cpp/src/*.cpp; do
    printf '%s\n%s\n' "$target" "$source"
  done
done | xargs -d '\n' -n 2 -P "${CROSS_JOBS:-2}" bash -c 'compile "$0" "$1"'

for target in "${targets[@]}"; do
  echo "$target: $(ls "$work/$target" | wc -l) of $(ls cpp/src/*.cpp | wc -l) sources compiled"
done
