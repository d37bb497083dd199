"""Secrets leave no trace.

No failure shows a secret: every failing path runs on recognisable secrets, and no log record,
exception message or repr (of the failure, of anything chained to it, or of a returned object)
may contain one. No call leaves one in memory: after each call that handles a key or builds a
combined text, a fresh process scans its own writable memory for bytes that only the layer ever
held (memory_scan.py).
"""

import base64
import ctypes
import hashlib
import logging
import os
import pathlib
import subprocess
import sys
import traceback
from dataclasses import dataclass

import pytest

from vyr.domain.crypto_layer import digest_kernel as dk
from vyr.domain.crypto_layer import grain_pick as gp
from vyr.domain.crypto_layer import login_forge as lf
from vyr.domain.crypto_layer import master_split as ms
from vyr.domain.crypto_layer import master_vault as mv
from vyr.domain.crypto_layer import memo_seal as mm
from vyr.domain.crypto_layer import phrase_mill as pm
from vyr.domain.crypto_layer import record_capsule as rc
from vyr.domain.crypto_layer import site_seal as ss
from vyr.domain.crypto_layer import slot_cipher as sc
from vyr.domain.crypto_layer import tally_mint as tm
from vyr.domain.crypto_layer import thought_lock as tl
from vyr.models.cognition_model import CognitionRule

PERSONAL_KEY = "PKsecretQ7ZX9personal"
WEIGHT = 1765432109876517
ROOT_KEY = f"{PERSONAL_KEY}_{WEIGHT}"
MIGRATE_KEY = "MIGsecretR4TL2migrate"
PASSWORD = "PWsecretK8DN3password"
PLAINTEXT = "PTsecretB5VW1plaintext 明文"
KEY = "5ec7e75ec7e7000102030405060708090a0b0c0d0e0f10111213141516175ec7"
WRONG_KEY = "5ec7e7" + "ff" * 29
SALTS = gp.extract_grain_picks(PERSONAL_KEY, WEIGHT)
AES_KEY_2 = mv.get_aes_key_2(PERSONAL_KEY, str(WEIGHT))
AES_KEY_3 = mv._get_aes_key_3(AES_KEY_2)
CPU, DISK = "BFEBFBFF000906EA", "S4EWNX0R123456"
SEAL, SEAL_ACCOUNT, SEAL_PASSWORD = ss.generate_site_seal(CPU, DISK, SALTS)
DERIVED = lf.generate_derived_credentials("note", "agent", SEAL, WEIGHT, SALTS)
MIGRATION = lf.generate_migration_credentials(MIGRATE_KEY, SALTS)
USER_PASSWORD = pm.generate_vyr_user1_password(CPU, DISK, SALTS)

SECRETS = {
    "personal key": PERSONAL_KEY,
    "root key": ROOT_KEY,
    "weight": str(WEIGHT),
    "migrate key": MIGRATE_KEY,
    "password": PASSWORD,
    "plaintext": PLAINTEXT,
    "plaintext start": PLAINTEXT[:13],
    "key": KEY,
    "key start": KEY[:12],
    "root key hash": AES_KEY_2,
    "cipher key text": AES_KEY_3,
    "environment cipher": SEAL,
    "extract password": SEAL_PASSWORD,
    "derived password": DERIVED[1],
    "migration password": MIGRATION[1],
    "user password": USER_PASSWORD,
}

CIPHERTEXT = sc.encrypt_with_slot_cipher(PLAINTEXT, KEY)
# Decrypts under KEY to bytes that are not UTF-8, with the plaintext in front of the bad byte.
UNDECODABLE = sc.encrypt_with_slot_cipher(PLAINTEXT + "\ud800", KEY)
ROOT_RECORD = mv.encrypt_root_key_data(ROOT_KEY, MIGRATE_KEY, "CPU|DISK|BOARD")
WEIGHT_RECORD = mv.encrypt_weight_param(str(WEIGHT), AES_KEY_2)
BAD_SALTS = {**SALTS, "salt4": 10, "salt2": "x"}
RULE = CognitionRule(rule_type=PASSWORD, info_owner="alice", content=PLAINTEXT, diff1=MIGRATE_KEY)


def found_secrets(text):
    return sorted(name for name, secret in SECRETS.items() if secret in text)


def exposed_texts(error):
    """What a failure shows: its message and repr and those of everything chained to it."""
    texts = []
    seen = set()
    while error is not None and id(error) not in seen:
        seen.add(id(error))
        texts += [str(error), repr(error), *traceback.format_exception_only(error)]
        texts += [repr(argument) for argument in error.args]
        error = error.__cause__ or error.__context__
    return texts


def log_texts(records):
    texts = []
    for record in records:
        texts.append(record.getMessage())
        if record.exc_info:
            texts += exposed_texts(record.exc_info[1])
    return texts


def collect(call, caplog):
    """Every text a call shows: its failure's texts and its log records. A result is the caller's
    own (a split root key holds the personal key), so only what a failure shows is inspected."""
    caplog.clear()
    with caplog.at_level(logging.DEBUG):
        try:
            call()
            texts = []
        except Exception as error:  # noqa: BLE001 - any failure is inspected
            texts = exposed_texts(error)
    return texts + log_texts(caplog.records)


# Failing paths, each handed secrets (a few, such as the verifications, answer instead of failing:
# their log records still count).
FAILING_CALLS = {
    "slot_cipher wrong key": lambda: sc.decrypt_with_slot_cipher(CIPHERTEXT, WRONG_KEY),
    "slot_cipher short key": lambda: sc.encrypt_with_slot_cipher(PLAINTEXT, KEY[:-1]),
    "slot_cipher key not hex": lambda: sc.encrypt_with_slot_cipher(PLAINTEXT, KEY[:-1] + "z"),
    "slot_cipher damaged text": lambda: sc.decrypt_with_slot_cipher(CIPHERTEXT[:-3], KEY),
    "slot_cipher key as ciphertext": lambda: sc.decrypt_with_slot_cipher(KEY + "é", KEY),
    "slot_cipher info wrong key": lambda: sc.decrypt_info(CIPHERTEXT, WRONG_KEY),
    "slot_cipher key 4 wrong key": lambda: sc.decrypt_with_aes_key_4(CIPHERTEXT, WRONG_KEY),
    "slot_cipher key 4 bad key": lambda: sc.encrypt_with_aes_key_4(PLAINTEXT, PASSWORD),
    "login_forge decrypt wrong key": lambda: lf.aes_decrypt(
        lf.aes_encrypt(PLAINTEXT, KEY), WRONG_KEY),
    "login_forge encrypt bad key": lambda: lf.aes_encrypt(PLAINTEXT, PASSWORD),
    "login_forge decrypt bad key": lambda: lf.aes_decrypt(CIPHERTEXT, MIGRATE_KEY),
    "login_forge empty key": lambda: lf.aes_encrypt(PLAINTEXT, ""),
    "derived bad salts": lambda: lf.generate_derived_credentials(
        PLAINTEXT, "agent", SEAL, WEIGHT, BAD_SALTS),
    "derived bad weight": lambda: lf.generate_derived_credentials(
        PLAINTEXT, "agent", SEAL, -WEIGHT, SALTS),
    "derived missing salt": lambda: lf.generate_derived_credentials(
        PLAINTEXT, "agent", SEAL, WEIGHT, {"salt1": 1}),
    "query bad salts": lambda: lf.generate_query_credentials(
        PLAINTEXT, "agent", DISK, WEIGHT, BAD_SALTS),
    "verify derived": lambda: lf.verify_derived_credentials(
        DERIVED[0], PASSWORD, "note", "agent", DISK, WEIGHT, SALTS),
    "migration empty salts": lambda: lf.generate_migration_credentials(MIGRATE_KEY, {}),
    "migration bad salts": lambda: lf.generate_migration_credentials(MIGRATE_KEY, BAD_SALTS),
    "user password bad salts": lambda: pm.generate_vyr_user1_password(CPU, DISK, BAD_SALTS),
    "user password verify": lambda: pm.verify_vyr_user1_password(PASSWORD, CPU, DISK, SALTS),
    "user password fallback": lambda: pm.generate_vyr_user1_password_with_fallback(
        "CPU_FAIL", DISK, BAD_SALTS),
    "site seal bad salts": lambda: ss.generate_site_seal(CPU, DISK, BAD_SALTS),
    "site seal verify": lambda: ss.verify_site_seal(PASSWORD, CPU, DISK, SALTS),
    "site seal extract short": lambda: ss.extract_credentials_from_cipher(SEAL[:10], SALTS),
    "site seal extract bad salts": lambda: ss.extract_credentials_from_cipher(SEAL, BAD_SALTS),
    "memo seal bad salts": lambda: mm.generate_memo_seal(
        PLAINTEXT, "owner", MIGRATE_KEY, site_seal=SEAL, weight_param=WEIGHT, salts=BAD_SALTS),
    "memo seal no weight": lambda: mm.generate_memo_seal(PLAINTEXT, "owner", site_seal=SEAL),
    "memo extract bad salts": lambda: mm.extract_account_password(SEAL, BAD_SALTS),
    "grain short key": lambda: gp.extract_grain_picks(PERSONAL_KEY[:5], WEIGHT),
    "grain bad weight": lambda: gp.extract_grain_picks(PERSONAL_KEY, -WEIGHT),
    "grain single salt": lambda: gp.extract_single_salt(PERSONAL_KEY, WEIGHT, 9),
    "grain get salt": lambda: gp.get_salt({"salt1": PASSWORD}, 2),
    "split no weight": lambda: ms.parse_root_key(PERSONAL_KEY),
    "split bad weight": lambda: ms.parse_root_key(PERSONAL_KEY + "_" + PASSWORD),
    "split bad weight value": lambda: ms.get_weight_param(f"{PERSONAL_KEY}_{WEIGHT}x"),
    "tally short": lambda: tm.parse_weight_parameter(WEIGHT % 1000),
    "tally position": lambda: tm.get_weight_digit(WEIGHT, 99),
    "tally position from end": lambda: tm.get_weight_digit_from_end(WEIGHT, -1),
    "vault root key without weight": lambda: mv.encrypt_root_key_data(
        PERSONAL_KEY, MIGRATE_KEY, "host"),
    "vault root key wrong key": lambda: mv.decrypt_root_key_data(ROOT_RECORD, AES_KEY_2[::-1]),
    "vault root key damaged": lambda: mv.decrypt_root_key_data(ROOT_RECORD[:-4], AES_KEY_2),
    "vault record not a record": lambda: mv.decrypt_root_key_data(
        lf.aes_encrypt(PLAINTEXT, mv.hash_migrate_key(AES_KEY_3)), AES_KEY_2),
    "vault weight wrong key": lambda: mv.decrypt_weight_param(WEIGHT_RECORD, AES_KEY_2[::-1]),
    "vault weight damaged": lambda: mv.decrypt_weight_param(WEIGHT_RECORD + "!", AES_KEY_2),
    "vault weight not UTF-8": lambda: mv.decrypt_weight_param(
        mv.encrypt_weight_param(PLAINTEXT + "\ud800", AES_KEY_2), AES_KEY_2),
    "vault expand": lambda: mv.expand_weight_param(PASSWORD),
    "digest verify": lambda: dk.verify_sha256_hash(PASSWORD, AES_KEY_2),
    "digest verify type": lambda: dk.verify_sha256_hash(PASSWORD, 5),
    "record from_json syntax": lambda: rc.RecordCapsule.from_json(
        '{"info_plaintext": "' + PLAINTEXT + '", "extract_password": ' + PASSWORD + "}"),
    "record from_json type": lambda: rc.RecordCapsule.from_json(
        '{"info_plaintext": "' + PLAINTEXT + '", "extract_password": 5}'),
    "record from_dict type": lambda: rc.RecordCapsule.from_dict(
        {"info_plaintext": PLAINTEXT.encode(), "extract_password": PASSWORD}),
    "record validate": lambda: rc.RecordCapsule(
        "t", "o", PLAINTEXT, PASSWORD, PASSWORD, KEY).validate(),
    "locker bad salts": lambda: tl.ThoughtLocker(BAD_SALTS).encrypt(RULE, "agent"),
    "locker verify": lambda: tl.ThoughtLocker(dict(SALTS)).verify(
        rc.RecordCapsule("t", "o", PLAINTEXT, PASSWORD, PASSWORD, KEY), RULE),
    "locker no salts": lambda: tl.ThoughtLocker({}),
}  # fmt: skip


@pytest.mark.parametrize("label", FAILING_CALLS)
def test_no_secret_in_failures_or_logs(label, caplog):
    texts = collect(FAILING_CALLS[label], caplog)
    assert [(found_secrets(text), text) for text in texts if found_secrets(text)] == []


# A decryption whose plaintext is not UTF-8 fails with the decoder's error chained as the
# failure's __context__. The decoder's own error would hold the whole decrypted plaintext (its
# repr and args); the chained one carries the offending bytes alone, the rest zeroed.
UNDECODABLE_CALLS = {
    "slot_cipher": lambda: sc.decrypt_with_slot_cipher(UNDECODABLE, KEY),
    "slot_cipher info": lambda: sc.decrypt_info(UNDECODABLE, KEY),
    "login_forge": lambda: lf.aes_decrypt(lf.aes_encrypt(PLAINTEXT + "\ud800", KEY), KEY),
}


@pytest.mark.parametrize("label", UNDECODABLE_CALLS)
def test_undecodable_plaintext_is_not_shown_by_the_chained_decoder_error(label, caplog):
    texts = collect(UNDECODABLE_CALLS[label], caplog)
    assert [(found_secrets(text), text) for text in texts if found_secrets(text)] == []


def test_no_secret_in_the_record_text_forms():
    """The record's str and repr name its type, owner and version, never its content."""
    record = rc.RecordCapsule("note", "owner", PLAINTEXT, *DERIVED, SEAL)
    for text in (str(record), repr(record), format(record)):
        assert found_secrets(text) == [], text


def test_the_secrets_are_recognised():
    """The check would see a secret where one is shown."""
    assert found_secrets(f"x {PLAINTEXT[:20]} {AES_KEY_3} y") == [
        "cipher key text",
        "plaintext start",
    ]


# ---------------------------------------------------------------------------------------------
# No call leaves a secret in memory. Each call runs in a fresh interpreter that then counts the
# secret's copies in its own writable memory (freed memory included). The secrets are bytes the
# caller never holds: the raw AES key when the caller passes its hex text (or a text whose digest
# is the key), the key texts made on the way, a derivation's combined text, the whole digest of a
# secret whose cuts alone leave the call. A key or digest is scanned as windows of 16 bytes, each
# handed to the scanned process as two halves that it holds apart; a combined text is scanned at a
# joint of two of its pieces, so that no input of the caller holds it.

SCAN = pathlib.Path(__file__).with_name("memory_scan.py")
SCAN_KEY = "3c9f0e5d8a7b6c4d2e1f00112233445566778899aabbccddeeff0123456789ab"
SCAN_WRAPPER_KEY = "key text of the caller 调用方的密钥"
SCAN_PERSONAL_KEY = "个人密钥personal"
SCAN_WEIGHT = 1765432109876543
SCAN_ROOT_KEY = f"{SCAN_PERSONAL_KEY}_{SCAN_WEIGHT}"
SCAN_AES_KEY_2 = hashlib.sha256(f"{SCAN_PERSONAL_KEY}{SCAN_WEIGHT}".encode()).hexdigest()
SCAN_SHORT = "short plaintext 短明文"
SCAN_LARGE = "大段明文 large plaintext " * 10_000
SCAN_CPU, SCAN_DISK = "CPU-SERIAL-BFEBFBFF000906EA", "DISK-ID-S4EWNX0R123456789"
SCAN_SEAL = "5ea1" * 16
SCAN_AGENT = "agent-name-of-the-caller"
SCAN_OWNER = "owner-of-the-information"
SCAN_SALTS = {
    "salt1": 2, "salt2": 3, "salt3": 9, "salt4": 5, "salt5": 4,
    "salt6": 2, "salt7": 2, "salt8": 6, "salt9": 1, "salt10": 7,
}  # fmt: skip

SCAN_PRELUDE = f"""
import types
from vyr.domain.crypto_layer import (
    digest_kernel as dk, login_forge as lf, master_vault as mv, memo_seal as mm,
    phrase_mill as pm, site_seal as ss, slot_cipher as sc, thought_lock as tl)
from vyr.models.cognition_model import CognitionRule
SALTS = {SCAN_SALTS!r}
"""


def windows(secret):
    """The secret as windows of 16 bytes, each as its two halves."""
    starts = range(0, len(secret) - 15, 16)
    return [(secret[start : start + 8], secret[start + 8 : start + 16]) for start in starts]


def raw_key(key_hex):
    return windows(bytes.fromhex(key_hex))


def text_key(key_text):
    """What the AES wrappers make of a key text: its digest as hex, the key N, and its raw key."""
    key_n = hashlib.sha256(key_text.encode()).hexdigest()
    return windows(key_n.encode()) + raw_key(key_n)


def vault_key(aes_key_2):
    """What the vault makes of the root key hash: the reversed cut of it, the cipher key text, and
    what the wrappers make of that."""
    aes_key_3 = aes_key_2[:30][::-1]
    return windows(aes_key_3.encode()) + text_key(aes_key_3)


def whole_digest(secret):
    return windows(hashlib.sha256(secret.encode()).hexdigest().encode())


@dataclass
class Joint:
    """Where a combined text is scanned: the end of `left` followed by the start of `right`."""

    left: str
    right: str

    def halves(self):
        return [(self.left[-16:].encode(), self.right[:16].encode())]


@dataclass
class ScanCase:
    code: str
    secret: object  # the windows of the secret, or the Joint of a combined text


def slot_call(function, text, key=SCAN_KEY):
    return ScanCase(f"sc.{function}({text!r}, {key!r})", raw_key(key))


WRONG_SCAN_KEY = "ff" + SCAN_KEY[2:]
SHORT_CIPHERTEXT = sc.encrypt_with_slot_cipher(SCAN_SHORT, SCAN_KEY)
LARGE_CIPHERTEXT = sc.encrypt_with_slot_cipher(SCAN_LARGE, SCAN_KEY)
WRAPPED_CIPHERTEXT = lf.aes_encrypt(SCAN_SHORT, SCAN_WRAPPER_KEY)
SCAN_ROOT_RECORD = mv.encrypt_root_key_data(SCAN_ROOT_KEY, "迁移密钥", "host imprint")
SCAN_WEIGHT_RECORD = mv.encrypt_weight_param(str(SCAN_WEIGHT), SCAN_AES_KEY_2)
SCAN_RULE = (
    "CognitionRule(rule_id='r-1', rule_type='fact', info_type='note', "
    f"info_owner={SCAN_OWNER!r}, content='内容', diff1='difference-one', ext_fields={{1: 'e1'}})"
)

SCAN_CASES = {
    "slot_cipher encrypt, short": slot_call("encrypt_with_slot_cipher", SCAN_SHORT),
    "slot_cipher decrypt, short": slot_call("decrypt_with_slot_cipher", SHORT_CIPHERTEXT),
    "slot_cipher encrypt, large": slot_call("encrypt_with_slot_cipher", SCAN_LARGE),
    "slot_cipher decrypt, large": slot_call("decrypt_with_slot_cipher", LARGE_CIPHERTEXT),
    "slot_cipher decrypt, wrong key": ScanCase(
        f"try:\n    sc.decrypt_with_slot_cipher({SHORT_CIPHERTEXT!r}, {WRONG_SCAN_KEY!r})\n"
        "except sc.SlotCipherError:\n    pass",
        raw_key(WRONG_SCAN_KEY)),
    "slot_cipher decrypt_info": slot_call("decrypt_info", SHORT_CIPHERTEXT),
    "login_forge aes_encrypt": ScanCase(
        f"lf.aes_encrypt({SCAN_SHORT!r}, {SCAN_WRAPPER_KEY!r})", text_key(SCAN_WRAPPER_KEY)),
    "login_forge aes_decrypt": ScanCase(
        f"lf.aes_decrypt({WRAPPED_CIPHERTEXT!r}, {SCAN_WRAPPER_KEY!r})",
        text_key(SCAN_WRAPPER_KEY)),
    "master_vault encrypt_root_key_data": ScanCase(
        f"mv.encrypt_root_key_data({SCAN_ROOT_KEY!r}, '迁移密钥', 'host imprint')",
        windows(SCAN_AES_KEY_2.encode()) + vault_key(SCAN_AES_KEY_2)),
    "master_vault decrypt_root_key_data": ScanCase(
        f"mv.decrypt_root_key_data({SCAN_ROOT_RECORD!r}, {SCAN_AES_KEY_2!r})",
        vault_key(SCAN_AES_KEY_2)),
    "master_vault encrypt_weight_param": ScanCase(
        f"mv.encrypt_weight_param({str(SCAN_WEIGHT)!r}, {SCAN_AES_KEY_2!r})",
        vault_key(SCAN_AES_KEY_2)),
    "master_vault decrypt_weight_param": ScanCase(
        f"mv.decrypt_weight_param({SCAN_WEIGHT_RECORD!r}, {SCAN_AES_KEY_2!r})",
        vault_key(SCAN_AES_KEY_2)),
    "phrase_mill generate_vyr_user1_password": ScanCase(
        f"pm.generate_vyr_user1_password({SCAN_CPU!r}, {SCAN_DISK!r}, SALTS)",
        Joint(SCAN_DISK, SCAN_CPU)),
    "site_seal generate_site_seal": ScanCase(
        f"ss.generate_site_seal({SCAN_CPU!r}, {SCAN_DISK!r}, SALTS)", Joint(SCAN_DISK, SCAN_CPU)),
    "login_forge generate_derived_credentials": ScanCase(
        f"lf.generate_derived_credentials('note', {SCAN_AGENT!r}, {SCAN_SEAL!r}, "
        f"{SCAN_WEIGHT}, SALTS)",
        Joint(SCAN_SEAL, SCAN_AGENT)),
    "login_forge generate_query_credentials": ScanCase(
        f"lf.generate_query_credentials('note', {SCAN_AGENT!r}, {SCAN_DISK!r}, "
        f"{SCAN_WEIGHT}, SALTS)",
        Joint(SCAN_DISK, SCAN_AGENT)),
    "login_forge generate_migration_credentials": ScanCase(
        "lf.generate_migration_credentials('migrate key 迁移密钥', SALTS)",
        whole_digest("migrate key 迁移密钥")),
    "memo_seal generate_memo_seal": ScanCase(
        f"mm.generate_memo_seal('note', {SCAN_OWNER!r}, 'difference-one', site_seal={SCAN_SEAL!r}, "
        f"weight_param={SCAN_WEIGHT}, salts=SALTS)",
        Joint(SCAN_SEAL, SCAN_OWNER)),
    # With the layer's own digest as the hash service: the application's copies its text to bytes
    # before hashing, a copy the layer cannot reach.
    "thought_lock ThoughtLocker.encrypt": ScanCase(
        "locker = tl.ThoughtLocker(dict(SALTS))\n"
        "locker.hash_crypto = types.SimpleNamespace(hash=dk.sha256_hash)\n"
        f"locker.encrypt({SCAN_RULE}, 'agent-1')",
        Joint("DISK_ID_PLACEHOLDER", SCAN_OWNER)),
}  # fmt: skip


def copies_left(code, secret):
    halves = [base64.b64encode(half).decode() for window in secret for half in window]
    result = subprocess.run(
        [sys.executable, str(SCAN), *halves],
        input=SCAN_PRELUDE + code,
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )
    assert result.returncode == 0, result.stderr
    return int(result.stdout)


def combined_texts(code, monkeypatch):
    """Every text the call hands to a digest, seen through recording stand-ins."""
    texts = []

    def sha256_hash(text):
        texts.append(text)
        return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()

    for module in (dk, lf, pm, ss, sys.modules["vyr.domain.crypto_layer"]):
        monkeypatch.setattr(module, "sha256_hash", sha256_hash)
    exec(SCAN_PRELUDE + code, {})
    return texts


def scanned_secret(case, monkeypatch):
    if not isinstance(case.secret, Joint):
        return case.secret
    [(head, tail)] = case.secret.halves()
    # The joint is in the combined text: the scan looks where the secret is.
    assert any((head + tail).decode() in text for text in combined_texts(case.code, monkeypatch))
    return case.secret.halves()


def scans_memory(test):
    """Skipped where the scan cannot read a plain process's memory: off Linux, and under
    AddressSanitizer, which maps terabytes of shadow memory and keeps freed blocks aside."""
    test = pytest.mark.skipif(sys.platform != "linux", reason="reads /proc/self/mem")(test)
    sanitized = os.environ.get("VYR_SANITIZED") == "1"
    return pytest.mark.skipif(sanitized, reason="the memory is AddressSanitizer's")(test)


@pytest.mark.parametrize("label", SCAN_CASES)
@scans_memory
def test_no_secret_is_left_in_memory(label, monkeypatch):
    case = SCAN_CASES[label]
    assert copies_left(case.code, scanned_secret(case, monkeypatch)) == 0


@scans_memory
def test_the_scan_finds_copies_held_and_freed():
    secret = raw_key(SCAN_KEY)
    key = f"bytes.fromhex({SCAN_KEY!r})"
    # Both windows of the copy kept (the interpreter may leave more of its own in its buffers).
    assert copies_left(f"import builtins\nbuiltins.kept = {key}", secret) >= 2
    # A freed block keeps its bytes until the allocator hands its memory out again.
    assert copies_left(f"copies = ({key}) * 100\ndel copies", secret) > 0
    assert copies_left("pass", secret) == 0


# ---------------------------------------------------------------------------------------------
# Verifications compare two exact str in constant time (the proof is tests/valgrind, under
# memcheck) with the answer of `==`; anything else, a str subclass included, meets the
# interpreter's `==`. Each verification is run with its collaborator replaced, so that the value
# it compares against is the test's.


def verify_against(monkeypatch, name, expected, given):
    """The verification `name` comparing `given` with `expected`, its own collaborator answering."""
    if name == "verify_sha256_hash":
        monkeypatch.setattr(dk, "sha256_hash", lambda data: expected)
        return dk.verify_sha256_hash("data", given)
    if name == "verify_vyr_user1_password":
        monkeypatch.setattr(pm, "generate_vyr_user1_password", lambda *args: expected)
        return pm.verify_vyr_user1_password(given, CPU, DISK, SALTS)
    if name == "verify_site_seal":
        monkeypatch.setattr(ss, "generate_site_seal", lambda *args: (expected, "a", "p"))
        return ss.verify_site_seal(given, CPU, DISK, SALTS)
    if name == "verify_derived_credentials":
        monkeypatch.setattr(lf, "generate_derived_credentials", lambda *args: (expected, expected))
        return lf.verify_derived_credentials(given, given, "note", "agent", DISK, WEIGHT, SALTS)
    locker = tl.ThoughtLocker(dict(SALTS))
    locker._derive_credentials = lambda *args: (expected, expected)
    locker._calculate_hardware_hash = lambda host_imprint: expected
    unit = rc.RecordCapsule("t", "o", "c", given, given, given)
    return locker.verify(unit, RULE)


VERIFICATIONS = [
    "verify_sha256_hash",
    "verify_vyr_user1_password",
    "verify_site_seal",
    "verify_derived_credentials",
    "ThoughtLocker.verify",
]

# Equal, differing at the first, a middle or the last character, of other lengths, and of other
# widths (the interpreter stores one, two or four bytes a character).
COMPARED = [
    ("5ec7e7" * 10, "5ec7e7" * 10),
    ("5ec7e7" * 10, "x" + ("5ec7e7" * 10)[1:]),
    ("5ec7e7" * 10, "5ec7e7" * 5 + "x" + ("5ec7e7" * 5)[1:]),
    ("5ec7e7" * 10, ("5ec7e7" * 10)[:-1] + "x"),
    ("5ec7e7" * 10, "5ec7e7" * 10 + "0"),
    ("5ec7e7", "5ec7e7" * 10),
    ("密钥é" * 5, "密钥é" * 5),
    ("密钥é" * 5, "密钥e" * 5),
    ("é" * 5, "e" * 5),
    ("😀秘" * 3, "😀秘" * 3),
    ("😀秘" * 3, "中秘" * 3),
    ("秘" * 4, "é" * 4),
]


@pytest.mark.parametrize("name", VERIFICATIONS)
@pytest.mark.parametrize(("expected", "given"), COMPARED)
def test_verifications_answer_as_equality(monkeypatch, name, expected, given):
    assert verify_against(monkeypatch, name, expected, given) is (expected == given)


@pytest.mark.parametrize("name", VERIFICATIONS)
def test_a_str_subclass_meets_the_interpreters_equality(monkeypatch, name):
    compared = []

    class Text(str):
        def __eq__(self, other):
            compared.append(other)
            return True

        __hash__ = str.__hash__

    assert verify_against(monkeypatch, name, Text("expected"), "given") is True
    assert compared and set(compared) == {"given"}


@scans_memory
def test_a_text_handed_to_a_replaced_digest_is_wiped_once_it_returns(monkeypatch):
    """The combined text a replaced sha256_hash receives is read back, after the call has dropped
    it, from where its characters were: the digits read after the digest run the reader."""
    seen = {}

    def sha256_hash(text):
        # A compact ASCII str keeps its characters at the end of the object, before a NUL.
        seen["characters"] = (id(text) + sys.getsizeof(text) - len(text) - 1, len(text))
        return hashlib.sha256(text.encode()).hexdigest()

    def safe_int(character):
        if "characters" in seen and "left" not in seen:
            address, size = seen["characters"]
            # In small pieces: a read as large as the text could be handed its very block.
            pieces = [(address + at, min(16, size - at)) for at in range(0, size, 16)]
            seen["left"] = b"".join(ctypes.string_at(*piece) for piece in pieces)
        return int(character)

    monkeypatch.setattr(lf, "sha256_hash", sha256_hash)
    monkeypatch.setattr(lf, "safe_int", safe_int)
    lf.generate_derived_credentials("note", SCAN_AGENT, SCAN_SEAL, SCAN_WEIGHT, SCAN_SALTS)
    assert SCAN_AGENT.encode()[:16] not in seen["left"]
    assert set(seen["left"]) == {0}
