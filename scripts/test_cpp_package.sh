#!/usr/bin/env bash
# The core as a C++ package: built without Python (VYR_PYTHON=OFF), installed with
# `cmake --install`, then examples/cpp configured against the installed package alone
# (find_package(vyr_crypto_core CONFIG)), built with warnings as errors and run. Its salts,
# password, environment cipher and ciphertext must be what the Python layer gives for the same
# inputs (the development tree, build/tree, must be built). The same example is then built
# through the pkg-config file, against a shared core (BUILD_SHARED_LIBS), and inside a project
# that adds this one with add_subdirectory and default options, which must get no Python target
# and install nothing of the core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-package
prefix=$PWD/$build/prefix
rm -rf "$build"
cmake -S . -B "$build/core" -G Ninja -DVYR_PYTHON=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build/core"
cmake --install "$build/core" >/dev/null

# The project's own warning and sanitizer options must not reach the package's users.
if grep -rnE -- '-W(all|extra|pedantic)|/W4|/permissive|fsanitize' "$prefix/lib/cmake"; then
  echo "project-wide compile options leaked into the exported package" >&2
  exit 1
fi

cmake -S examples/cpp -B "$build/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_CXX_FLAGS="-Wall -Wextra" >/dev/null
cmake --build "$build/example"
"$build/example/derive_and_encrypt" | tee "$build/from_cpp.txt"

python3 - > "$build/from_python.txt" <<'PY'
import sys

sys.path.insert(0, "build/tree")
from vyr.domain.crypto_layer import grain_pick, phrase_mill, site_seal, slot_cipher

personal_key, weight = "个人密钥-alpha-2024", 1735689012345678
cpu_serial, disk_id = "BFEBFBFF000906EA", "WD-WX12A3456789"
item = "用户的手机号是 138-0000-0000"
salts = grain_pick.extract_grain_picks(personal_key, weight)
print("salts=" + ",".join(str(salts[f"salt{i}"]) for i in range(1, 11)))
print("password=" + phrase_mill.generate_vyr_user1_password(cpu_serial, disk_id, salts))
cipher, account, password = site_seal.generate_site_seal(cpu_serial, disk_id, salts)
print(f"cipher={cipher}\naccount={account}\nextract_password={password}")
ciphertext, key_n = slot_cipher.encrypt_info(item)
print(f"key_n={key_n}\nciphertext={ciphertext}\ndecrypted={slot_cipher.decrypt_info(ciphertext, key_n)}")
PY
diff "$build/from_python.txt" "$build/from_cpp.txt"
echo "the installed C++ package gives what the Python layer gives"

# Only the public headers are installed, with the generated version header.
for internal in openssl_util.h utf8_encoder.h hardware_chains.h; do
  if [ -e "$prefix/include/vyr/$internal" ]; then
    echo "internal header installed: $internal" >&2
    exit 1
  fi
done
grep -q "#define VYR_VERSION_STRING \"$(sed -nE 's/^project\(.* VERSION ([0-9.]+).*/\1/p' \
  CMakeLists.txt)\"" "$prefix/include/vyr/version.h"

# pkg-config, with warnings as errors as above.
mkdir -p "$build/pkgconfig"
c++ -std=c++20 -Wall -Wextra -Werror examples/cpp/derive_and_encrypt.cpp \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs vyr_crypto_core) \
  -o "$build/pkgconfig/derive_and_encrypt"
"$build/pkgconfig/derive_and_encrypt" | diff "$build/from_python.txt" -
echo "pkg-config: the same"

# A shared core: versioned, and the example runs against it.
shared=$PWD/$build/shared-prefix
cmake -S . -B "$build/shared" -G Ninja -DVYR_PYTHON=OFF -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX="$shared" >/dev/null
cmake --build "$build/shared"
cmake --install "$build/shared" >/dev/null
objdump -p "$shared/lib/libvyr_crypto_core.so" | grep -q "SONAME.*libvyr_crypto_core\.so\.1$"
cmake -S examples/cpp -B "$build/shared-example" -G Ninja -DCMAKE_PREFIX_PATH="$shared" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build/shared-example"
"$build/shared-example/derive_and_encrypt" | diff "$build/from_python.txt" -
echo "BUILD_SHARED_LIBS: the same, from libvyr_crypto_core.so.1"
# ...which the Python modules refuse: they link the core statically.
if cmake -S . -B "$build/shared-python" -DBUILD_SHARED_LIBS=ON >"$build/shared-python.log" 2>&1; then
  echo "BUILD_SHARED_LIBS with the Python modules was accepted" >&2
  exit 1
fi
grep -q "BUILD_SHARED_LIBS=ON makes the core a shared library" "$build/shared-python.log"

# A subproject with default options: the core alone, nothing of Python, nothing installed.
consumer=$PWD/$build/consumer
mkdir -p "$consumer/source"
cat > "$consumer/source/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
add_subdirectory("$PWD" vyr)
add_executable(derive_and_encrypt "$PWD/examples/cpp/derive_and_encrypt.cpp")
target_link_libraries(derive_and_encrypt PRIVATE vyr::crypto_core)
install(TARGETS derive_and_encrypt)
CMAKE
cmake -S "$consumer/source" -B "$consumer/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$consumer/prefix" \
  >/dev/null
targets=$(cmake --build "$consumer/build" --target help)
if grep -E "digest_kernel|thought_lock|vyr_binding|vyr_dev_tree" <<<"$targets" \
  || grep -q "^Python_EXECUTABLE" "$consumer/build/CMakeCache.txt"; then
  echo "the subproject added Python targets or looked for Python" >&2
  exit 1
fi
cmake --build "$consumer/build"
"$consumer/build/derive_and_encrypt" | diff "$build/from_python.txt" -
cmake --install "$consumer/build" >/dev/null
if [ "$(cd "$consumer/prefix" && find . -type f)" != "./bin/derive_and_encrypt" ]; then
  echo "the subproject installed more than the consumer's program:" >&2
  find "$consumer/prefix" -type f >&2
  exit 1
fi
echo "add_subdirectory with default options: the core alone, the same output"
