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


def key_material() -> dict[str, int]:
    """A weight parameter, a root key, and the salts that every credential below is steered by."""
    from vyr.domain.crypto_layer import grain_pick, master_split, tally_mint

    step("Key material: weight parameter, root key, dynamic salts")
    # Millisecond clock followed by a random 100..999: 16 digits today.
    weight_param = tally_mint.generate_weight_parameter()
    parsed = tally_mint.parse_weight_parameter(weight_param)
    print(f"weight_param = {weight_param} -> {parsed}")
    print("looks like a weight parameter:", tally_mint.validate_weight_parameter(weight_param))
    print(
        "first and last digit:",
        tally_mint.get_weight_digit(weight_param, 1),
        tally_mint.get_weight_digit_from_end(weight_param, 1),
    )

    # The root key joins the personal key and the weight parameter at the first "_".
    root_key = f"个人密钥-alpha-2024_{weight_param}"
    personal_key, parsed_weight = master_split.parse_root_key(root_key)
    assert parsed_weight == weight_param
    print(f"parse_root_key -> personal_key={short(personal_key)!r}, weight_param={parsed_weight}")
    # Without a usable weight part the default 1000 stands in (and a debug record is logged).
    print("parse_root_key('only-a-key') ->", master_split.parse_root_key("only-a-key"))

    salts = grain_pick.extract_grain_picks(personal_key, parsed_weight)
    print("salts:", " ".join(f"{key}={value}" for key, value in salts.items()))
    print("validate_salts:", grain_pick.validate_salts(salts))
    print("get_salt(salts, 3) =", grain_pick.get_salt(salts, 3))
    # The same user always gets the same salts; none is stored.
    assert grain_pick.extract_grain_picks(personal_key, parsed_weight) == salts
    return salts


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


def credential_derivation() -> None:
    """The first user's password, the environment cipher and an info cipher, from this machine."""
    from vyr.domain.crypto_layer import grain_pick, host_imprint, memo_seal, phrase_mill, site_seal

    step("Credential derivation: user password, environment cipher, info cipher")
    personal_key, weight_param = "个人密钥-alpha-2024", 1735689012345678
    salts = grain_pick.extract_grain_picks(personal_key, weight_param)
    if hasattr(host_imprint, "get_hardware_info"):
        cpu_serial, disk_id, _motherboard = host_imprint.get_hardware_info()
    else:  # sample identifiers where the hardware module is not there yet
        cpu_serial, disk_id = "BFEBFBFF000906EA", "WD-WX12A3456789"
    print(f"cpu_serial={cpu_serial!r} disk_id={disk_id!r}")

    # Never stored: whoever needs the password derives it again from the same machine and salts.
    # A marked identifier ("_FAIL") takes the tolerant road, which never refuses.
    password = phrase_mill.generate_vyr_user1_password_with_fallback(cpu_serial, disk_id, salts)
    print(f"vyr_user1 password = {short(password)} ({len(password)} characters)")
    print("verify it:", phrase_mill.verify_vyr_user1_password(password, cpu_serial, disk_id, salts))
    try:
        phrase_mill.generate_vyr_user1_password(cpu_serial, disk_id, {"salt1": 1})
    except phrase_mill.PasswordGenerationError as error:
        print("strict generation without salt2, salt3:", error)

    cipher, account, extract_password = site_seal.generate_site_seal_with_fallback(
        cpu_serial, disk_id, salts
    )
    print(
        f"environment cipher = {short(cipher)} account={short(account, 4)} "
        f"password={short(extract_password, 4)}"
    )
    # A stored cipher gives the same account and password back without reading the hardware.
    assert site_seal.extract_credentials_from_cipher(cipher, salts) == (account, extract_password)
    print("verify the cipher:", site_seal.verify_site_seal(cipher, cpu_serial, disk_id, salts))

    info_cipher = memo_seal.generate_memo_seal(
        "user_preference",
        "agent-alpha",
        diff_1="tone",
        ext_fields={"lang": "zh-CN", "style": "concise"},
        site_seal=cipher,
        weight_param=weight_param,
        salts=salts,
    )
    virtual_account, virtual_password = memo_seal.extract_account_password(info_cipher, salts)
    print(
        f"info cipher = {short(info_cipher)} virtual account={short(virtual_account, 4)} "
        f"virtual password={short(virtual_password, 4)}"
    )


# -- symmetric encryption and derived credentials ----------------------------------------------


def symmetric_encryption() -> None:
    """An item under its key N, the derived credentials, and the user's root key and weight."""
    from vyr.domain.crypto_layer import grain_pick, login_forge, master_vault, slot_cipher

    step("Symmetric encryption: an item under its key N")
    item = "用户的手机号是 138-0000-0000"
    # The key N of an item is the digest of the item itself; the same item always encrypts alike.
    ciphertext, key_n = slot_cipher.encrypt_info(item)
    print(f"key N      = {short(key_n)}  ciphertext = {ciphertext}")
    assert slot_cipher.decrypt_info(ciphertext, key_n) == item
    # Keys are 64 hex digits in either case; anything else is refused.
    print(
        "decrypt with the key in upper case:", slot_cipher.decrypt_info(ciphertext, key_n.upper())
    )
    try:
        slot_cipher.decrypt_info(ciphertext, slot_cipher.generate_aes_key_4())
    except slot_cipher.SlotCipherError as error:
        print("decrypt with another key:", error)

    step("Derived credentials: storage, query and migration")
    personal_key, weight_param = "个人密钥-alpha-2024", 1735689012345678
    salts = grain_pick.extract_grain_picks(personal_key, weight_param)
    # The environment cipher comes from the credential derivation step; a digest stands in here.
    site_seal = digest_kernel.sha256_hash("environment cipher of this machine")
    account, password = login_forge.generate_derived_credentials(
        "phone", "agent-7", site_seal, weight_param, salts
    )
    print(f"stored with   account={account!r} password={short(password)}")
    print(
        "verify (the environment cipher passed as disk_id):",
        login_forge.verify_derived_credentials(
            account, password, "phone", "agent-7", site_seal, weight_param, salts
        ),
    )
    query = login_forge.generate_query_credentials(
        "phone", "agent-7", "DISK-1", weight_param, salts
    )
    print(f"query with    account={query[0]!r} password={short(query[1])}")
    migration = login_forge.generate_migration_credentials("migration key", salts)
    print(f"migration     account={migration[0]!r} password={short(migration[1])}")

    step("Root key record and weight parameter, encrypted for storage")
    root_key = f"{personal_key}_{weight_param}"
    fingerprint = digest_kernel.sha256_hash("fingerprint of this machine")
    record = master_vault.encrypt_root_key_data(root_key, "migration key", fingerprint)
    # To read it back the application derives aes_key_2 from the parsed root key.
    aes_key_2 = master_vault.get_aes_key_2(personal_key, str(weight_param))
    fields = master_vault.decrypt_root_key_data(record, aes_key_2)
    print(f"record ciphertext = {short(record, 24)}")
    print("decrypted fields:", {name: short(value) for name, value in fields.items()})
    encrypted_weight = master_vault.encrypt_weight_param(str(weight_param), aes_key_2)
    # What comes back is the nine-digit expansion of the first digit, not the weight itself.
    print("weight parameter back:", master_vault.decrypt_weight_param(encrypted_weight, aes_key_2))
    try:
        master_vault.encrypt_root_key_data("no weight part", "migration key", fingerprint)
    except Exception as error:  # the module raises the plain Exception class
        print("root key without a weight parameter:", error)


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
    key_material()
    hardware_fingerprint()
    credential_derivation()
    symmetric_encryption()
    storage_record()
    cognition_encryptor()
    # later steps are called here, in the order of the sections above


if __name__ == "__main__":
    main()
