"""Rows for the storage record: the layer against the same class written in plain Python."""

import json

from bench_modules import Row
from vyr.domain.crypto_layer.record_capsule import RecordCapsule

_TEXT_FIELDS = (
    "info_type",
    "info_owner",
    "info_plaintext",
    "extract_account",
    "extract_password",
    "hardware_hash",
)


class PlainRecord:
    """The record as a Python developer would write it, with the same argument rules."""

    def __init__(
        self,
        info_type,
        info_owner,
        info_plaintext,
        extract_account,
        extract_password,
        hardware_hash,
        key_version=1,
    ):
        for name, value in zip(
            _TEXT_FIELDS,
            (
                info_type,
                info_owner,
                info_plaintext,
                extract_account,
                extract_password,
                hardware_hash,
            ),
            strict=True,
        ):
            if type(value) is not str:
                raise TypeError(f"argument '{name}' must be str, not {type(value).__name__}")
        self.info_type = info_type
        self.info_owner = info_owner
        self.info_plaintext = info_plaintext
        self.extract_account = extract_account
        self.extract_password = extract_password
        self.hardware_hash = hardware_hash
        self.key_version = int(key_version)

    def to_dict(self):
        return {
            "info_type": self.info_type,
            "info_owner": self.info_owner,
            "info_plaintext": self.info_plaintext,
            "extract_account": self.extract_account,
            "extract_password": self.extract_password,
            "hardware_hash": self.hardware_hash,
            "key_version": self.key_version,
        }

    @classmethod
    def from_dict(cls, data):
        if type(data) is not dict:
            raise TypeError("argument 'data' must be dict")
        return cls(
            info_type=data.get("info_type", ""),
            info_owner=data.get("info_owner", ""),
            info_plaintext=data.get("info_plaintext", ""),
            extract_account=data.get("extract_account", ""),
            extract_password=data.get("extract_password", ""),
            hardware_hash=data.get("hardware_hash", ""),
            key_version=data.get("key_version", 1),
        )

    def to_json(self):
        return json.dumps(self.to_dict(), ensure_ascii=False)

    @classmethod
    def from_json(cls, json_str):
        return cls.from_dict(json.loads(json_str))

    def __eq__(self, other):
        # Lets the benchmark compare a layer record with a plain one field by field.
        return self.to_dict() == other.to_dict()


def rows() -> list[Row]:
    out = []
    account, password, hardware = ("0123456789abcdef" * 4, "fedcba9876543210" * 4, "a1" * 32)
    contents = [
        ("short ascii", "allow read access to the shared notes"),
        ("cjk 1000 chars", "认知规则内容" * 166 + "结束"),
        ("mixed 100000 chars", ('text "quoted" \\ 中文 \n' * 5000)[:100_000]),
    ]
    short = ("cognition_rule", "agent-7", contents[0][1], account, password, hardware)
    out.append(
        Row(
            "RecordCapsule construction",
            lambda: RecordCapsule(*short).info_type,
            lambda: PlainRecord(*short).info_type,
        )
    )
    for label, content in contents:
        fields = ("cognition_rule", "agent-7", content, account, password, hardware)
        layer_record, plain_record = RecordCapsule(*fields), PlainRecord(*fields)
        text = plain_record.to_json()
        out.append(
            Row(f"RecordCapsule.to_json {label}", layer_record.to_json, plain_record.to_json)
        )
        out.append(
            Row(
                f"RecordCapsule.from_json {label}",
                lambda t=text: RecordCapsule.from_json(t),
                lambda t=text: PlainRecord.from_json(t),
            )
        )
    return out
