from fractions import Fraction

import pytest
from support import (
    SelfRemovingIndex,
    SelfRemovingInt,
    interpreter_message,
    outcome,
    self_removing_salts,
)

from vyr.domain.crypto_layer import digest_kernel
from vyr.domain.crypto_layer import phrase_mill as pm

CPU = "CPU-0001"
DISK = "DISK-XYZ"
MARKED_CPU = "CPU_SERIAL_FAIL"
SALTS = {"salt1": 2, "salt2": 3, "salt3": 1}

# Known answers, computed once with hashlib.sha256(text.encode()).hexdigest():
# DISK * 2 + CPU * 3, CPU * 2 + DISK * 3 (identifiers exchanged), DISK + CPU,
# "DISK_FALLBACK" * 2 + MARKED_CPU * 3 and DISK + MARKED_CPU.
DIGEST_231 = "cb56b54e3a33fab2ef086b3fcc83b4da3af94177db88ba6e8cf6cb2175337ea7"
DIGEST_MARKED_111 = "4155c0f6d3940e1113d7e437cb49f96e2a2f26875dd41b1d27d9faf72cb48208"
PASSWORD_231 = "cb56b54e3a33fab2ef086b3fc37ea7"  # digest[0:25] + digest[-5:]
PASSWORD_231_SALT3_9 = "3a33fab2ef086b3fc37ea7"  # digest[8:25] + digest[-5:]
PASSWORD_SWAPPED = "33964a1cfcbc1e613b600058ff8432"
PASSWORD_111 = "62421c79ad723cabea2b907d230fc6"
PASSWORD_DISK_FALLBACK = "9df523347ae7b0d79b7bf5dd4f4b18"
PASSWORD_MARKED_111 = "4155c0f6d3940e1113d7e437c48208"


@pytest.mark.parametrize(
    ("salts", "password"),
    [
        (SALTS, PASSWORD_231),
        ({**SALTS, "salt3": 9}, PASSWORD_231_SALT3_9),
        ({**SALTS, "salt4": 7, "salt10": 1, "other": "x"}, PASSWORD_231),
        ({"salt1": True, "salt2": 1, "salt3": 1}, PASSWORD_111),
    ],
)
def test_known_answers(salts, password):
    assert pm.generate_vyr_user1_password(CPU, DISK, salts) == password
    assert len(password) == 31 - salts["salt3"]


def test_disk_id_is_repeated_first():
    assert pm.generate_vyr_user1_password(DISK, CPU, SALTS) == PASSWORD_SWAPPED
    assert PASSWORD_SWAPPED != PASSWORD_231


@pytest.mark.parametrize(
    ("cpu", "disk", "salts", "message"),
    [
        ("", DISK, SALTS, "CPU序列号和硬盘ID不能为空"),
        (CPU, "", {}, "CPU序列号和硬盘ID不能为空"),
        (CPU, DISK, {}, "动态盐不完整，需要salt1、salt2、salt3"),
        (CPU, DISK, {"salt1": 1, "salt2": 1}, "动态盐不完整，需要salt1、salt2、salt3"),
        (CPU, DISK, {"salt2": "x", "salt3": 1}, "动态盐不完整，需要salt1、salt2、salt3"),
        (CPU, DISK, {**SALTS, "salt1": 0}, "动态盐值必须在1-9之间"),
        (CPU, DISK, {**SALTS, "salt3": 10}, "动态盐值必须在1-9之间"),
        (CPU, DISK, {**SALTS, "salt2": -1}, "动态盐值必须在1-9之间"),
        (CPU, DISK, {**SALTS, "salt1": 2**64}, "动态盐值必须在1-9之间"),
        (CPU, DISK, {**SALTS, "salt2": False}, "动态盐值必须在1-9之间"),
        (CPU, DISK, {**SALTS, "salt3": 9.5}, "动态盐值必须在1-9之间"),
    ],
)
def test_checks_are_unprefixed(cpu, disk, salts, message):
    with pytest.raises(pm.PasswordGenerationError) as info:
        pm.generate_vyr_user1_password(cpu, disk, salts)
    assert str(info.value) == message
    assert info.value.__context__ is None


@pytest.mark.parametrize("salt", ["3", None, b"3", [3]])
def test_uncomparable_salt_fails_with_the_comparisons_own_error(salt):
    expected = outcome(lambda: 1 <= salt <= 9)
    assert outcome(lambda: pm.generate_vyr_user1_password(CPU, DISK, {**SALTS, "salt2": salt})) == (
        expected
    )
    assert expected[0] is TypeError


@pytest.mark.parametrize(
    ("salts", "expression"),
    [
        ({**SALTS, "salt1": 2.0}, lambda: DISK * 2.0),
        ({**SALTS, "salt2": Fraction(5, 2)}, lambda: CPU * Fraction(5, 2)),
        ({**SALTS, "salt3": 2.5}, lambda: DIGEST_231[2.5 - 1 : 25]),
    ],
)
def test_failures_inside_the_block_are_prefixed(salts, expression):
    inner_type, inner_text = outcome(expression)
    with pytest.raises(pm.PasswordGenerationError) as info:
        pm.generate_vyr_user1_password(CPU, DISK, salts)
    assert str(info.value) == "密码生成失败: " + inner_text
    assert type(info.value.__context__) is inner_type
    assert info.value.__cause__ is None


@pytest.mark.parametrize(
    ("digest", "inner"),
    [
        ("abc", "哈希计算失败"),
        ("", "哈希计算失败"),
        ("f" * 63, "哈希计算失败"),
        (None, "哈希计算失败"),
        (7, interpreter_message(lambda: len(7))),
    ],
)
@pytest.mark.parametrize("salt3", [SALTS["salt3"], 9.0], ids=["int", "float"])
def test_replaced_digest_that_is_too_short(monkeypatch, digest, inner, salt3):
    """The digest is tested before salt3 starts the cut: a salt3 that cannot is not yet used."""
    monkeypatch.setattr(pm, "sha256_hash", lambda _text: digest)
    with pytest.raises(pm.PasswordGenerationError) as info:
        pm.generate_vyr_user1_password(CPU, DISK, {**SALTS, "salt3": salt3})
    assert str(info.value) == "密码生成失败: " + inner
    if inner == "哈希计算失败":
        assert isinstance(info.value.__context__, pm.PasswordGenerationError)
        assert str(info.value.__context__) == "哈希计算失败"


@pytest.mark.parametrize(
    "result",
    [b"0123456789" * 7, list("0123456789" * 7), type("Text", (str,), {})("0123456789" * 7)],
    ids=["bytes", "list", "str subclass"],
)
def test_replaced_digest_is_cut_as_what_it_returned(monkeypatch, result):
    monkeypatch.setattr(pm, "sha256_hash", lambda _text: result)
    password = pm.generate_vyr_user1_password(CPU, DISK, SALTS)
    start = SALTS["salt3"] - 1
    assert password == result[start:25] + result[-5:]
    assert type(password) is type(result[start:25] + result[-5:])


def test_digest_is_looked_up_at_call_time(monkeypatch):
    seen = []

    def replacement(text):
        seen.append(text)
        return "0123456789" * 7

    monkeypatch.setattr(pm, "sha256_hash", replacement)
    # the replacement's 70 characters: [0:25] then the last 5
    assert pm.generate_vyr_user1_password(CPU, DISK, SALTS) == "0123456789012345678901234" + "56789"
    assert seen == [DISK * 2 + CPU * 3]


def test_hashing_error_is_wrapped(monkeypatch):
    def failing(_text):
        raise digest_kernel.HashingError("SHA-256哈希计算失败: boom")

    monkeypatch.setattr(pm, "sha256_hash", failing)
    with pytest.raises(
        pm.PasswordGenerationError, match=r"^密码生成失败: SHA-256哈希计算失败: boom$"
    ):
        pm.generate_vyr_user1_password(CPU, DISK, SALTS)


def test_interrupts_are_not_wrapped(monkeypatch):
    def interrupted(_text):
        raise KeyboardInterrupt

    monkeypatch.setattr(pm, "sha256_hash", interrupted)
    with pytest.raises(KeyboardInterrupt):
        pm.generate_vyr_user1_password(CPU, DISK, SALTS)


# -- the tolerant entry ------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("cpu", "disk", "salts", "password"),
    [
        (MARKED_CPU, DISK, {}, PASSWORD_MARKED_111),  # missing salts count as 1
        (MARKED_CPU, "", {"salt1": 2, "salt2": 3}, PASSWORD_DISK_FALLBACK),
        (MARKED_CPU, DISK, {"salt3": 0}, DIGEST_MARKED_111[-5:]),
        (MARKED_CPU, DISK, {"salt3": -2}, DIGEST_MARKED_111[-3:25] + DIGEST_MARKED_111[-5:]),
        (MARKED_CPU, DISK, {"salt1": 0, "salt2": 0}, ""),
        (CPU, DISK, SALTS, PASSWORD_231),  # no marker: the strict derivation
    ],
)
def test_tolerant_path(cpu, disk, salts, password):
    assert pm.generate_vyr_user1_password_with_fallback(cpu, disk, salts) == password


def test_tolerant_path_replaces_an_empty_cpu_serial(monkeypatch):
    seen = []
    monkeypatch.setattr(pm, "sha256_hash", lambda text: seen.append(text) or "x" * 64)
    pm.generate_vyr_user1_password_with_fallback("", "DISK_FAIL", {"salt1": 1, "salt2": 2})
    assert seen == ["DISK_FAIL" + "CPU_FALLBACK" * 2]


@pytest.mark.parametrize(
    ("salts", "expression"),
    [
        ({"salt1": 2.0}, lambda: DISK * 2.0),
        ({"salt2": "2"}, lambda: MARKED_CPU * "2"),
        ({"salt1": 10**30}, lambda: DISK * 10**30),
        ({"salt2": 2**62}, lambda: MARKED_CPU * 2**62),
        ({"salt3": "1"}, lambda: "1" - 1),
        ({"salt3": 1.0}, lambda: DIGEST_MARKED_111[1.0 - 1 : 25]),
    ],
)
def test_tolerant_failures_are_the_interpreters_own(salts, expression):
    expected = outcome(expression)
    assert isinstance(expected, tuple)
    got = outcome(lambda: pm.generate_vyr_user1_password_with_fallback(MARKED_CPU, DISK, salts))
    assert got == expected


@pytest.mark.parametrize("salt3", [0, -1, -30, -70, 9, 40, 2**70, -(2**70), True])
def test_tolerant_slices_follow_the_interpreter(salt3):
    got = pm.generate_vyr_user1_password_with_fallback(MARKED_CPU, DISK, {"salt3": salt3})
    assert got == DIGEST_MARKED_111[salt3 - 1 : 25] + DIGEST_MARKED_111[-5:]


def test_tolerant_equals_strict_for_marked_complete_input():
    salts = {"salt1": 4, "salt2": 7, "salt3": 5}
    tolerant = pm.generate_vyr_user1_password_with_fallback(MARKED_CPU, DISK, salts)
    assert tolerant == pm.generate_vyr_user1_password(MARKED_CPU, DISK, salts)
    assert pm.verify_vyr_user1_password(tolerant, MARKED_CPU, DISK, salts) is True


def test_unmarked_input_goes_through_the_module_function(monkeypatch):
    calls = []
    monkeypatch.setattr(pm, "generate_vyr_user1_password", lambda *a: calls.append(a) or "stub")
    assert pm.generate_vyr_user1_password_with_fallback(CPU, DISK, SALTS) == "stub"
    assert pm.verify_vyr_user1_password("stub", CPU, DISK, SALTS) is True
    assert calls == [(CPU, DISK, SALTS)] * 2


def test_unmarked_input_keeps_the_strict_errors():
    with pytest.raises(pm.PasswordGenerationError, match="^动态盐不完整"):
        pm.generate_vyr_user1_password_with_fallback(CPU, DISK, {"salt1": 1})


# -- verification ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("password", "cpu", "disk", "salts", "result"),
    [
        (PASSWORD_231, CPU, DISK, SALTS, True),
        (PASSWORD_231.upper(), CPU, DISK, SALTS, False),
        (PASSWORD_231, DISK, CPU, SALTS, False),
        (PASSWORD_231, CPU, DISK, {"salt1": 2, "salt2": 3}, False),
        (PASSWORD_231, CPU, DISK, {**SALTS, "salt1": 0}, False),
        (PASSWORD_231, CPU, DISK, {**SALTS, "salt1": "2"}, False),
        (PASSWORD_231, "", DISK, SALTS, False),
        (PASSWORD_MARKED_111, MARKED_CPU, DISK, {}, False),  # never the tolerant derivation
    ],
)
def test_verify(password, cpu, disk, salts, result):
    assert pm.verify_vyr_user1_password(password, cpu, disk, salts) is result


def test_verify_false_when_the_digest_fails(monkeypatch):
    monkeypatch.setattr(pm, "sha256_hash", lambda _text: "short")
    assert pm.verify_vyr_user1_password(PASSWORD_231, CPU, DISK, SALTS) is False


def test_verify_lets_interrupts_through(monkeypatch):
    def interrupted(*_arguments):
        raise KeyboardInterrupt

    monkeypatch.setattr(pm, "generate_vyr_user1_password", interrupted)
    with pytest.raises(KeyboardInterrupt):
        pm.verify_vyr_user1_password(PASSWORD_231, CPU, DISK, SALTS)


# -- the module's surface ----------------------------------------------------------------------


def test_keywords():
    assert pm.generate_vyr_user1_password(salts=SALTS, disk_id=DISK, cpu_serial=CPU) == PASSWORD_231


def test_the_digest_is_digest_kernels():
    assert pm.sha256_hash is digest_kernel.sha256_hash


def test_salts_are_only_read():
    salts = dict(SALTS)
    pm.generate_vyr_user1_password(CPU, DISK, salts)
    pm.generate_vyr_user1_password_with_fallback(MARKED_CPU, DISK, salts)
    assert salts == SALTS


@pytest.mark.parametrize("kind", [SelfRemovingInt, SelfRemovingIndex])
@pytest.mark.parametrize("how", ["pop", "clear"])
@pytest.mark.parametrize("key", ["salt1", "salt2", "salt3"])
def test_salts_that_take_themselves_out_of_the_dict(key, how, kind):
    # Every salt is read before any is compared or converted, so the answers are the plain ones.
    def hostile():
        return self_removing_salts(SALTS, key, how, kind)

    strict = hostile()
    assert pm.generate_vyr_user1_password(CPU, DISK, strict) == PASSWORD_231
    assert key not in strict  # the comparisons ran
    tolerant = pm.generate_vyr_user1_password_with_fallback(MARKED_CPU, DISK, SALTS)
    assert pm.generate_vyr_user1_password_with_fallback(MARKED_CPU, DISK, hostile()) == tolerant
    assert pm.verify_vyr_user1_password(PASSWORD_231, CPU, DISK, hostile()) is True
