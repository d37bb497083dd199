import hashlib
import os
import random
import subprocess
import sys
import textwrap
import threading

import pytest

import vyr.domain.crypto_layer as package
from vyr.domain.crypto_layer import digest_kernel as dk
from vyr.domain.crypto_layer.utils import safe_int


def reference(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()


def test_public_vectors(vectors):
    for vector in vectors("sha256.json")["vectors"]:
        message = vector["message"] * vector["repeat"]
        if not message:
            continue
        assert dk.sha256_hash(message) == vector["digest"]
        assert dk.sha256_hash_bytes(message.encode()) == vector["digest"]


@pytest.mark.parametrize(
    "text",
    [
        "a",
        "中文密钥",
        "emoji 😀 and é",
        "\ud800",  # a lone surrogate hashes as ED A0 80
        "x\udfffy\ud83d",
        "\x00\x7f\x80\uffff\U0010ffff",
        "a" * 16 * 1024,  # at the size where the GIL is released
        "中" * 100_000,
    ],
)
def test_text_digest_is_sha256_of_surrogatepass_utf8(text):
    digest = dk.sha256_hash(text)
    assert digest == reference(text)
    assert digest == dk.sha256_hash_bytes(text.encode("utf-8", "surrogatepass"))
    assert len(digest) == 64 and digest == digest.lower()


def _mixed_text(length: int, widest: int, seed: int) -> str:
    """Runs of ASCII, two-byte, three-byte (surrogates included) and four-byte code points up to
    `widest`, so that every storage kind of str meets every path of the encoder."""
    rng = random.Random(seed)
    ranges = [(0, 0x7F), (0x80, 0x7FF), (0x800, 0xFFFF), (0xD800, 0xDFFF), (0x10000, 0x10FFFF)]
    ranges = [(low, min(high, widest)) for low, high in ranges if low <= widest]
    out = []
    while len(out) < length:
        low, high = rng.choice(ranges)
        out.extend(chr(rng.randint(low, high)) for _ in range(rng.randint(1, 40)))
    out[rng.randrange(length)] = chr(widest)  # the storage kind is the widest's
    return "".join(out[:length])


# Non-ASCII text is encoded in slices of 16 KiB of room (8192, 5461 and 4096 code points of the
# one-, two- and four-byte kinds) and hashed without the GIL from 16 KiB of room.
@pytest.mark.parametrize("widest", [0xFF, 0xFFFF, 0x10FFFF])
@pytest.mark.parametrize(
    "length", [1, 15, 16, 17, 4095, 4096, 4097, 5461, 5462, 8192, 8193, 50_000]
)
def test_every_kind_hashes_as_surrogatepass_utf8_across_slices(widest, length):
    text = _mixed_text(length, widest, seed=length)
    assert dk.sha256_hash(text) == reference(text)
    assert dk.verify_sha256_hash(text, reference(text)) is True


def test_lone_surrogate_bytes():
    assert dk.sha256_hash("\ud800") == hashlib.sha256(b"\xed\xa0\x80").hexdigest()


def test_empty_input_has_no_digest():
    assert dk.sha256_hash("") == ""
    assert dk.sha256_hash_bytes(b"") == ""


def test_keywords_are_accepted():
    digest = reference("abc")
    assert dk.sha256_hash(data="abc") == digest
    assert dk.sha256_hash_bytes(data=b"abc") == digest
    assert dk.verify_sha256_hash(expected_hash=digest, data="abc") is True


@pytest.mark.parametrize(
    ("data", "expected", "result"),
    [
        ("abc", reference("abc"), True),
        ("abc", reference("abc").upper(), False),
        ("abc", " " + reference("abc"), False),
        ("abd", reference("abc"), False),
        ("", reference(""), False),
        ("abc", "", False),
        ("\ud800", reference("\ud800"), True),
    ],
)
def test_verify(data, expected, result):
    assert dk.verify_sha256_hash(data, expected) is result


def test_verify_empty_inputs_hash_nothing(monkeypatch):
    def must_not_run(_text):
        raise AssertionError("hashed")

    monkeypatch.setattr(dk, "sha256_hash", must_not_run)
    assert dk.verify_sha256_hash("", "x") is False
    assert dk.verify_sha256_hash("x", "") is False


def test_verify_calls_the_module_sha256_hash_at_call_time(monkeypatch):
    seen = []

    def replacement(text):
        seen.append(text)
        return "fixed"

    monkeypatch.setattr(dk, "sha256_hash", replacement)
    assert dk.verify_sha256_hash("abc", "fixed") is True
    assert seen == ["abc"]


@pytest.mark.parametrize(
    ("raised", "outcome"),
    [
        (dk.HashingError("boom"), False),
        (ValueError("other"), ValueError),
        (KeyboardInterrupt(), KeyboardInterrupt),
        (SystemExit(3), SystemExit),
    ],
)
def test_verify_turns_only_hashing_errors_into_false(monkeypatch, raised, outcome):
    def replacement(_text):
        raise raised

    monkeypatch.setattr(dk, "sha256_hash", replacement)
    if outcome is False:
        assert dk.verify_sha256_hash("abc", "x") is False
    else:
        with pytest.raises(outcome):
            dk.verify_sha256_hash("abc", "x")


def test_verify_with_a_deleted_sha256_hash_is_a_name_error(monkeypatch):
    monkeypatch.delattr(dk, "sha256_hash")
    with pytest.raises(NameError, match="sha256_hash"):
        dk.verify_sha256_hash("abc", "x")


@pytest.mark.skipif(sys.platform != "linux", reason="address space limits and /proc are Linux's")
@pytest.mark.skipif(
    os.environ.get("VYR_SANITIZED") == "1", reason="the sanitizer's shadow memory needs the space"
)
def test_long_text_is_hashed_without_a_copy_of_its_encoding():
    # 64 Mi CJK characters are 192 MiB of UTF-8, three times the address space left to the
    # process: the text must be encoded and hashed a slice at a time, never copied whole.
    script = textwrap.dedent(
        """
        import resource
        from vyr.domain.crypto_layer import digest_kernel as dk
        text = "中" * (64 * 1024 * 1024)
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        with open("/proc/self/status") as status:
            vm = next(int(l.split()[1]) for l in status if l.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (vm + 64 * 1024 * 1024, hard))
        print(dk.sha256_hash(text))
        """
    )
    expected = hashlib.sha256()
    slice_bytes = ("中" * 1024 * 1024).encode()
    for _ in range(64):
        expected.update(slice_bytes)
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=120, check=False
    )
    assert result.stdout.strip() == expected.hexdigest(), result.stderr


def test_threads_hash_large_texts_concurrently():
    texts = [chr(0x4E00 + i) * 200_000 for i in range(4)]
    results = {}

    def work(index):
        results[index] = dk.sha256_hash(texts[index])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == {i: reference(t) for i, t in enumerate(texts)}


def test_package_root_offers_sha256_hash():
    assert package.sha256_hash is dk.sha256_hash


@pytest.mark.parametrize(
    ("text", "value"),
    [
        ("0", 0),
        ("7", 7),
        ("000123", 123),
        ("1" * 40, int("1" * 40)),
        ("17654321098761234", 17654321098761234),
    ],
)
def test_safe_int_gives_exact_values(text, value):
    assert safe_int(text) == value


@pytest.mark.parametrize("text", ["", "12a", "-5", " 5", "1_000", "١٢", "1.5", "_"])
def test_safe_int_rejects_non_digit_text(text):
    with pytest.raises(ValueError):
        safe_int(text)
