import base64
import sys
import types
from decimal import Decimal
from fractions import Fraction

import pytest
from renderings import login_credentials, migration_credentials
from support import interpreter_message, outcome

from vyr.domain.crypto_layer import digest_kernel, slot_cipher
from vyr.domain.crypto_layer import login_forge as lf

WEIGHT = 1735689012345678  # digits by position: 1 7 3 5 6 8 9 0 1 2 3 4 5 6 7 8
SALTS = {"salt1": 3, "salt2": 4, "salt3": 9, "salt4": 2, "salt5": 6}

# Computed once with hashlib and str slicing, e.g. for the storage rule:
#   d = sha256("phone" * w[9] + "SEAL" * w[salt2] + "agent" * w[salt1] + "phone")
#   (d[w[salt4] - 1 :][:5] + d[-salt1:], d[w[salt5] - 1 :][:7] + d[-salt2:])
DERIVED = ("9c05f18c", "c05f72ff18c")
QUERY = ("92aa24c2", "2aa23aeb4c2")
# The digest of the query rule for QUERY.
QUERY_DIGEST = "6ee8dd92aa23ae331217df2226cb2082d3681b45689fa6d2c52fac7dc8eeb4c2"


def test_storage_and_query_rules():
    derived = lf.generate_derived_credentials("phone", "agent", "SEAL", WEIGHT, SALTS)
    query = lf.generate_query_credentials("phone", "agent", "disk", WEIGHT, SALTS)
    assert derived == DERIVED
    assert query == QUERY
    assert (len(derived[0]), len(derived[1])) == (5 + 3, 7 + 4)


@pytest.mark.parametrize(
    ("weight", "salts", "expected"),
    [
        # A weight of 5 digits: w[9] and w[salt5] are 1, and w[salt4] too, so both cuts start at 0.
        (12345, {"salt1": 3, "salt2": 4, "salt4": 6, "salt5": 9}, ("e057b84e", "e057b12084e")),
        # w[9] is 0: no leading info type, which still ends the text; w[salt4] = 0 counts as 1.
        (1234567809, {"salt1": 3, "salt2": 4, "salt4": 9, "salt5": 8}, ("71ef517e", "480debc417e")),
        # Numbers are converted as int() converts them.
        (12345.9, {"salt1": 3, "salt2": 4, "salt4": 6, "salt5": 9}, ("e057b84e", "e057b12084e")),
    ],
)
def test_storage_rule_weight_digits(weight, salts, expected):
    assert lf.generate_derived_credentials("phone", "agent", "SEAL", weight, salts) == expected


@pytest.mark.parametrize("value", [9.0, Fraction(9), 6.5])
@pytest.mark.parametrize("key", ["salt4", "salt5"])
def test_storage_rule_reads_a_digit_only_where_the_weight_reaches(key, value):
    """`safe_int(weight_str[salt - 1]) if len(weight_str) >= salt else 1`: a salt in 1..9 that is
    no int is never used as an index when the weight text is shorter."""
    salts = {"salt1": 3, "salt2": 4, "salt4": 6, "salt5": 9}
    expected = lf.generate_derived_credentials("phone", "agent", "SEAL", 12345, salts)
    got = lf.generate_derived_credentials("phone", "agent", "SEAL", 12345, {**salts, key: value})
    assert got == expected
    with pytest.raises(lf.CredentialGenerationError) as info:
        lf.generate_derived_credentials("phone", "agent", "SEAL", WEIGHT, {**salts, key: value})
    assert str(info.value) == "派生凭证生成失败: " + interpreter_message(lambda: "0"[value - 1])


def test_query_rule_checks_no_salt_range():
    # salt1 = 0 takes the whole digest as the account tail; salt2 = -2 cuts from position 2.
    salts = {"salt1": 0, "salt2": -2, "salt4": 2, "salt5": 6}
    account, password = lf.generate_query_credentials("phone", "agent", "disk", WEIGHT, salts)
    assert account == QUERY_DIGEST[6:11] + QUERY_DIGEST
    assert password == QUERY_DIGEST[7:14] + QUERY_DIGEST[2:]


@pytest.mark.parametrize(
    "value",
    [
        float("nan"),
        float("inf"),
        float("-inf"),
        2.0,
        -3.0,
        Fraction(3),
        True,
        10**30,
        -(10**30),
        None,
        "4",
        3 + 0j,
    ],
    ids=repr,
)
@pytest.mark.parametrize("key", ["salt1", "salt2", "salt4", "salt5"])
def test_query_rule_runs_any_salt_as_the_interpreter_does(key, value):
    salts = {**SALTS, key: value}
    expected = outcome(lambda: login_credentials(False, "phone", "agent", "disk", WEIGHT, salts))
    assert outcome(
        lambda: lf.generate_query_credentials("phone", "agent", "disk", WEIGHT, salts)
    ) == (expected)


@pytest.mark.parametrize("value", [float("nan"), float("inf")])
def test_query_rule_salt5_that_is_no_length_reads_digit_one(value):
    """`len(weight_str) >= salt5` is false, so the digit is 1, as for a position past the end."""
    result = lf.generate_query_credentials(
        "phone", "agent", "disk", WEIGHT, {**SALTS, "salt5": value}
    )
    assert result == lf.generate_query_credentials(
        "phone", "agent", "disk", WEIGHT, {**SALTS, "salt5": 99}
    )
    assert result[0] == QUERY[0]


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda f: f("", "agent", "x", WEIGHT, SALTS), None),
        (lambda f: f("phone", "", "x", WEIGHT, SALTS), None),
        (lambda f: f("phone", "agent", "", WEIGHT, SALTS), None),
        (lambda f: f("phone", "agent", "x", 0, SALTS), "权重参数必须是正整数"),
        (lambda f: f("phone", "agent", "x", -5, SALTS), "权重参数必须是正整数"),
        (lambda f: f("phone", "agent", "x", 0.5, SALTS), "权重参数必须是正整数"),
        (lambda f: f("phone", "agent", "x", WEIGHT, {}), "动态盐不完整，缺少salt1"),
        (
            lambda f: f("phone", "agent", "x", WEIGHT, {"salt1": 1, "salt2": 1, "salt5": 1}),
            "动态盐不完整，缺少salt4",
        ),
    ],
)
@pytest.mark.parametrize("rule", ["derived", "query"])
def test_checks_before_the_rules(call, message, rule):
    function = {
        "derived": lf.generate_derived_credentials,
        "query": lf.generate_query_credentials,
    }[rule]
    empty = {
        "derived": "信息类型、Agent名称和初始环境密文不能为空",
        "query": "信息类型、Agent名称和硬盘ID不能为空",
    }[rule]
    with pytest.raises(lf.CredentialGenerationError) as info:
        call(function)
    assert str(info.value) == (message or empty)


@pytest.mark.parametrize("value", [0, 10, -1, 9.5])
def test_storage_rule_salt_range(value):
    with pytest.raises(lf.CredentialGenerationError, match="^动态盐值必须在1-9之间$"):
        lf.generate_derived_credentials("phone", "agent", "SEAL", WEIGHT, {**SALTS, "salt5": value})


@pytest.mark.parametrize("action", ["pop", "clear", "raise"])
@pytest.mark.parametrize("key", ["salt1", "salt2", "salt4", "salt5"])
def test_storage_rule_salt_whose_comparison_mutates_the_dict(key, action):
    """Each salt is read once and held: a comparison may drop the dict's own reference."""
    salts = dict(SALTS)

    class Hostile(int):
        def act(self):
            if action == "pop":
                salts.pop(key, None)
            elif action == "clear":
                salts.clear()
            else:
                raise ValueError("hostile comparison")

        def __ge__(self, other):
            self.act()
            return int(self) >= other

        def __le__(self, other):
            self.act()
            return int(self) <= other

    salts[key] = Hostile(SALTS[key])
    if action == "raise":
        with pytest.raises(ValueError, match="^hostile comparison$"):
            lf.generate_derived_credentials("phone", "agent", "SEAL", WEIGHT, salts)
    else:
        assert lf.generate_derived_credentials("phone", "agent", "SEAL", WEIGHT, salts) == DERIVED


def test_storage_rule_salt_that_does_not_compare():
    with pytest.raises(TypeError) as info:
        lf.generate_derived_credentials("phone", "agent", "SEAL", WEIGHT, {**SALTS, "salt2": "4"})
    assert str(info.value) == interpreter_message(lambda: 1 <= "4")  # the range test 1 <= s <= 9


def test_short_digest_is_wrapped(monkeypatch):
    monkeypatch.setattr(lf, "sha256_hash", lambda text: "abc")
    with pytest.raises(lf.CredentialGenerationError) as info:
        lf.generate_derived_credentials("phone", "agent", "SEAL", WEIGHT, SALTS)
    assert str(info.value) == "派生凭证生成失败: 哈希计算失败"
    # The query rule takes any digest.
    assert lf.generate_query_credentials("phone", "agent", "disk", WEIGHT, SALTS) == ("abc", "abc")


@pytest.mark.parametrize(
    ("digest", "message"),
    [
        (None, "哈希计算失败"),
        ("", "哈希计算失败"),
        (0, "哈希计算失败"),
        (False, "哈希计算失败"),
        ([], "哈希计算失败"),
        ([1, 2], "哈希计算失败"),
        (5, interpreter_message(lambda: len(5))),
    ],
    ids=repr,
)
def test_storage_rule_tests_the_digest_for_truth_then_length(monkeypatch, digest, message):
    """`if not hash_value or len(hash_value) < 64`: a false value is a failed hash."""
    monkeypatch.setattr(lf, "sha256_hash", lambda text: digest)
    with pytest.raises(lf.CredentialGenerationError) as info:
        lf.generate_derived_credentials("phone", "agent", "SEAL", WEIGHT, SALTS)
    assert str(info.value) == "派生凭证生成失败: " + message


def test_collaborators_are_looked_up_at_call_time(monkeypatch):
    seen = []

    def safe_int(text):
        seen.append(text)
        return 1

    monkeypatch.setattr(lf, "safe_int", safe_int)
    monkeypatch.setattr(lf, "sha256_hash", lambda text: seen.append(text) or "0123456789" * 7)
    account, password = lf.generate_derived_credentials("p", "a", "S", WEIGHT, SALTS)
    # w[9], w[salt2], w[salt1], then the digest, then w[salt4], w[salt5].
    assert seen == ["1", "5", "3", "pSap", "7", "8"]
    assert (account, password) == ("01234789", "01234566789")


@pytest.mark.parametrize("rule", ["derived", "query"])
def test_a_digest_that_replaces_safe_int_changes_the_later_digits(monkeypatch, rule):
    # The digits before the digest are read with the original safe_int, those after it with the
    # one the digest put in its place: each read looks the name up, as the rule does.
    real_digest = lf.sha256_hash

    def digest(text):
        monkeypatch.setattr(lf, "safe_int", lambda character: 9 - int(character))
        return real_digest(text)

    generate = getattr(lf, f"generate_{rule}_credentials")
    before = generate("phone", "agent", "disk", WEIGHT, SALTS)
    monkeypatch.setattr(lf, "sha256_hash", digest)
    weight_str = str(WEIGHT)
    if rule == "derived":
        combined = (
            "phone" * int(weight_str[8])
            + "disk" * int(weight_str[SALTS["salt2"] - 1])
            + "agent" * int(weight_str[SALTS["salt1"] - 1])
            + "phone"
        )
    else:
        combined = (
            "phone" * int(weight_str[8])
            + "disk" * int(weight_str[6])
            + "agent" * int(weight_str[6])
            + "phone"
        )
    hash_value = real_digest(combined)
    start4 = (9 - int(weight_str[SALTS["salt4"] - 1]) or 1) - 1
    start5 = (9 - int(weight_str[SALTS["salt5"] - 1]) or 1) - 1
    expected = (
        hash_value[start4 : start4 + 5] + hash_value[-SALTS["salt1"] :],
        hash_value[start5 : start5 + 7] + hash_value[-SALTS["salt2"] :],
    )
    assert generate("phone", "agent", "disk", WEIGHT, SALTS) == expected != before


def test_failures_inside_the_rules_get_the_prefix():
    # A float passes the range check but is no index.
    salts = {**SALTS, "salt4": 2.0}
    with pytest.raises(lf.CredentialGenerationError, match="^派生凭证生成失败: "):
        lf.generate_derived_credentials("phone", "agent", "x", WEIGHT, salts)
    # The query rule has no range check: None reaches the arithmetic.
    with pytest.raises(lf.CredentialGenerationError, match="^查询凭证生成失败: "):
        lf.generate_query_credentials("phone", "agent", "x", WEIGHT, {**SALTS, "salt1": None})


def test_safe_int_failure_is_wrapped(monkeypatch):
    def broken(_text):
        raise ValueError("bad digit")

    monkeypatch.setattr(lf, "safe_int", broken)
    with pytest.raises(lf.CredentialGenerationError, match="^查询凭证生成失败: bad digit$"):
        lf.generate_query_credentials("phone", "agent", "disk", WEIGHT, SALTS)


def test_verify():
    account, password = DERIVED
    assert lf.verify_derived_credentials(account, password, "phone", "agent", "SEAL", WEIGHT, SALTS)
    assert not lf.verify_derived_credentials(
        account, password + "x", "phone", "agent", "SEAL", WEIGHT, SALTS
    )
    assert not lf.verify_derived_credentials(
        account.upper(), password, "phone", "agent", "SEAL", WEIGHT, SALTS
    )
    # Every failure of the derivation is a mismatch.
    assert not lf.verify_derived_credentials(
        account, password, "phone", "agent", "SEAL", WEIGHT, {}
    )
    assert not lf.verify_derived_credentials(account, password, "", "agent", "SEAL", WEIGHT, SALTS)
    assert not lf.verify_derived_credentials(account, password, "phone", "agent", "SEAL", -1, SALTS)


def test_verify_compares_the_password_only_after_the_account(monkeypatch):
    compared = []

    class Password:
        def __eq__(self, other):
            compared.append(other)
            return True

    monkeypatch.setattr(lf, "generate_derived_credentials", lambda *args: ("acc", Password()))
    assert lf.verify_derived_credentials("other", "pw", "i", "a", "d", 1, {}) is False
    assert compared == []
    assert lf.verify_derived_credentials("acc", "pw", "i", "a", "d", 1, {}) is True
    assert compared == ["pw"]


@pytest.mark.parametrize("result", [("only one",), ("a", "b", "c"), None, 42])
def test_verify_unpacking_failures_are_mismatches(monkeypatch, result):
    monkeypatch.setattr(lf, "generate_derived_credentials", lambda *args: result)
    assert lf.verify_derived_credentials("a", "b", "i", "a", "d", 1, SALTS) is False


def test_verify_type_errors_are_not_mismatches():
    with pytest.raises(TypeError):
        lf.verify_derived_credentials(None, "p", "phone", "agent", "SEAL", WEIGHT, SALTS)
    with pytest.raises(TypeError):
        lf.verify_derived_credentials("a", "p", "phone", "agent", "SEAL", "1", SALTS)


# sha256("migrate") = 3bc801a33ea8...; see DERIVED for how these were computed.
@pytest.mark.parametrize(
    ("salts", "expected"),
    [
        ({"salt1": 3, "salt2": 4, "salt4": 2, "salt5": 6}, ("bc801804", "1a33ea83804")),
        ({"salt1": 0, "salt2": None, "salt4": False, "salt5": ""}, ("3bc804", "3bc801a4")),
        ({"unrelated": 7}, ("3bc804", "3bc801a4")),
    ],
)
def test_migration(salts, expected):
    assert lf.generate_migration_credentials("migrate", salts) == expected


@pytest.mark.parametrize(
    ("migrate_key", "salts", "message"),
    [
        ("", SALTS, "迁移密钥不能为空"),
        ("key", {}, "动态盐不能为空"),
    ],
)
def test_migration_checks(migrate_key, salts, message):
    with pytest.raises(lf.CredentialGenerationError) as info:
        lf.generate_migration_credentials(migrate_key, salts)
    assert str(info.value) == message


class Index:
    """A number only through __index__: no arithmetic, no comparison."""

    def __index__(self):
        return 3

    def __repr__(self):
        return "Index()"


class Shifted(int):
    """An int whose own subtraction answers."""

    def __sub__(self, other):
        return int(self) + 10

    def __repr__(self):
        return f"Shifted({int(self)})"


@pytest.mark.parametrize(
    "value",
    [Index(), Shifted(2), 2.0, Fraction(3), Decimal(2), 10**30, -(10**30), -70, "4", True, None],
    ids=repr,
)
@pytest.mark.parametrize("key", ["salt4", "salt1", "salt5", "salt2"])
def test_migration_runs_any_salt_as_the_interpreter_does(key, value):
    salts = {"salt1": 3, "salt2": 4, "salt4": 2, "salt5": 6, key: value}
    expected = outcome(lambda: migration_credentials("migrate", salts, lf.sha256_hash))
    if isinstance(expected, tuple) and isinstance(expected[0], type):
        expected = (lf.CredentialGenerationError, "迁移凭证生成失败: " + expected[1])
    assert outcome(lambda: lf.generate_migration_credentials("migrate", salts)) == expected


def test_migration_failure_is_wrapped():
    with pytest.raises(lf.CredentialGenerationError, match="^迁移凭证生成失败: "):
        lf.generate_migration_credentials("key", {"salt4": "2"})


def test_aes_round_trip_and_key_hashing():
    # Computed with the cryptography package under sha256("key") and the fixed IV.
    assert lf.aes_encrypt("hello", "key") == "h5x0ykotHE0HbX9xSQPuMg=="
    assert lf.aes_decrypt("h5x0ykotHE0HbX9xSQPuMg==", "key") == "hello"
    ciphertext = lf.aes_encrypt("敏感信息", "my key")
    assert lf.aes_decrypt(ciphertext, "my key") == "敏感信息"
    key_n = digest_kernel.sha256_hash("my key")
    assert ciphertext == slot_cipher.encrypt_with_slot_cipher("敏感信息", key_n)


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: lf.aes_encrypt("", "k"), "明文和密钥不能为空"),
        (lambda: lf.aes_encrypt("p", ""), "明文和密钥不能为空"),
        (lambda: lf.aes_decrypt("", "k"), "密文和密钥不能为空"),
        (lambda: lf.aes_decrypt("c", ""), "密文和密钥不能为空"),
        (
            lambda: lf.aes_decrypt("3U17QQntNeKrT8+CDzR3JA==", "k"),
            "AES decrypt failed: SLOT_CIPHER decrypt failed: Invalid padding bytes.",
        ),
        (
            lambda: lf.aes_decrypt("damaged", "k"),
            "AES decrypt failed: SLOT_CIPHER decrypt failed: "
            + interpreter_message(lambda: base64.b64decode("damaged")),
        ),
    ],
)
def test_aes_failures(call, message):
    with pytest.raises(lf.CredentialGenerationError) as info:
        call()
    assert str(info.value) == message


def test_aes_imports_its_collaborators_at_each_call(monkeypatch):
    calls = []
    monkeypatch.setattr(digest_kernel, "sha256_hash", lambda text: calls.append(text) or "K")
    monkeypatch.setattr(
        slot_cipher, "encrypt_with_slot_cipher", lambda p, k: calls.append((p, k)) or "C"
    )
    monkeypatch.setattr(slot_cipher, "decrypt_with_slot_cipher", lambda c, k: 42)
    assert lf.aes_encrypt("plain", "key") == "C"
    assert calls == ["key", ("plain", "K")]
    with pytest.raises(lf.CredentialGenerationError, match="^AES decrypt failed: .*int"):
        lf.aes_decrypt("C", "key")


def _module_with_cipher(function):
    module = types.ModuleType("stand-in cipher")
    module.encrypt_with_slot_cipher = function
    return module


def _module_answering_late(function):
    module = types.ModuleType("stand-in cipher")
    module.__getattr__ = lambda name: function if name == "encrypt_with_slot_cipher" else None
    return module


@pytest.mark.parametrize(
    "stand_in",
    [
        _module_with_cipher,
        _module_answering_late,
        lambda function: types.SimpleNamespace(encrypt_with_slot_cipher=function),
    ],
)
def test_aes_sees_the_module_that_sys_modules_holds_now(monkeypatch, stand_in):
    # A first call finds the real module; the next must find whatever replaced it.
    assert lf.aes_encrypt("plain", "key") == slot_cipher.encrypt_with_slot_cipher(
        "plain", digest_kernel.sha256_hash("key")
    )
    monkeypatch.setitem(
        sys.modules, slot_cipher.__name__, stand_in(lambda plaintext, key: f"{plaintext}/{key}")
    )
    assert lf.aes_encrypt("plain", "key") == "plain/" + digest_kernel.sha256_hash("key")
    monkeypatch.undo()
    assert lf.aes_encrypt("plain", "key") != "plain/" + digest_kernel.sha256_hash("key")


def test_aes_import_failure_is_wrapped(monkeypatch):
    monkeypatch.setitem(sys.modules, "vyr.domain.crypto_layer.slot_cipher", None)
    with pytest.raises(lf.CredentialGenerationError, match="^AES加密失败: ") as info:
        lf.aes_encrypt("plain", "key")
    assert isinstance(info.value.__context__, ImportError)


def test_keywords_and_number_conversion():
    assert (
        lf.generate_derived_credentials(
            salts=SALTS,
            weight_param=WEIGHT,
            site_seal="SEAL",
            agent_name="agent",
            info_type="phone",
        )
        == DERIVED
    )
    # A bool is an int; True is the weight 1.
    assert lf.generate_query_credentials("phone", "agent", "disk", True, SALTS) == (
        lf.generate_query_credentials("phone", "agent", "disk", 1, SALTS)
    )
