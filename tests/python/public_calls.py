"""Calls of every public function of the layer, on success and on failure paths.

Each entry is a label and a call without arguments. DETERMINISTIC_CALLS give the same outcome
every time (the thread test compares them across threads); RANDOM_CALLS draw keys or weights.
The hardware collectors are left out: they run the machine's tools, which is not a pure call.
WRONG_ARGUMENTS are calls that break an argument rule, the collectors' included.
"""

import collections
import importlib
from typing import NamedTuple

from support import MODULES, PACKAGE

from vyr.domain.crypto_layer import digest_kernel as dk
from vyr.domain.crypto_layer import grain_pick as gp
from vyr.domain.crypto_layer import host_imprint as hi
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

KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
WEIGHT = 1765432109876543
PERSONAL_KEY = "个人密钥personal"
SALTS = gp.extract_grain_picks(PERSONAL_KEY, WEIGHT)
CPU = "BFEBFBFF000906EA"
DISK = "S4EWNX0R123456"
SEAL = ss.generate_site_seal(CPU, DISK, SALTS)[0]
AES_KEY_2 = mv.get_aes_key_2(PERSONAL_KEY, str(WEIGHT))

# Large inputs: above the sizes at which the layer releases the GIL, so those paths overlap.
LARGE_TEXT = "中文 and ASCII 😀" * 40_000
LARGE_ASCII = "0123456789abcdef" * 50_000
LARGE_CIPHERTEXT = sc.encrypt_with_slot_cipher(LARGE_TEXT, KEY)
SMALL_CIPHERTEXT = sc.encrypt_with_slot_cipher("信息 info", KEY)
ROOT_RECORD = mv.encrypt_root_key_data(f"{PERSONAL_KEY}_{WEIGHT}", "迁移密钥", "CPU|DISK|BOARD")
WEIGHT_RECORD = mv.encrypt_weight_param(str(WEIGHT), AES_KEY_2)
LOGIN_CIPHERTEXT = lf.aes_encrypt("登录 plaintext", KEY)
RECORD = rc.RecordCapsule("认知", "owner", 'text "quoted"\n', "a" * 64, "b" * 64, "c" * 64, 3)
RECORD_JSON = RECORD.to_json()
LARGE_RECORD_JSON = rc.RecordCapsule(LARGE_TEXT, "o", LARGE_TEXT, "a", "b", "c").to_json()
RULE = CognitionRule(
    rule_id="r-1",
    rule_type="fact",
    info_type="note",
    info_owner="alice",
    content="内容",
    diff1="d1",
    ext_fields={1: "e1", 10: "e10", 30: "e30"},
)


def _locker():
    return tl.ThoughtLocker(dict(SALTS))


def _locked_record():
    record = _locker().encrypt(RULE, "agent-1")
    return record.to_dict()


def _locker_verifies():
    locker = _locker()
    return locker.verify(locker.encrypt(RULE, "agent-1"), RULE)


DETERMINISTIC_CALLS = [
    # digest_kernel
    ("sha256_hash", lambda: dk.sha256_hash("文本 text")),
    ("sha256_hash large", lambda: dk.sha256_hash(LARGE_TEXT)),
    ("sha256_hash empty", lambda: dk.sha256_hash("")),
    ("sha256_hash_bytes large", lambda: dk.sha256_hash_bytes(LARGE_ASCII.encode())),
    ("sha256_hash lone surrogate", lambda: dk.sha256_hash("\ud800")),
    ("sha256_hash type error", lambda: dk.sha256_hash(None)),
    ("verify_sha256_hash", lambda: dk.verify_sha256_hash("x", dk.sha256_hash("x"))),
    ("verify_sha256_hash mismatch", lambda: dk.verify_sha256_hash("x", "0" * 64)),
    # grain_pick
    ("extract_grain_picks", lambda: gp.extract_grain_picks(PERSONAL_KEY, WEIGHT)),
    ("extract_grain_picks big weight", lambda: gp.extract_grain_picks("k" * 5000, 10**400 + 7)),
    ("extract_grain_picks short key", lambda: gp.extract_grain_picks("short", WEIGHT)),
    ("extract_grain_picks weight 0", lambda: gp.extract_grain_picks(PERSONAL_KEY, 0)),
    ("get_salt", lambda: gp.get_salt(SALTS, 3)),
    ("get_salt range", lambda: gp.get_salt(SALTS, 6)),
    ("get_salt missing", lambda: gp.get_salt({}, 2)),
    ("validate_salts", lambda: gp.validate_salts(SALTS)),
    ("validate_salts bad", lambda: gp.validate_salts({"salt1": "x"})),
    ("extract_single_salt", lambda: gp.extract_single_salt(PERSONAL_KEY, WEIGHT, 5)),
    # master_split
    ("parse_root_key", lambda: ms.parse_root_key(f"{PERSONAL_KEY}_{WEIGHT}")),
    ("parse_root_key no weight", lambda: ms.parse_root_key(PERSONAL_KEY)),
    ("parse_root_key bad weight", lambda: ms.parse_root_key("key_12ab")),
    ("get_personal_key", lambda: ms.get_personal_key("a_b_c")),
    ("get_weight_param large", lambda: ms.get_weight_param("k_" + "7" * 3000)),
    # tally_mint
    ("generate_weight_parameter_with_timestamp",
     lambda: tm.generate_weight_parameter_with_timestamp(1765432109876) // 1000),
    ("parse_weight_parameter", lambda: tm.parse_weight_parameter(WEIGHT)),
    ("parse_weight_parameter short", lambda: tm.parse_weight_parameter(12)),
    ("validate_weight_parameter", lambda: tm.validate_weight_parameter(WEIGHT)),
    ("validate_weight_parameter negative", lambda: tm.validate_weight_parameter(-WEIGHT)),
    ("get_weight_digit", lambda: tm.get_weight_digit(WEIGHT, 4)),
    ("get_weight_digit range", lambda: tm.get_weight_digit(WEIGHT, 99)),
    ("get_weight_digit_from_end", lambda: tm.get_weight_digit_from_end(WEIGHT, 2)),
    ("get_weight_digit_from_end range", lambda: tm.get_weight_digit_from_end(WEIGHT, 0)),
    # phrase_mill
    ("user1 password", lambda: pm.generate_vyr_user1_password(CPU, DISK, SALTS)),
    ("user1 password large", lambda: pm.generate_vyr_user1_password(LARGE_TEXT, DISK, SALTS)),
    ("user1 password empty", lambda: pm.generate_vyr_user1_password("", DISK, SALTS)),
    ("user1 password bad salt", lambda: pm.generate_vyr_user1_password(CPU, DISK, {"salt1": 0})),
    ("user1 password fallback",
     lambda: pm.generate_vyr_user1_password_with_fallback("CPU_FAIL", "", {"salt1": -3})),
    ("verify user1 password", lambda: pm.verify_vyr_user1_password("x", CPU, DISK, SALTS)),
    # site_seal
    ("generate_site_seal", lambda: ss.generate_site_seal(CPU, DISK, SALTS)),
    ("generate_site_seal large", lambda: ss.generate_site_seal(CPU, LARGE_TEXT, SALTS)),
    ("generate_site_seal missing salt", lambda: ss.generate_site_seal(CPU, DISK, {"salt1": 1})),
    ("site_seal fallback", lambda: ss.generate_site_seal_with_fallback("", "X_FAIL", {})),
    ("verify_site_seal", lambda: ss.verify_site_seal(SEAL, CPU, DISK, SALTS)),
    ("extract_credentials_from_cipher", lambda: ss.extract_credentials_from_cipher(SEAL, SALTS)),
    ("extract_credentials short", lambda: ss.extract_credentials_from_cipher("abc", SALTS)),
    # login_forge
    ("derived credentials",
     lambda: lf.generate_derived_credentials("type", "agent", SEAL, WEIGHT, SALTS)),
    ("derived credentials large",
     lambda: lf.generate_derived_credentials(LARGE_TEXT, "agent", SEAL, WEIGHT, SALTS)),
    ("derived credentials empty",
     lambda: lf.generate_derived_credentials("", "agent", SEAL, WEIGHT, SALTS)),
    ("derived credentials bad salt",
     lambda: lf.generate_derived_credentials("t", "a", SEAL, WEIGHT, {**SALTS, "salt4": 10})),
    ("query credentials", lambda: lf.generate_query_credentials("t", "a", DISK, WEIGHT, SALTS)),
    ("query credentials weight", lambda: lf.generate_query_credentials("t", "a", DISK, 0, SALTS)),
    ("verify derived",
     lambda: lf.verify_derived_credentials("a", "p", "t", "a", DISK, WEIGHT, SALTS)),
    ("migration credentials", lambda: lf.generate_migration_credentials("迁移", SALTS)),
    ("migration credentials empty", lambda: lf.generate_migration_credentials("", SALTS)),
    ("aes_encrypt", lambda: lf.aes_encrypt("明文", KEY)),
    ("aes_encrypt empty", lambda: lf.aes_encrypt("", KEY)),
    ("aes_decrypt", lambda: lf.aes_decrypt(LOGIN_CIPHERTEXT, KEY)),
    ("aes_decrypt wrong key", lambda: lf.aes_decrypt(LOGIN_CIPHERTEXT, "ff" * 32)),
    # memo_seal
    ("generate_memo_seal",
     lambda: mm.generate_memo_seal("t", "o", "d1", None, "d3", {"b": "2", "a": "1"}, SEAL, WEIGHT,
                                   SALTS)),
    ("generate_memo_seal large",
     lambda: mm.generate_memo_seal(LARGE_TEXT, "o", site_seal=SEAL, weight_param=WEIGHT,
                                   salts=SALTS)),
    ("generate_memo_seal uninitialised", lambda: mm.generate_memo_seal("t", "o")),
    ("generate_memo_seal unknown keyword", lambda: mm.generate_memo_seal("t", "o", salt=SALTS)),
    ("extract_account_password", lambda: mm.extract_account_password(SEAL, SALTS)),
    ("extract_account_password bad salt",
     lambda: mm.extract_account_password(SEAL, {**SALTS, "salt4": "x"})),
    # slot_cipher
    ("generate_info_hash_cipher", lambda: sc.generate_info_hash_cipher(LARGE_TEXT)),
    ("encrypt_with_slot_cipher", lambda: sc.encrypt_with_slot_cipher("信息", KEY)),
    ("encrypt_with_slot_cipher large", lambda: sc.encrypt_with_slot_cipher(LARGE_TEXT, KEY)),
    ("encrypt_with_slot_cipher bad key", lambda: sc.encrypt_with_slot_cipher("x", "k" * 64)),
    ("decrypt_with_slot_cipher", lambda: sc.decrypt_with_slot_cipher(SMALL_CIPHERTEXT, KEY)),
    ("decrypt_with_slot_cipher large", lambda: sc.decrypt_with_slot_cipher(LARGE_CIPHERTEXT, KEY)),
    ("decrypt_with_slot_cipher padding",
     lambda: sc.decrypt_with_slot_cipher(SMALL_CIPHERTEXT, "ff" * 32)),
    ("decrypt_with_slot_cipher base64", lambda: sc.decrypt_with_slot_cipher("abc", KEY)),
    ("encrypt_info", lambda: sc.encrypt_info("info")),
    ("decrypt_info", lambda: sc.decrypt_info(SMALL_CIPHERTEXT, KEY)),
    ("encrypt_with_aes_key_4 given key", lambda: sc.encrypt_with_aes_key_4("x", KEY)),
    ("decrypt_with_aes_key_4", lambda: sc.decrypt_with_aes_key_4(SMALL_CIPHERTEXT, KEY)),
    # master_vault
    ("_get_aes_key_3", lambda: mv._get_aes_key_3(AES_KEY_2)),
    ("get_aes_key_2", lambda: mv.get_aes_key_2(PERSONAL_KEY, str(WEIGHT))),
    ("encrypt_root_key_data no weight", lambda: mv.encrypt_root_key_data("nokey", "m", "h")),
    ("decrypt_root_key_data", lambda: mv.decrypt_root_key_data(ROOT_RECORD, AES_KEY_2)),
    ("decrypt_root_key_data wrong key", lambda: mv.decrypt_root_key_data(ROOT_RECORD, "other")),
    ("expand_weight_param", lambda: mv.expand_weight_param(str(WEIGHT))),
    ("expand_weight_param not digits", lambda: mv.expand_weight_param("x1")),
    ("encrypt_weight_param", lambda: mv.encrypt_weight_param(str(WEIGHT), AES_KEY_2)),
    ("decrypt_weight_param", lambda: mv.decrypt_weight_param(WEIGHT_RECORD, AES_KEY_2)),
    ("decrypt_weight_param wrong key", lambda: mv.decrypt_weight_param(WEIGHT_RECORD, "other")),
    ("hash_migrate_key", lambda: mv.hash_migrate_key("迁移密钥")),
    # record_capsule
    ("to_json", RECORD.to_json),
    ("to_dict", RECORD.to_dict),
    ("from_json", lambda: rc.RecordCapsule.from_json(RECORD_JSON).to_dict()),
    ("from_json large", lambda: rc.RecordCapsule.from_json(LARGE_RECORD_JSON).to_dict()),
    ("from_json syntax error", lambda: rc.RecordCapsule.from_json('{"info_type": }')),
    ("from_json type error", lambda: rc.RecordCapsule.from_json('{"info_type": 5}')),
    ("from_dict", lambda: rc.RecordCapsule.from_dict(RECORD.to_dict()).to_json()),
    ("validate", RECORD.validate),
    ("parts", lambda: (RECORD.get_ciphertext_parts(), RECORD.get_plaintext_parts())),
    ("builder", lambda: rc.RecordCapsuleBuilder().with_info_type("t").with_key_version(2).build()
     .to_dict()),
    ("str and repr", lambda: (str(RECORD), repr(RECORD))),
    # thought_lock
    ("ThoughtLocker.encrypt", _locked_record),
    ("ThoughtLocker.verify", _locker_verifies),
    ("ThoughtLocker without salts", lambda: tl.ThoughtLocker({})),
]  # fmt: skip

RANDOM_CALLS = [
    ("generate_weight_parameter", tm.generate_weight_parameter),
    ("generate_aes_key_4", sc.generate_aes_key_4),
    ("encrypt_with_aes_key_4 drawn key", lambda: sc.encrypt_with_aes_key_4("x")),
    ("encrypt_root_key_data", lambda: mv.encrypt_root_key_data("pk_123", "m", "h")),
]


# ---------------------------------------------------------------------------------------------
# The layer's surface


def public_callables():
    """(qualified name, object) of every function, class and method the modules define, the
    documented private ones included; slots that only carry the interpreter's own text left out."""
    found = []
    for short_name in MODULES:
        module = importlib.import_module(f"{PACKAGE}.{short_name}")
        for name, value in vars(module).items():
            if name.startswith("__") or getattr(value, "__module__", None) != module.__name__:
                continue
            found.append((f"{short_name}.{name}", value))
            if isinstance(value, type) and not issubclass(value, BaseException):
                for member_name, member in vars(value).items():
                    if callable(member) and type(member).__name__ != "wrapper_descriptor":
                        # Read through the class, as callers do: class methods come bound.
                        member = getattr(value, member_name)
                        found.append((f"{short_name}.{name}.{member_name}", member))
    return found


class Call(NamedTuple):
    """A call that breaks an argument rule; `message` is the text the layer words itself (a wrong
    type), where a test pins it."""

    function: object
    args: tuple
    kwargs: dict
    message: str | None = None

    def says(self, message):
        return self._replace(message=message)


def wrong(function, *args, **kwargs):
    return Call(function, args, kwargs)


class Text(str):
    pass


class Salts(dict):
    pass


LOCKER = tl.ThoughtLocker({"salt1": 1})
VALID_16 = "3U17QQntNeKrT8+CDzR3JA=="  # one block of ciphertext
RECORD_FIELDS = ("t", "o", "p", "a", "b", "c")
MEMO_BASE = {"site_seal": SEAL, "weight_param": WEIGHT, "salts": SALTS}

WRONG_ARGUMENTS = [
    # digest_kernel
    wrong(dk.sha256_hash, None).says("sha256_hash() argument 'data' must be str, not None"),
    wrong(dk.sha256_hash, b"abc"),
    wrong(dk.sha256_hash, Text("abc")),
    wrong(dk.sha256_hash_bytes, bytearray(b"abc")),
    wrong(dk.sha256_hash_bytes, memoryview(b"abc")),
    wrong(dk.sha256_hash_bytes, "abc"),
    wrong(dk.sha256_hash),
    wrong(dk.sha256_hash, "a", "b"),
    wrong(dk.sha256_hash, text="a"),
    wrong(dk.sha256_hash, "a", data="a"),
    wrong(dk.verify_sha256_hash, "abc"),
    wrong(dk.verify_sha256_hash, data="a"),
    wrong(dk.verify_sha256_hash, "abc", None),
    wrong(dk.verify_sha256_hash, None, "x"),
    # master_split
    wrong(ms.parse_root_key, None).says(
        "parse_root_key() argument 'root_key' must be str, not None"
    ),
    wrong(ms.parse_root_key, 12345),
    wrong(ms.parse_root_key, b"key_1"),
    wrong(ms.parse_root_key, Text("key_1")),
    wrong(ms.parse_root_key),
    wrong(ms.parse_root_key, "a", "b"),
    wrong(ms.parse_root_key, key="a"),
    wrong(ms.get_personal_key, None),
    wrong(ms.get_weight_param, 1).says(
        "get_weight_param() argument 'root_key' must be str, not int"
    ),
    # tally_mint
    wrong(tm.parse_weight_parameter, None),
    wrong(tm.parse_weight_parameter, "1234"),
    wrong(tm.parse_weight_parameter, b"1234"),
    wrong(tm.validate_weight_parameter, "1700000000000123"),
    wrong(tm.validate_weight_parameter, None),
    wrong(tm.get_weight_digit, 123, "1").says(
        "get_weight_digit() argument 'position' must be int, not str"
    ),
    wrong(tm.get_weight_digit, None, 1),
    wrong(tm.get_weight_digit_from_end, 123, None),
    wrong(tm.generate_weight_parameter_with_timestamp, "1700000000000"),
    wrong(tm.generate_weight_parameter, 1),
    wrong(tm.generate_weight_parameter, timestamp_ms=1),
    wrong(tm.get_weight_digit, 123),
    # grain_pick
    wrong(gp.extract_grain_picks, None, 12).says(
        "extract_grain_picks() argument 'personal_key' must be str, not None"
    ),
    wrong(gp.extract_grain_picks, b"abcdefgh", 12),
    wrong(gp.extract_grain_picks, Text("abcdefgh"), 12),
    wrong(gp.extract_grain_picks, "abcdefgh", "12"),
    wrong(gp.extract_grain_picks, "abcdefgh", None),
    wrong(gp.extract_grain_picks, "abcdefgh"),
    wrong(gp.get_salt, None, 1),
    wrong(gp.get_salt, [], 1),
    wrong(gp.get_salt, {}, "1"),
    wrong(gp.validate_salts, None),
    wrong(gp.validate_salts, []).says("validate_salts() argument 'salts' must be dict, not list"),
    wrong(gp.validate_salts, [("salt1", 1)]),
    wrong(gp.extract_single_salt, "abcdefgh", 12, None),
    wrong(gp.extract_single_salt, "abcdefgh", None, 1),
    wrong(gp.extract_single_salt, None, 12, 1),
    # host_imprint: refused before anything is collected
    wrong(hi.check_hardware_change, None).says(
        "check_hardware_change() argument 'stored_hash' must be str, not None"
    ),
    wrong(hi.check_hardware_change, b"abc"),
    wrong(hi.check_hardware_change, Text("abc")),
    wrong(hi.check_hardware_change),
    wrong(hi.check_hardware_change, "a", "b"),
    wrong(hi.check_hardware_change, digest="a"),
    wrong(hi.get_host_imprint, 1),
    wrong(hi.get_hardware_info, x=1),
    wrong(hi._get_cpu_serial_linux, None),
    # phrase_mill
    wrong(pm.verify_vyr_user1_password, None, CPU, DISK, SALTS),
    wrong(pm.verify_vyr_user1_password, "p", CPU, DISK, list(SALTS.items())),
    wrong(pm.verify_vyr_user1_password, "p", CPU, DISK),
    wrong(pm.generate_vyr_user1_password, Text(CPU), DISK, SALTS),
    wrong(pm.generate_vyr_user1_password, CPU, b"DISK", SALTS),
    wrong(pm.generate_vyr_user1_password_with_fallback, CPU, DISK, None),
    wrong(pm.generate_vyr_user1_password, CPU, DISK, SALTS, 1),
    wrong(pm.generate_vyr_user1_password, CPU, DISK, salt=SALTS),
    # site_seal
    wrong(ss.verify_site_seal, None, CPU, DISK, SALTS),
    wrong(ss.verify_site_seal, SEAL, CPU, DISK, None),
    wrong(ss.verify_site_seal, SEAL, CPU, DISK),
    wrong(ss.generate_site_seal, CPU, DISK, Salts(SALTS)),
    wrong(ss.extract_credentials_from_cipher, SEAL.encode(), SALTS),
    wrong(ss.generate_site_seal_with_fallback, CPU, None, SALTS),
    # login_forge
    wrong(lf.generate_derived_credentials),
    wrong(lf.generate_derived_credentials, None, "a", "s", 1, SALTS),
    wrong(lf.generate_derived_credentials, Text("i"), "a", "s", 1, SALTS),
    wrong(lf.generate_derived_credentials, "i", "a", "s", "1", SALTS),
    wrong(lf.generate_derived_credentials, "i", "a", "s", None, SALTS),
    wrong(lf.generate_derived_credentials, "i", "a", "s", 1, None),
    wrong(lf.generate_query_credentials, "i", "a", "d", 1, Salts(SALTS)),
    wrong(lf.generate_query_credentials, "i", "a", "d", 1),
    wrong(lf.generate_migration_credentials, None, SALTS),
    wrong(lf.generate_migration_credentials, "k", [("salt1", 1)]),
    wrong(lf.aes_encrypt, b"p", "k"),
    wrong(lf.aes_decrypt, "c", None),
    # memo_seal
    wrong(mm.generate_memo_seal, None, "o", **MEMO_BASE),
    wrong(mm.generate_memo_seal, "t", "o", diff_1=1, **MEMO_BASE),
    wrong(mm.generate_memo_seal, "t", "o", ext_fields=[("a", "b")], **MEMO_BASE),
    wrong(mm.generate_memo_seal, "t", "o", **{**MEMO_BASE, "weight_param": str(WEIGHT)}),
    wrong(mm.generate_memo_seal, "t", "o", **{**MEMO_BASE, "site_seal": b"seal"}),
    wrong(mm.generate_memo_seal, "t"),
    wrong(mm.extract_account_password, SEAL, None),
    wrong(mm.extract_account_password, None, SALTS),
    # slot_cipher
    wrong(sc.encrypt_with_slot_cipher, None, KEY),
    wrong(sc.encrypt_with_slot_cipher, "x", None),
    wrong(sc.encrypt_with_slot_cipher, Text("x"), KEY),
    wrong(sc.encrypt_with_slot_cipher, b"x", KEY),
    wrong(sc.decrypt_with_slot_cipher, VALID_16, Text(KEY)),
    wrong(sc.decrypt_info, None, KEY),
    wrong(sc.decrypt_with_aes_key_4, VALID_16, None),
    wrong(sc.encrypt_info, None),
    wrong(sc.encrypt_with_aes_key_4, None),
    wrong(sc.encrypt_with_aes_key_4, "x", 5),
    wrong(sc.generate_info_hash_cipher, None),
    wrong(sc.generate_aes_key_4, 32),
    wrong(sc.encrypt_with_slot_cipher, "x"),
    wrong(sc.encrypt_with_slot_cipher, "x", KEY, "extra"),
    wrong(sc.encrypt_with_slot_cipher, "x", key=KEY),
    # master_vault
    wrong(mv._get_aes_key_3, None),
    wrong(mv.get_aes_key_1, "x"),
    wrong(mv.get_aes_key_2, "P", 5),
    wrong(mv.encrypt_root_key_data, "P_5", None, "imp"),
    wrong(mv.encrypt_root_key_data, Text("P_5"), "mk", "imp"),
    wrong(mv.decrypt_root_key_data, b"x", "k"),
    wrong(mv.expand_weight_param, 5),
    wrong(mv.encrypt_weight_param, None, "k"),
    wrong(mv.decrypt_weight_param, "c"),
    wrong(mv.hash_migrate_key, None),
    # record_capsule: a method's own object is checked too
    wrong(rc.RecordCapsule.__init__, 5, *RECORD_FIELDS),
    wrong(rc.RecordCapsuleBuilder.__init__, object()),
    # thought_lock
    wrong(tl.ThoughtLocker, {"salt1": 1}, {}),
    wrong(tl.ThoughtLocker, salt={"salt1": 1}),
    wrong(LOCKER.encrypt),
    wrong(LOCKER.encrypt, RULE, None),
    wrong(LOCKER.encrypt, RULE, agent_uuid=b"x"),
    wrong(LOCKER.verify, None),
    wrong(LOCKER._collect_host_imprint, 1),
    wrong(LOCKER._calculate_hardware_hash, None),
    wrong(LOCKER._derive_credentials, RULE, None, {}),
    wrong(LOCKER._derive_credentials, RULE, "", collections.OrderedDict()),
]  # fmt: skip
