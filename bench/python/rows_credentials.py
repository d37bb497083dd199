"""Rows for the credential rules: each generation and verification against its plain Python
rendering (hashlib and str slicing), at typical sizes: 64-character identifiers, salts 1 to 9."""

import hashlib

import vyr.domain.crypto_layer as package
from bench_modules import Row
from vyr.domain.crypto_layer import memo_seal, phrase_mill, site_seal
from vyr.domain.crypto_layer.utils import safe_int

CPU_SERIAL = "BFEBFBFF000906EA" + "c" * 48
DISK_ID = "WD-WX12A3456789" + "d" * 49
MARKED_CPU = "CPU_SERIAL_GET_FAILED" + "c" * 43
SALTS = {f"salt{i}": i for i in range(1, 10)} | {"salt10": 5}  # every digit once
HEAVY_SALTS = dict.fromkeys(SALTS, 9)
WEIGHT = 1_734_000_000_123_456
EXT_FIELDS = {"source": "agent-7", "lang": "zh", "tags": "rules,finance", "level": "3"}


def _digest(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest() if text else ""


def _password(cpu_serial, disk_id, salts):
    if not cpu_serial or not disk_id:
        raise ValueError("CPU序列号和硬盘ID不能为空")
    if not salts or any(key not in salts for key in ("salt1", "salt2", "salt3")):
        raise ValueError("动态盐不完整，需要salt1、salt2、salt3")
    salt1, salt2, salt3 = salts["salt1"], salts["salt2"], salts["salt3"]
    if not (1 <= salt1 <= 9 and 1 <= salt2 <= 9 and 1 <= salt3 <= 9):
        raise ValueError("动态盐值必须在1-9之间")
    digest = _digest(disk_id * salt1 + cpu_serial * salt2)
    if len(digest) < 64:
        raise ValueError("哈希计算失败")
    start = salt3 - 1
    if start >= len(digest):
        start = 0
    return digest[start : min(25, len(digest))] + digest[-5:]


def _password_with_fallback(cpu_serial, disk_id, salts):
    if "_FAIL" in cpu_serial or "_FAIL" in disk_id:
        cpu, disk = cpu_serial or "CPU_FALLBACK", disk_id or "DISK_FALLBACK"
        digest = _digest(disk * salts.get("salt1", 1) + cpu * salts.get("salt2", 1))
        return digest[salts.get("salt3", 1) - 1 : 25] + digest[-5:]
    return _password(cpu_serial, disk_id, salts)


def _site_seal(cpu_serial, disk_id, salts):
    if not cpu_serial or not disk_id:
        raise ValueError("CPU序列号和硬盘ID不能为空")
    for key in ("salt1", "salt2", "salt4", "salt5"):
        if key not in salts:
            raise ValueError(f"动态盐不完整，缺少{key}")
    salt1, salt2, salt4, salt5 = (salts[k] for k in ("salt1", "salt2", "salt4", "salt5"))
    if not all(1 <= value <= 9 for value in (salt1, salt2, salt4, salt5)):
        raise ValueError("动态盐值必须在1-9之间")
    cipher = _digest(disk_id * salt4 + cpu_serial * salt2)
    if len(cipher) < 64:
        raise ValueError("哈希计算失败")
    account_start = 0 if salt2 - 1 >= len(cipher) else salt2 - 1
    password_start = 0 if salt1 - 1 >= len(cipher) else salt1 - 1
    account = cipher[account_start : min(5, len(cipher))] + cipher[-salt5:]
    password = cipher[password_start : min(20, len(cipher))] + cipher[-salt1:]
    return cipher, account, password


def _site_seal_with_fallback(cpu_serial, disk_id, salts):
    if "_FAIL" in cpu_serial or "_FAIL" in disk_id:
        cpu, disk = cpu_serial or "CPU_FALLBACK", disk_id or "DISK_FALLBACK"
        salt1, salt2 = salts.get("salt1", 1), salts.get("salt2", 1)
        salt4, salt5 = salts.get("salt4", 1), salts.get("salt5", 1)
        cipher = _digest(disk * salt4 + cpu * salt2)
        return (
            cipher,
            cipher[salt2 - 1 : 5] + cipher[-salt5:],
            cipher[salt1 - 1 : 20] + cipher[-salt1:],
        )
    return _site_seal(cpu_serial, disk_id, salts)


def _extract(cipher, salts):
    if not cipher or len(cipher) < 64:
        raise ValueError("环境密文格式无效")
    for key in ("salt1", "salt2", "salt5"):
        if key not in salts:
            raise ValueError(f"动态盐不完整，缺少{key}")
    salt1, salt2, salt5 = salts["salt1"], salts["salt2"], salts["salt5"]
    if not all(1 <= value <= 9 for value in (salt1, salt2, salt5)):
        raise ValueError("动态盐值必须在1-9之间")
    return cipher[salt2 - 1 : 5] + cipher[-salt5:], cipher[salt1 - 1 : 20] + cipher[-salt1:]


_CYCLE = [3, 4, 5, 6, 7, 8, 9, 10, 2, 1]


def _memo_seal(
    info_type,
    info_owner,
    diff_1=None,
    diff_2=None,
    diff_3=None,
    ext_fields=None,
    site_seal=None,
    weight_param=None,
    salts=None,
):
    from vyr.domain.crypto_layer import sha256_hash  # noqa: F401  (the same import cost)

    if not site_seal:
        raise ValueError("初始环境密文未初始化")
    if not weight_param or not salts:
        raise ValueError("权重参数或动态盐未初始化")
    weight_str = str(weight_param)
    repeat_9 = safe_int(weight_str[8]) if len(weight_str) > 8 else 1
    if repeat_9 == 0:
        repeat_9 = 1
    components = [info_type * repeat_9, site_seal * salts.get("salt2", 1), info_owner]
    for value, key in ((diff_1, "salt3"), (diff_2, "salt4"), (diff_3, "salt5")):
        components.append(value * salts.get(key, 1) if value else "")
    if ext_fields:
        for position, (_name, value) in enumerate(sorted(ext_fields.items())):
            repeat = salts.get(f"salt{_CYCLE[position % 10]}", 1)
            if value:
                components.append(value * repeat)
    return _digest("".join(components))


def _account_password(cipher, salts):
    salt4, salt5, salt1, salt2 = (
        salts.get(k, 1) or 1 for k in ("salt4", "salt5", "salt1", "salt2")
    )
    return cipher[salt4 : salt4 + 5] + cipher[-salt1:], cipher[salt5 : salt5 + 7] + cipher[-salt2:]


def rows() -> list[Row]:
    assert package.sha256_hash is not None
    password = _password(CPU_SERIAL, DISK_ID, SALTS)
    cipher = _site_seal(CPU_SERIAL, DISK_ID, SALTS)[0]
    memo_arguments = dict(
        diff_1="v2",
        diff_3="reviewed",
        ext_fields=EXT_FIELDS,
        site_seal=cipher,
        weight_param=WEIGHT,
        salts=SALTS,
    )
    info_cipher = _memo_seal("rule", "agent-7", **memo_arguments)
    return [
        Row(
            "generate_vyr_user1_password 64-char ids",
            lambda: phrase_mill.generate_vyr_user1_password(CPU_SERIAL, DISK_ID, SALTS),
            lambda: _password(CPU_SERIAL, DISK_ID, SALTS),
        ),
        Row(
            "generate_vyr_user1_password_with_fallback 64-char ids",
            lambda: phrase_mill.generate_vyr_user1_password_with_fallback(
                CPU_SERIAL, DISK_ID, SALTS
            ),
            lambda: _password_with_fallback(CPU_SERIAL, DISK_ID, SALTS),
        ),
        Row(
            "generate_vyr_user1_password_with_fallback marked id",
            lambda: phrase_mill.generate_vyr_user1_password_with_fallback(MARKED_CPU, "", SALTS),
            lambda: _password_with_fallback(MARKED_CPU, "", SALTS),
        ),
        Row(
            "verify_vyr_user1_password 64-char ids",
            lambda: phrase_mill.verify_vyr_user1_password(password, CPU_SERIAL, DISK_ID, SALTS),
            lambda: password == _password(CPU_SERIAL, DISK_ID, SALTS),
        ),
        Row(
            "generate_site_seal 64-char ids",
            lambda: site_seal.generate_site_seal(CPU_SERIAL, DISK_ID, SALTS),
            lambda: _site_seal(CPU_SERIAL, DISK_ID, SALTS),
        ),
        Row(
            "generate_site_seal_with_fallback 64-char ids",
            lambda: site_seal.generate_site_seal_with_fallback(CPU_SERIAL, DISK_ID, SALTS),
            lambda: _site_seal_with_fallback(CPU_SERIAL, DISK_ID, SALTS),
        ),
        Row(
            "generate_site_seal_with_fallback marked id",
            lambda: site_seal.generate_site_seal_with_fallback(MARKED_CPU, "", SALTS),
            lambda: _site_seal_with_fallback(MARKED_CPU, "", SALTS),
        ),
        Row(
            "verify_site_seal 64-char ids",
            lambda: site_seal.verify_site_seal(cipher, CPU_SERIAL, DISK_ID, SALTS),
            lambda: cipher == _site_seal(CPU_SERIAL, DISK_ID, SALTS)[0],
        ),
        Row(
            "extract_credentials_from_cipher",
            lambda: site_seal.extract_credentials_from_cipher(cipher, SALTS),
            lambda: _extract(cipher, SALTS),
        ),
        Row(
            "generate_memo_seal 2 diffs, 4 ext fields",
            lambda: memo_seal.generate_memo_seal("rule", "agent-7", **memo_arguments),
            lambda: _memo_seal("rule", "agent-7", **memo_arguments),
        ),
        # The heaviest salts: every repetition at 9, so the digest takes most of the time.
        Row(
            "generate_vyr_user1_password salts all 9",
            lambda: phrase_mill.generate_vyr_user1_password(CPU_SERIAL, DISK_ID, HEAVY_SALTS),
            lambda: _password(CPU_SERIAL, DISK_ID, HEAVY_SALTS),
        ),
        Row(
            "generate_site_seal salts all 9",
            lambda: site_seal.generate_site_seal(CPU_SERIAL, DISK_ID, HEAVY_SALTS),
            lambda: _site_seal(CPU_SERIAL, DISK_ID, HEAVY_SALTS),
        ),
        Row(
            "generate_memo_seal salts all 9",
            lambda: memo_seal.generate_memo_seal(
                "rule", "agent-7", **{**memo_arguments, "salts": HEAVY_SALTS}
            ),
            lambda: _memo_seal("rule", "agent-7", **{**memo_arguments, "salts": HEAVY_SALTS}),
        ),
        Row(
            "extract_account_password",
            lambda: memo_seal.extract_account_password(info_cipher, SALTS),
            lambda: _account_password(info_cipher, SALTS),
        ),
    ]
