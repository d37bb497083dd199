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


def storage_record() -> None:
    from vyr.domain.crypto_layer.record_capsule import RecordCapsule, RecordCapsuleBuilder

    step("Storage record: plain content next to three hashed parts, kept as JSON")
    # Callers put digests computed elsewhere into the record; here, digests of sample texts.
    account, password, hardware = (
        digest_kernel.sha256_hash(text) for text in ("account", "password", "hardware")
    )
    builder = (
        RecordCapsuleBuilder()
        .with_info_type("user_preference")
        .with_info_owner("agent-alpha")
        .with_info_plaintext("用户偏好简洁的回答")
        .with_extract_account(account)
        .with_extract_password(password)
        .with_hardware_hash(hardware)
    )
    record = builder.build()
    print("built:", record, "valid:", record.validate())

    stored = record.to_json()
    shown = stored
    for digest in (account, password, hardware):
        shown = shown.replace(digest, short(digest))
    print("as JSON:", shown)

    again = RecordCapsule.from_json(stored)
    print("read back:", again, "same fields:", again.to_dict() == record.to_dict())
    again.hardware_hash = again.hardware_hash[:63]
    print("with a 63-digit hardware hash, valid:", again.validate())


def cognition_encryptor() -> None:
    from dataclasses import replace

    from vyr.domain.crypto_layer.thought_lock import ThoughtLocker
    from vyr.models.cognition_model import CognitionRule

    step("Cognition encryptor: credentials hashed, content kept plain")
    # The salts dict as extract_grain_picks derives it from a root key (sample values here).
    salts = {f"salt{i}": value for i, value in enumerate([3, 4, 2, 5, 6, 7, 8, 9, 1, 2], 1)}
    locker = ThoughtLocker(salts)
    rule = CognitionRule(
        rule_id="rule-001",
        rule_type="preference",
        info_type="user_preference",
        info_owner="agent-alpha",
        content="用户偏好简洁的回答",
        diff1="tone",
        diff2="length",
        ext_fields={1: "zh-CN", 2: "concise"},
    )
    record = locker.encrypt(rule, agent_uuid="7d4c1a52-8e0f-4b6a-9c3d-2f1e0a9b8c7d")
    print(f"record {record.unit_id}: type={record.info_type!r} owner={record.info_owner!r}")
    print(f"  content (plain): {record.content!r}")
    print(
        f"  extract_account={short(record.extract_account, 4)} "
        f"extract_password={short(record.extract_password, 4)} "
        f"hardware_hash={short(record.hardware_hash)}"
    )
    print("verify the stored record:", locker.verify(record, rule))

    last = record.extract_password[-1]
    tampered = replace(
        record, extract_password=record.extract_password[:-1] + ("0" if last != "0" else "1")
    )
    print("verify with one character of the password changed:", locker.verify(tampered, rule))
    print(
        "verify against a rule with another diff1:",
        locker.verify(record, replace(rule, diff1="mood")),
    )


def main() -> None:
    hashing()
    hardware_fingerprint()
    storage_record()
    cognition_encryptor()
    # later steps are called here, in the order of the sections above


if __name__ == "__main__":
    main()
