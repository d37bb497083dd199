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


def hardware_fingerprint() -> None:
    from vyr.domain.crypto_layer import host_imprint

    step("Hardware fingerprint: this machine's triple, its status and its fingerprint")
    cpu_serial, disk_id, motherboard_serial = host_imprint.get_hardware_info()
    print(f"cpu_serial         = {cpu_serial!r}")
    print(f"disk_id            = {disk_id!r}")
    print(f"motherboard_serial = {motherboard_serial!r}")
    # "failed": a fallback value built from what could be read; "unknown": nothing could be read.
    for item, entry in host_imprint.get_hardware_collection_status().items():
        print(f"status {item:11} failed={entry['failed']!s:5} unknown={entry['unknown']}")
    fingerprint = host_imprint.get_host_imprint()
    print("fingerprint        =", fingerprint)
    # An application stores the fingerprint and checks it at start-up. Values read from usage
    # figures (the Linux disk fallback) move with the machine, so a later check can differ.
    print("changed since stored fingerprint:", host_imprint.check_hardware_change(fingerprint))
    print("changed, nothing stored yet:     ", host_imprint.check_hardware_change(""))
    upper_case = fingerprint.upper()
    print("changed, stored in upper case:   ", host_imprint.check_hardware_change(upper_case))


# -- credential derivation ---------------------------------------------------------------------

# -- symmetric encryption and derived credentials ----------------------------------------------

# -- storage record and cognition encryptor ----------------------------------------------------


def main() -> None:
    hashing()
    hardware_fingerprint()
    # later steps are called here, in the order of the sections above


if __name__ == "__main__":
    main()
