"""What every public call of the layer shares: arguments refused before any work with the
interpreter's TypeError, Chinese docstrings with their four sections, the fixed titles, exception
classes and signatures callers rely on. The calls come from public_calls.py."""

import importlib
import inspect
import logging

import pytest
from public_calls import MODULES, PACKAGE, WRONG_ARGUMENTS, public_callables

from vyr.domain.crypto_layer import host_imprint as hi

CALLABLES = public_callables()
LAYER_ERRORS = tuple(
    value for _, value in CALLABLES if isinstance(value, type) and issubclass(value, BaseException)
)

# ---------------------------------------------------------------------------------------------
# Arguments


def is_module_function(function) -> bool:
    return inspect.isbuiltin(function) and inspect.ismodule(function.__self__)


def interpreter_refusal(call):
    """The running interpreter's TypeError text for the same call of a plain Python function with
    the function's signature, or None where such a function takes the call (a wrong type, which
    the layer words itself)."""
    name = call.function.__name__
    namespace = {}
    exec(f"def {name}{inspect.signature(call.function)}: pass", namespace)
    try:
        namespace[name](*call.args, **call.kwargs)
    except TypeError as error:
        return str(error)
    return None


class Tripwire:
    """Stands in for what a collector reaches the machine through; records every use."""

    def __init__(self, name, touched):
        self._name, self._touched = name, touched

    def __getattr__(self, attribute):
        self._touched.append(f"{self._name}.{attribute}")
        return Tripwire(f"{self._name}.{attribute}", self._touched)

    def __call__(self, *args, **kwargs):
        self._touched.append(f"{self._name}()")
        return Tripwire(f"{self._name}()", self._touched)


@pytest.fixture
def machine_uses(monkeypatch):
    touched = []
    for name in ("platform", "subprocess", "os", "open"):
        monkeypatch.setattr(hi, name, Tripwire(name, touched), raising=False)
    return touched


@pytest.mark.parametrize(
    "call",
    WRONG_ARGUMENTS,
    ids=[f"{call.function.__qualname__}#{index}" for index, call in enumerate(WRONG_ARGUMENTS)],
)
def test_wrong_arguments_are_refused_before_any_work(call, machine_uses, caplog):
    caplog.set_level(logging.DEBUG)
    with pytest.raises(TypeError) as info:
        call.function(*call.args, **call.kwargs)
    assert not isinstance(info.value, LAYER_ERRORS)
    refusal = interpreter_refusal(call) if is_module_function(call.function) else None
    expected = refusal if refusal is not None else call.message
    if expected is not None:
        assert str(info.value) == expected
    # Nothing ran: no tool, file or system name was reached, and nothing was logged.
    assert machine_uses == []
    assert [record for record in caplog.records if record.name.startswith(PACKAGE)] == []


# ---------------------------------------------------------------------------------------------
# Documentation

SECTIONS = ("功能", "入参", "出参", "异常")

DOCUMENTED = [(name, importlib.import_module(f"{PACKAGE}.{name}")) for name in MODULES] + [
    (label, value)
    for label, value in CALLABLES
    if not (isinstance(value, type) and issubclass(value, BaseException))
]


def has_chinese(text: str) -> bool:
    return any("\u4e00" <= character <= "\u9fff" for character in text)


@pytest.mark.parametrize(("label", "item"), DOCUMENTED, ids=[label for label, _ in DOCUMENTED])
def test_docstrings_are_chinese_with_the_four_sections(label, item):
    doc = item.__doc__
    assert has_chinese(doc.splitlines()[0])
    for section in SECTIONS:
        assert section in doc, section
    # The text signature is split off into __text_signature__, not left at the head of the text.
    assert not doc.startswith((f"{item.__name__}(", "("))


# First lines callers read.
TITLES = {
    "host_imprint": "硬件指纹采集与哈希模块",
    "host_imprint.get_cpu_serial": "获取CPU序列号",
    "host_imprint.get_disk_id": "获取系统盘硬盘ID",
    "host_imprint.get_motherboard_serial": "获取主板序列号",
    "host_imprint.get_hardware_info": "获取完整硬件信息",
    "host_imprint.get_host_imprint": "获取硬件指纹哈希值",
    "host_imprint.check_hardware_change": "检查硬件是否发生变更",
    "host_imprint.get_hardware_collection_status": "获取硬件信息采集状态",
    "host_imprint._get_cpu_serial_windows": "Windows系统获取CPU序列号",
    "host_imprint._get_disk_id_windows": "Windows系统获取系统盘硬盘ID",
    "host_imprint._get_motherboard_serial_windows": "Windows系统获取主板序列号",
    "host_imprint._get_cpu_serial_darwin": "macOS系统获取CPU序列号",
    "host_imprint._get_disk_id_darwin": "macOS系统获取启动盘UUID",
    "host_imprint._get_motherboard_serial_darwin": "macOS系统获取主板序列号",
    "host_imprint._get_cpu_serial_linux": "Linux系统获取CPU序列号",
    "host_imprint._get_disk_id_linux": "Linux系统获取根分区UUID",
    "host_imprint._get_motherboard_serial_linux": "Linux系统获取主板信息",
    "phrase_mill.generate_vyr_user1_password": "生成vyr_user1数据库用户密码",
    "thought_lock": "认知信息加密器模块",
    "thought_lock.ThoughtLocker": "认知信息加密器",
    "thought_lock.ThoughtLocker.encrypt": "加密认知规则为存储单元",
}


@pytest.mark.parametrize(("label", "title"), TITLES.items(), ids=TITLES.keys())
def test_fixed_titles(label, title):
    assert dict(DOCUMENTED)[label].__doc__.splitlines()[0] == title


# Each exception class: derived directly from Exception, with its fixed class text.
EXCEPTION_CLASSES = {
    "digest_kernel.HashingError": "哈希计算异常",
    "tally_mint.WeightGenerationError": "权重参数生成异常",
    "grain_pick.GrainPickError": "动态盐提取异常",
    "host_imprint.HardwareCollectionError": "硬件信息采集异常",
    "host_imprint.HardwareChangeDetected": "检测到硬件变更",
    "phrase_mill.PasswordGenerationError": "密码生成异常",
    "site_seal.SiteSealError": "环境密文生成异常",
    "login_forge.CredentialGenerationError": "派生凭证生成异常",
    "slot_cipher.SlotCipherError": "SLOT_CIPHER 加密异常",
}


@pytest.mark.parametrize(("label", "doc"), EXCEPTION_CLASSES.items(), ids=EXCEPTION_CLASSES.keys())
def test_exception_classes(label, doc):
    short_name, name = label.split(".")
    error_class = getattr(importlib.import_module(f"{PACKAGE}.{short_name}"), name)
    assert error_class.__bases__ == (Exception,)
    assert error_class.__doc__ == doc
    assert error_class.__module__ == f"{PACKAGE}.{short_name}"
    assert error_class.__qualname__ == name


def test_every_exception_class_is_listed():
    assert sorted(label for label, value in CALLABLES if value in LAYER_ERRORS) == sorted(
        EXCEPTION_CLASSES
    )


# Parameter names and defaults callers pass by keyword.
SIGNATURES = {
    "digest_kernel.verify_sha256_hash": "(data, expected_hash)",
    "master_split.parse_root_key": "(root_key)",
    "master_split.get_personal_key": "(root_key)",
    "master_split.get_weight_param": "(root_key)",
    "tally_mint.generate_weight_parameter_with_timestamp": "(timestamp_ms=None)",
    "tally_mint.get_weight_digit": "(weight_param, position)",
    "grain_pick.extract_single_salt": "(personal_key, weight_param, salt_number)",
    "phrase_mill.verify_vyr_user1_password": "(password, cpu_serial, disk_id, salts)",
    "site_seal.extract_credentials_from_cipher": "(site_seal, salts)",
    "memo_seal.generate_memo_seal": "(info_type, info_owner, diff_1=None, diff_2=None, "
    "diff_3=None, ext_fields=None, site_seal=None, weight_param=None, salts=None)",
    "record_capsule.RecordCapsule": "(info_type, info_owner, info_plaintext, extract_account, "
    "extract_password, hardware_hash, key_version=1)",
    "record_capsule.RecordCapsule.from_json": "(json_str)",
}


@pytest.mark.parametrize(("label", "signature"), SIGNATURES.items(), ids=SIGNATURES.keys())
def test_signatures(label, signature):
    assert str(inspect.signature(dict(CALLABLES)[label])) == signature


class _Text(str):
    pass


def _made(text):
    """`text` as a str made at run time, not the interned name a call site's keyword is."""
    return "".join(list(text))


def test_keywords_bind_by_their_text():
    from public_calls import SALTS, SEAL, WEIGHT

    from vyr.domain.crypto_layer import memo_seal

    expected = memo_seal.generate_memo_seal("t", "o", "d1", None, None, None, SEAL, WEIGHT, SALTS)
    keywords = {
        _made("salts"): SALTS,
        _Text("weight_param"): WEIGHT,
        _made("site_seal"): SEAL,
        "diff_1": "d1",
        _Text("info_owner"): "o",
        _made("info_type"): "t",
    }
    assert memo_seal.generate_memo_seal(**keywords) == expected


# Each differs from a parameter name (weight_param, twelve letters) at one place, or is one
# already given by position.
@pytest.mark.parametrize(
    "keyword",
    ["weight_para", "weight_paramm", "weighT_param", "weight_pAram", "weight\0param",
     "weight_param\0", "wеight_param", _Text("weight_parax"), "info_type", ""],
)  # fmt: skip
def test_a_keyword_naming_no_free_parameter_is_refused(keyword):
    from vyr.domain.crypto_layer import memo_seal

    with pytest.raises(TypeError):
        memo_seal.generate_memo_seal("t", "o", **{keyword: 1})
