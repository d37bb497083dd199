import base64
import hashlib
import logging
import sys
import traceback
import types

import pytest
from support import interpreter_message, unpacking_message

from vyr.domain.crypto_layer import login_forge
from vyr.domain.crypto_layer import master_vault as mv

LOGGER = "vyr.domain.crypto_layer.master_vault"
HOST_IMPRINT = "vyr.domain.crypto_layer.host_imprint"


def sha(text: str) -> str:
    return hashlib.sha256(text.encode()).hexdigest()


# Computed once with hashlib and the cryptography package: aes_key_2 = sha256("P" + "5"), the key
# text is aes_key_2[:30][::-1], the key N its sha256, then AES-256-CBC with PKCS7 under the fixed
# IV, base64.
AES_KEY_2 = "1c5e95f69bb22aef7c11683dbf81f2bab7bbf77b028014a112bc68e051ba1a79"
AES_KEY_3 = "2f18fbd38611c7fea22bb96f59e5c1"
ROOT_RECORD_CIPHERTEXT = (  # of "P_5|" + sha256("mk") + "|imprint"
    "acbxTnUePU6SV+XKb93b9oX60FokDKNaeuax3Upiqh4kKCoHn8Yi5DXrFvoS2rHQui63h/gidw+4jUExzzIxZgWXl1Hb"
    "POQ6z76TnepJOQc="
)
WEIGHT_CIPHERTEXT = "MoWBwDxXHMMU8CwtJ0iCbQ=="  # of "567891234"
HARDWARE_KEY = "57d208ab7928c70140234741c760726f2a4a4b82f7e9a6d75b4f0586c611d9ff"  # CPU1DISK2MB3


@pytest.fixture
def errors(caplog):
    """The module's error records, collected during the test."""
    caplog.set_level(logging.DEBUG, logger=LOGGER)

    def records():
        return [(r.levelno, r.getMessage()) for r in caplog.records if r.name == LOGGER]

    return records


@pytest.fixture
def hardware(monkeypatch):
    """A stand-in hardware module whose get_hardware_info returns what the test sets."""
    module = types.ModuleType(HOST_IMPRINT)
    module.result = ("CPU1", "DISK2", "MB3")
    module.get_hardware_info = lambda: module.result
    monkeypatch.setitem(sys.modules, HOST_IMPRINT, module)
    return module


def test_keys():
    assert mv.get_aes_key_2("P", "5") == AES_KEY_2
    assert mv._get_aes_key_3(AES_KEY_2) == AES_KEY_3
    assert mv.hash_migrate_key("mk") == sha("mk")
    assert mv.hash_migrate_key("") == ""


@pytest.mark.parametrize(
    ("aes_key_2", "expected"),
    [
        ("abc", "cba"),
        ("", ""),
        ("a中\ud800😀", "😀\ud800中a"),
        ("x" * 29 + "中" * 5, "中" + "x" * 29),
    ],
)
def test_cipher_key_text_reverses_code_points(aes_key_2, expected):
    assert mv._get_aes_key_3(aes_key_2) == expected


def test_hardware_key(hardware):
    assert mv.get_aes_key_1() == HARDWARE_KEY
    hardware.result = ("A", "B", "C")
    assert mv.get_aes_key_1() == sha("ABC")  # imported and called at each call


@pytest.mark.parametrize("result", [("A", "B"), ("A", "B", "C", "D")])
def test_hardware_key_unpacking(hardware, result):
    hardware.result = result
    with pytest.raises(ValueError) as info:
        mv.get_aes_key_1()
    assert str(info.value) == unpacking_message(result, 3)
    # Raised where the layer stands: no frame of the statement the layer ran for it.
    assert [frame.name for frame in traceback.extract_tb(info.value.__traceback__)] == [
        "test_hardware_key_unpacking"
    ]


def test_hardware_key_without_hardware_module(monkeypatch):
    monkeypatch.setitem(sys.modules, HOST_IMPRINT, None)
    with pytest.raises(ImportError):
        mv.get_aes_key_1()
    assert mv.get_aes_key_2("P", "5") == AES_KEY_2  # nothing else depends on it


def test_root_key_record_known_answer_and_round_trip(errors):
    ciphertext = mv.encrypt_root_key_data("P_5", "mk", "imprint")
    assert ciphertext == ROOT_RECORD_CIPHERTEXT
    record = mv.decrypt_root_key_data(ciphertext, AES_KEY_2)
    assert record == {"root_key": "P_5", "migrate_key_hash": sha("mk"), "host_imprint": "imprint"}
    assert list(record) == ["root_key", "migrate_key_hash", "host_imprint"]
    assert errors() == []


@pytest.mark.parametrize("space", [chr(c) for c in range(0x110000) if chr(c).isspace()])
def test_root_key_split_after_removing_white_space(space):
    root_key = space + "P_5" + space
    record = mv.decrypt_root_key_data(mv.encrypt_root_key_data(root_key, "mk", "i"), AES_KEY_2)
    assert record["root_key"] == root_key  # the record keeps it unchanged


def test_root_key_split_keeps_other_characters():
    # A zero-width space is no white space; further parts are ignored.
    ciphertext = mv.encrypt_root_key_data("P_5_more_parts", "mk", "i")
    assert mv.decrypt_root_key_data(ciphertext, AES_KEY_2)["root_key"] == "P_5_more_parts"
    ciphertext = mv.encrypt_root_key_data("\u200bP_5", "mk", "i")
    with pytest.raises(Exception, match="^Decryption failed: "):
        mv.decrypt_root_key_data(ciphertext, AES_KEY_2)
    assert mv.decrypt_root_key_data(ciphertext, mv.get_aes_key_2("\u200bP", "5"))


@pytest.mark.parametrize("root_key", ["", "secret-root-key", "   ", "中文根密钥"])
def test_root_key_without_weight_parameter_is_refused(root_key, errors):
    """Never a record in the clear where a ciphertext is expected, and the key is not shown."""
    with pytest.raises(Exception) as info:
        mv.encrypt_root_key_data(root_key, "mk", "imprint")
    assert type(info.value) is Exception
    assert str(info.value) == "Invalid root key format: missing weight parameter"
    assert errors() == [(logging.ERROR, "Invalid root key format: missing weight parameter")]


@pytest.mark.parametrize(
    ("root_key", "host_imprint"),
    [("P|x_5", "imprint"), ("P_5", "im|print")],
)
def test_separator_inside_a_field(root_key, host_imprint, errors):
    ciphertext = mv.encrypt_root_key_data(root_key, "mk", host_imprint)
    aes_key_2 = mv.get_aes_key_2(*root_key.split("_"))
    with pytest.raises(Exception) as info:
        mv.decrypt_root_key_data(ciphertext, aes_key_2)
    assert type(info.value) is Exception
    assert str(info.value) == "Invalid combined data format"
    assert errors() == []  # not logged


@pytest.mark.parametrize(
    ("encrypted_data", "aes_key_2", "cause"),
    [
        (ROOT_RECORD_CIPHERTEXT, mv.get_aes_key_2("P", "6"), "SLOT_CIPHER decrypt failed: "),
        ("", AES_KEY_2, "密文和密钥不能为空"),
        (ROOT_RECORD_CIPHERTEXT, "", "密文和密钥不能为空"),
        (
            "damaged",
            AES_KEY_2,
            "SLOT_CIPHER decrypt failed: "
            + interpreter_message(lambda: base64.b64decode("damaged")),
        ),
    ],
)
def test_root_key_record_decryption_failures(encrypted_data, aes_key_2, cause, errors):
    with pytest.raises(Exception) as info:
        mv.decrypt_root_key_data(encrypted_data, aes_key_2)
    assert type(info.value) is Exception
    inner = str(info.value.__context__)
    assert isinstance(info.value.__context__, login_forge.CredentialGenerationError)
    assert cause in inner
    assert str(info.value) == "Decryption failed: " + inner
    assert errors() == [(logging.ERROR, "Root key decryption failed: " + inner)]


@pytest.mark.parametrize(
    ("weight_param", "expanded"),
    [
        ("1", "123456789"),
        ("2", "234567891"),
        ("3", "345678912"),
        ("9", "912345678"),
        ("35", "345678912"),
        ("", "123456789"),
        ("abc", "123456789"),
        (" 3", "123456789"),
        ("0", "123456789"),
        ("10", "123456789"),
        ("3a", "123456789"),
    ],
)
def test_expand_weight_param(weight_param, expanded):
    assert mv.expand_weight_param(weight_param) == expanded


def test_weight_param_known_answer_and_round_trip(errors):
    ciphertext = mv.encrypt_weight_param("5", AES_KEY_2)
    assert ciphertext == WEIGHT_CIPHERTEXT
    assert mv.decrypt_weight_param(ciphertext, AES_KEY_2) == "567891234"
    assert errors() == []


def test_weight_param_decryption_failure(errors):
    with pytest.raises(Exception) as info:
        mv.decrypt_weight_param(WEIGHT_CIPHERTEXT, mv.get_aes_key_2("P", "6"))
    assert type(info.value) is Exception
    message = "Weight param decryption failed: " + str(info.value.__context__)
    assert str(info.value) == message
    assert message.startswith("Weight param decryption failed: AES decrypt failed: ")
    assert errors() == [(logging.ERROR, message)]


def test_a_failure_to_log_is_what_the_caller_sees(monkeypatch):
    """The failure is logged inside the handler: a logger that fails replaces it, chained to it."""

    class BrokenLogger:
        def error(self, message):
            raise RuntimeError("log down")

    monkeypatch.setattr(mv, "logger", BrokenLogger())
    for call in (
        lambda: mv.decrypt_weight_param(WEIGHT_CIPHERTEXT, mv.get_aes_key_2("P", "6")),
        lambda: mv.decrypt_root_key_data("damaged", AES_KEY_2),
    ):
        with pytest.raises(RuntimeError, match="^log down$") as info:
            call()
        assert isinstance(info.value.__context__, login_forge.CredentialGenerationError)


def test_a_failure_whose_text_fails_is_neither_logged_nor_wrapped(monkeypatch, errors):
    """The log record reads str(e) first: its failure is what the caller sees, chained to e."""

    class Unprintable(Exception):
        def __str__(self):
            raise LookupError("no text")

    def broken(*_args):
        raise Unprintable

    monkeypatch.setattr(mv, "aes_decrypt", broken)
    with pytest.raises(LookupError, match="^no text$") as info:
        mv.decrypt_weight_param(WEIGHT_CIPHERTEXT, AES_KEY_2)
    assert type(info.value.__context__) is Unprintable
    assert errors() == []


def test_names_are_looked_up_at_call_time(monkeypatch):
    calls = []
    monkeypatch.setattr(mv, "sha256_hash", lambda text: calls.append(("hash", text)) or "H" * 64)
    monkeypatch.setattr(mv, "_get_aes_key_3", lambda key: calls.append(("key3", key)) or "K3")
    monkeypatch.setattr(
        mv, "aes_encrypt", lambda text, key: calls.append(("enc", text, key)) or "C"
    )
    monkeypatch.setattr(mv, "expand_weight_param", lambda w: calls.append(("expand", w)) or "E")
    assert mv.encrypt_root_key_data("P_5", "mk", "imp") == "C"
    assert mv.encrypt_weight_param("5", "k2") == "C"
    assert calls == [
        ("hash", "mk"),
        ("hash", "P5"),
        ("key3", "H" * 64),
        ("enc", "P_5|" + "H" * 64 + "|imp", "K3"),
        ("expand", "5"),
        ("key3", "k2"),
        ("enc", "E", "K3"),
    ]


def test_decryption_looks_up_aes_decrypt_and_safe_int(monkeypatch):
    monkeypatch.setattr(mv, "aes_decrypt", lambda text, key: "a|b|c")
    assert mv.decrypt_root_key_data("x", "y") == {
        "root_key": "a",
        "migrate_key_hash": "b",
        "host_imprint": "c",
    }
    monkeypatch.setattr(mv, "safe_int", lambda text: 9)
    assert mv.expand_weight_param("1") == "912345678"


def test_failures_of_collaborators_pass_through(monkeypatch):
    def broken(*_args):
        raise login_forge.CredentialGenerationError("boom")

    monkeypatch.setattr(mv, "aes_encrypt", broken)
    with pytest.raises(login_forge.CredentialGenerationError, match="^boom$"):
        mv.encrypt_root_key_data("P_5", "mk", "imp")
    with pytest.raises(login_forge.CredentialGenerationError, match="^boom$"):
        mv.encrypt_weight_param("5", "k2")


def test_module_surface():
    assert isinstance(mv.logger, logging.Logger) and mv.logger.name == LOGGER
    assert mv.aes_encrypt is login_forge.aes_encrypt
