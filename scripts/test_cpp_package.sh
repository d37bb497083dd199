#!/usr/bin/env bash
# The core as a C++ package: built without Python (VYR_PYTHON=OFF), installed with
# `cmake --install`, then examples/cpp configured against the installed package alone
# (find_package(vyr_crypto_core CONFIG)), built with warnings as errors and run. Its salts,
# password, environment cipher and ciphertext must be what the Python layer gives for the same
# inputs (the development tree, build/tree, must be built).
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
