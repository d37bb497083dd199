import pytest
from support import interpreter_message, outcome

from vyr.domain.crypto_layer import digest_kernel
from vyr.domain.crypto_layer import site_seal as ss

CPU = "CPU-0001"
DISK = "DISK-XYZ"
MARKED_CPU = "CPU_SERIAL_FAIL"
SALTS = {"salt1": 1, "salt2": 2, "salt3": 5, "salt4": 4, "salt5": 9}
ONES = {"salt1": 1, "salt2": 1, "salt4": 1, "salt5": 9}

# Known answers, computed once with hashlib.sha256(text.encode()).hexdigest() and str slicing:
# CIPHER_42 of DISK * 4 + CPU * 2, CIPHER_11 of DISK + CPU, SWAPPED of CPU * 4 + DISK * 2,
# MARKED of "DISK_FALLBACK" + MARKED_CPU.
CIPHER_42 = "e67d6bd48ceff3d1dde777a2b93910031456611d07c8a7f2f54f3c2f51b3e598"
ACCOUNT_42 = "67d6f51b3e598"  # [1:5] + [-9:]
PASSWORD_42 = "e67d6bd48ceff3d1dde78"  # [0:20] + [-1:]
CIPHER_11 = "62421c79ad723cabea2b907d230bbfa6e748ad795856e63be412496f1ee30fc6"
ACCOUNT_11 = "62421f1ee30fc6"  # [0:5] + [-9:]: 14 characters
PASSWORD_11 = "62421c79ad723cabea2b6"  # [0:20] + [-1:]: 21 characters
SWAPPED = "88f6a144d5fc892d61d2e5d7c8c799586e45ae534e41e683391653d33de940c4"
MARKED = "c030a60de7974935f3d1643be778e5feecc9837f5143b023a75678cac8f27199"


def test_known_answers():
    assert ss.generate_site_seal(CPU, DISK, SALTS) == (CIPHER_42, ACCOUNT_42, PASSWORD_42)
    assert ss.generate_site_seal(CPU, DISK, ONES) == (CIPHER_11, ACCOUNT_11, PASSWORD_11)
    assert ss.generate_site_seal(DISK, CPU, SALTS)[0] == SWAPPED


@pytest.mark.parametrize(
    ("salts", "account", "password"),
    [
        ({**ONES, "salt2": 7, "salt5": 3}, "fc6", "62421c79ad723cabea2b6"),
        ({**ONES, "salt1": 9, "salt5": 1}, "624216", "ad723cabea2bf1ee30fc6"),
    ],
)
def test_cuts(salts, account, password):
    assert ss.extract_credentials_from_cipher(CIPHER_11, salts) == (account, password)
    assert len(password) == 21
    if salts["salt2"] == 1:  # salt1 and salt5 never reach the cipher
        assert ss.generate_site_seal(CPU, DISK, salts) == (CIPHER_11, account, password)


@pytest.mark.parametrize(
    ("cpu", "disk", "salts", "message"),
    [
        ("", DISK, SALTS, "CPU序列号和硬盘ID不能为空"),
        (CPU, "", {}, "CPU序列号和硬盘ID不能为空"),
        (CPU, DISK, {}, "动态盐不完整，缺少salt1"),
        (CPU, DISK, {"salt1": 1, "salt5": "x"}, "动态盐不完整，缺少salt2"),
        (CPU, DISK, {"salt1": 1, "salt2": 1, "salt5": 1}, "动态盐不完整，缺少salt4"),
        (CPU, DISK, {**SALTS, "salt5": 0}, "动态盐值必须在1-9之间"),
        (CPU, DISK, {**SALTS, "salt4": 10, "salt5": "x"}, "动态盐值必须在1-9之间"),
        (CPU, DISK, {**SALTS, "salt1": -1}, "动态盐值必须在1-9之间"),
    ],
)
def test_generation_checks_are_unprefixed(cpu, disk, salts, message):
    with pytest.raises(ss.SiteSealError) as info:
        ss.generate_site_seal(cpu, disk, salts)
    assert str(info.value) == message


def test_uncomparable_salt_fails_with_the_comparisons_own_error():
    got = outcome(lambda: ss.generate_site_seal(CPU, DISK, {**SALTS, "salt4": "4"}))
    assert got == outcome(lambda: 1 <= "4")
    assert got[0] is TypeError


@pytest.mark.parametrize(
    ("salts", "expression"),
    [
        ({**SALTS, "salt4": 4.0}, lambda: DISK * 4.0),
        ({**SALTS, "salt5": 2.5}, lambda: CIPHER_42[-2.5:]),
    ],
)
def test_generation_failures_are_prefixed(salts, expression):
    inner_type, inner_text = outcome(expression)
    with pytest.raises(ss.SiteSealError) as info:
        ss.generate_site_seal(CPU, DISK, salts)
    assert str(info.value) == "环境密文生成失败: " + inner_text
    assert type(info.value.__context__) is inner_type


@pytest.mark.parametrize("salt5", [SALTS["salt5"], 9.0], ids=["int", "float"])
@pytest.mark.parametrize("digest", ["a" * 63, "", None, b"", [], b"a" * 63])
def test_short_digest(monkeypatch, digest, salt5):
    """The digest is tested before the salts cut it: a salt5 that cannot is not yet used."""
    monkeypatch.setattr(ss, "sha256_hash", lambda _text: digest)
    with pytest.raises(ss.SiteSealError) as info:
        ss.generate_site_seal(CPU, DISK, {**SALTS, "salt5": salt5})
    assert str(info.value) == "环境密文生成失败: 哈希计算失败"
    assert str(info.value.__context__) == "哈希计算失败"


def test_replaced_digest_is_used_and_may_be_longer(monkeypatch):
    seen = []
    monkeypatch.setattr(ss, "sha256_hash", lambda text: seen.append(text) or "0123456789" * 7)
    cipher, account, password = ss.generate_site_seal(CPU, DISK, SALTS)
    assert seen == [DISK * 4 + CPU * 2]
    digest = "0123456789" * 7
    assert (cipher, account, password) == (digest, "1234" + "123456789", digest[:20] + "9")


@pytest.mark.parametrize(
    "result",
    [b"0123456789" * 7, list("0123456789" * 7), type("Text", (str,), {})("0123456789" * 7)],
    ids=["bytes", "list", "str subclass"],
)
def test_replaced_digest_is_cut_as_what_it_returned(monkeypatch, result):
    monkeypatch.setattr(ss, "sha256_hash", lambda _text: result)
    salt1, salt2, salt5 = SALTS["salt1"], SALTS["salt2"], SALTS["salt5"]
    expected = (
        result,
        result[salt2 - 1 : 5] + result[-salt5:],
        result[salt1 - 1 : 20] + result[-salt1:],
    )
    sealed = ss.generate_site_seal(CPU, DISK, SALTS)
    assert sealed == expected
    assert list(map(type, sealed)) == list(map(type, expected))
    text = "0123456789" * 7
    assert ss.verify_site_seal(text, CPU, DISK, SALTS) is (text == result)


# -- the tolerant entry ------------------------------------------------------------------------


def test_tolerant_path_counts_missing_salts_as_one():
    assert ss.generate_site_seal_with_fallback(MARKED_CPU, "", {}) == (
        MARKED,
        MARKED[0:5] + MARKED[-1:],
        MARKED[0:20] + MARKED[-1:],
    )


@pytest.mark.parametrize(
    "salts",
    [
        {"salt5": 0},  # the last 0 characters are the whole cipher
        {"salt1": 0, "salt2": 0},
        {"salt1": -3, "salt2": -10, "salt5": -4},
        {"salt1": 2**70, "salt2": 70, "salt5": -(2**70)},
        {"salt1": -(2**70), "salt5": 2**70},
        {"salt1": True, "salt2": 1, "salt5": False},
    ],
)
def test_tolerant_slices_follow_the_interpreter(monkeypatch, salts):
    monkeypatch.setattr(ss, "sha256_hash", lambda _text: MARKED)
    salt1, salt2, salt5 = (salts.get(k, 1) for k in ("salt1", "salt2", "salt5"))
    expected = (
        MARKED,
        MARKED[salt2 - 1 : 5] + MARKED[-salt5:],
        MARKED[salt1 - 1 : 20] + MARKED[-salt1:],
    )
    assert ss.generate_site_seal_with_fallback(MARKED_CPU, DISK, salts) == expected


@pytest.mark.parametrize(
    ("salts", "expression"),
    [
        ({"salt4": 1.5}, lambda: DISK * 1.5),
        ({"salt2": 10**30}, lambda: DISK * 10**30),
        ({"salt4": 2**62}, lambda: DISK * 2**62),
        ({"salt5": "1"}, lambda: -"1"),
        ({"salt1": None}, lambda: None - 1),
        ({"salt1": 2.0}, lambda: MARKED[2.0 - 1 : 20]),
    ],
)
def test_tolerant_failures_are_the_interpreters_own(salts, expression):
    expected = outcome(expression)
    assert isinstance(expected, tuple)
    assert outcome(lambda: ss.generate_site_seal_with_fallback(MARKED_CPU, DISK, salts)) == expected


def test_tolerant_equals_strict_for_marked_complete_input():
    assert ss.generate_site_seal_with_fallback(MARKED_CPU, DISK, SALTS) == ss.generate_site_seal(
        MARKED_CPU, DISK, SALTS
    )


def test_unmarked_input_goes_through_the_module_function(monkeypatch):
    calls = []
    monkeypatch.setattr(ss, "generate_site_seal", lambda *a: calls.append(a) or ("c", "a", "p"))
    assert ss.generate_site_seal_with_fallback(CPU, DISK, SALTS) == ("c", "a", "p")
    assert ss.verify_site_seal("c", CPU, DISK, SALTS) is True
    assert calls == [(CPU, DISK, SALTS)] * 2


# -- verification ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("cipher", "cpu", "disk", "salts", "result"),
    [
        (CIPHER_42, CPU, DISK, SALTS, True),
        (CIPHER_42, CPU, DISK, {**SALTS, "salt1": 9, "salt5": 1}, True),
        (CIPHER_42.upper(), CPU, DISK, SALTS, False),
        (CIPHER_42, DISK, CPU, SALTS, False),
        (CIPHER_42, "", DISK, SALTS, False),
        (CIPHER_42, CPU, DISK, {"salt1": 1, "salt2": 2, "salt5": 9}, False),
        (CIPHER_42, CPU, DISK, {**SALTS, "salt2": "2"}, False),
    ],
)
def test_verify(cipher, cpu, disk, salts, result):
    assert ss.verify_site_seal(cipher, cpu, disk, salts) is result


@pytest.mark.parametrize("result", [("c", "a"), ("c", "a", "p", "x"), None, "cap"])
def test_verify_unpacks_exactly_three(monkeypatch, result):
    monkeypatch.setattr(ss, "generate_site_seal", lambda *_a: result)
    assert ss.verify_site_seal("c", CPU, DISK, SALTS) is (result == "cap")


# -- extraction --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("cipher", "salts", "message"),
    [
        ("", SALTS, "环境密文格式无效"),
        ("a" * 63, SALTS, "环境密文格式无效"),
        ("中" * 63, {}, "环境密文格式无效"),
        ("a" * 64, {"salt2": 1, "salt5": 1}, "动态盐不完整，缺少salt1"),
        ("a" * 64, {"salt1": 1, "salt2": 1}, "动态盐不完整，缺少salt5"),
        ("a" * 64, {"salt1": 1, "salt2": 0, "salt5": 1}, "动态盐值必须在1-9之间"),
    ],
)
def test_extraction_checks(cipher, salts, message):
    with pytest.raises(ss.SiteSealError) as info:
        ss.extract_credentials_from_cipher(cipher, salts)
    assert str(info.value) == message


def test_extraction_needs_no_salt4_and_cuts_any_text_by_code_point():
    salts = {"salt1": 2, "salt2": 3, "salt5": 4}
    text = "中文" * 32 + "尾巴😀x"  # 68 code points, longer than a cipher
    assert ss.extract_credentials_from_cipher(text, salts) == (
        text[2:5] + text[-4:],
        text[1:20] + text[-2:],
    )
    assert ss.extract_credentials_from_cipher("\ud800" * 64, salts) == (
        "\ud800" * 7,
        "\ud800" * 21,
    )


def test_extraction_failure_is_prefixed():
    with pytest.raises(ss.SiteSealError) as info:
        ss.extract_credentials_from_cipher(CIPHER_42, {"salt1": 2.5, "salt2": 1, "salt5": 1})
    assert str(info.value) == "提取凭证失败: " + interpreter_message(lambda: CIPHER_42[2.5:])


def test_module_surface():
    assert ss.sha256_hash is digest_kernel.sha256_hash
    assert ss.generate_site_seal(salts=SALTS, cpu_serial=CPU, disk_id=DISK)[0] == CIPHER_42
