"""Rows for the digest: the layer against hashlib as a user would call it."""

import hashlib

from bench_modules import Row
from vyr.domain.crypto_layer import digest_kernel


def _plain_text(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()


def _plain_bytes(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def rows() -> list[Row]:
    out = []
    for size in (10, 64, 1000, 1_000_000):
        for kind, unit in (("ascii", "a"), ("cjk", "中")):
            text = unit * size
            data = text.encode("utf-8")
            out.append(
                Row(
                    f"sha256_hash {kind} {size} chars",
                    lambda t=text: digest_kernel.sha256_hash(t),
                    lambda t=text: _plain_text(t),
                )
            )
            out.append(
                Row(
                    f"sha256_hash_bytes {kind} {len(data)} bytes",
                    lambda d=data: digest_kernel.sha256_hash_bytes(d),
                    lambda d=data: _plain_bytes(d),
                )
            )
    # Chinese with ASCII names, digits and punctuation in between, as application text has them.
    mixed = "用户 admin 的密钥已更新: 版本 42, 校验通过 (ok). "
    for size in (64, 1000):
        text = (mixed * (size // len(mixed) + 1))[:size]
        out.append(
            Row(
                f"sha256_hash mixed {size} chars",
                lambda t=text: digest_kernel.sha256_hash(t),
                lambda t=text: _plain_text(t),
            )
        )
    return out
