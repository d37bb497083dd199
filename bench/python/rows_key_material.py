"""Rows for the key material: the layer against the same rules written in plain Python."""

from bench_modules import Row
from vyr.domain.crypto_layer import grain_pick, master_split
from vyr.domain.crypto_layer.utils import safe_int

DEFAULT_WEIGHT_PARAM = 1000


def plain_parse_root_key(root_key: str) -> tuple[str, int]:
    """Root key parsing as a user would write it (logging left out: the records are not timed)."""
    if not root_key:
        return "", DEFAULT_WEIGHT_PARAM
    if "_" not in root_key:
        return root_key, DEFAULT_WEIGHT_PARAM
    parts = root_key.split("_", 1)
    try:
        weight_param = safe_int(parts[1])
    except ValueError:
        weight_param = DEFAULT_WEIGHT_PARAM
    return parts[0], weight_param


def plain_extract_grain_picks(personal_key: str, weight_param: int) -> dict[str, int]:
    """The salts rule as a user would write it, with Python's exact integers."""
    if not personal_key or len(personal_key) < 8:
        raise ValueError("个人密钥必须至少8位字符")
    if weight_param <= 0:
        raise ValueError("权重参数必须是正整数")
    key_length = len(personal_key)
    salts = {}
    salt1 = key_length % 10
    salts["salt1"] = salt1 if salt1 != 0 else 1
    salt2 = weight_param % 10
    salts["salt2"] = salt2 if salt2 != 0 else 1
    ascii_sum = sum(ord(c) for c in personal_key)
    salt3 = ascii_sum % 10
    salts["salt3"] = salt3 if salt3 != 0 else 1
    salt4 = (key_length + weight_param) % 10
    salts["salt4"] = salt4 if salt4 != 0 else 1
    weight_str = str(weight_param)
    salt5 = safe_int(weight_str[-2]) if len(weight_str) >= 2 else 1
    salts["salt5"] = salt5 if salt5 != 0 else 1
    salt6 = (ascii_sum + weight_param) % 10
    salts["salt6"] = salt6 if salt6 != 0 else 2
    salt7 = ((key_length % 10) * ((key_length // 10) % 10)) % 10
    salts["salt7"] = salt7 if salt7 != 0 else 4
    salt8 = (key_length * weight_param) % 10
    salts["salt8"] = salt8 if salt8 != 0 else 1
    salt9 = (ascii_sum ^ key_length) % 10
    salts["salt9"] = salt9 if salt9 != 0 else 5
    salt10 = (weight_param * ascii_sum) % 10
    salts["salt10"] = salt10 if salt10 != 0 else 3
    return salts


def rows() -> list[Row]:
    out = []
    for label, root_key in (
        ("16-digit weight", "myPersonalKey2024_1700000000000123"),
        ("25-digit weight", "myPersonalKey2024_1234567890123456789012345"),
        ("non-ASCII key", "中文个人密钥😀_1700000000000123"),
    ):
        out.append(
            Row(
                f"parse_root_key {label}",
                lambda r=root_key: master_split.parse_root_key(r),
                lambda r=root_key: plain_parse_root_key(r),
            )
        )
    for label, personal_key, weight_param in (
        ("16-char key, 16-digit weight", "myPersonalKey202", 1_700_000_000_000_123),
        ("16-char key, 25-digit weight", "myPersonalKey202", 1_234_567_890_123_456_789_012_345),
        ("64-char key, 16-digit weight", "k" * 64, 1_700_000_000_000_123),
        (
            "16-char CJK key, 16-digit weight",
            "中文个人密钥" * 2 + "密钥密钥",
            1_700_000_000_000_123,
        ),
    ):
        out.append(
            Row(
                f"extract_grain_picks {label}",
                lambda k=personal_key, w=weight_param: grain_pick.extract_grain_picks(k, w),
                lambda k=personal_key, w=weight_param: plain_extract_grain_picks(k, w),
            )
        )
    return out
