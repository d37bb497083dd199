"""The crypto layer end to end, in the order an application uses it.

Run after building:  PYTHONPATH=build/tree python3 examples/walkthrough.py
Each step prints what it produced; secrets are shown shortened.
"""

from vyr.domain.crypto_layer import digest_kernel


def short(secret: str, keep: int = 8) -> str:
    """A secret shown by its first characters only."""
    return secret if len(secret) <= keep else secret[:keep] + "…"


def step(title: str) -> None:
    print(f"\n== {title}")


def hashing() -> None:
    step("Hashing: one SHA-256 for the whole layer")
    for text in ("abc", "中文信息", ""):
        digest = digest_kernel.sha256_hash(text)
        print(f"sha256_hash({text!r}) = {digest!r}")
        if text:
            assert digest_kernel.verify_sha256_hash(text, digest)
    print(
        "verify against an upper-case digest:",
        digest_kernel.verify_sha256_hash("abc", digest_kernel.sha256_hash("abc").upper()),
    )


# -- key material ------------------------------------------------------------------------------

# -- hardware fingerprint ----------------------------------------------------------------------

# -- credential derivation ---------------------------------------------------------------------

# -- symmetric encryption and derived credentials ----------------------------------------------

# -- storage record and cognition encryptor ----------------------------------------------------


def main() -> None:
    hashing()
    # later steps are called here, in the order of the sections above


if __name__ == "__main__":
    main()
