"""轻量存储记录模块: RecordCapsule、RecordCapsuleBuilder 与 HEX_PATTERN。"""

import re
import sys
from typing import Any, Self, TypeVar

HEX_PATTERN: re.Pattern[str]

# From 3.12 on, the interpreter counts the instance dict and weak reference slots of these C
# classes as a layout of their own: no class can inherit from one of them and from another class
# with its own layout.
if sys.version_info >= (3, 12):
    from typing_extensions import disjoint_base as _disjoint_base
else:
    _T = TypeVar("_T")
    def _disjoint_base(cls: _T) -> _T: ...

@_disjoint_base
class RecordCapsule:
    """存储记录(轻量版本1)。"""

    info_type: str
    info_owner: str
    info_plaintext: str
    extract_account: str
    extract_password: str
    hardware_hash: str
    key_version: int

    def __init__(
        self,
        info_type: str,
        info_owner: str,
        info_plaintext: str,
        extract_account: str,
        extract_password: str,
        hardware_hash: str,
        key_version: int = 1,
    ) -> None: ...
    def to_dict(self) -> dict[str, Any]: ...
    @classmethod
    def from_dict(cls, data: dict[str, Any]) -> Self: ...
    def to_json(self) -> str: ...
    @classmethod
    def from_json(cls, json_str: str) -> Self: ...
    def get_ciphertext_parts(self) -> dict[str, str]: ...
    def get_plaintext_parts(self) -> dict[str, str]: ...
    def validate(self) -> bool: ...

@_disjoint_base
class RecordCapsuleBuilder:
    """存储记录构建器。"""

    data: dict[str, Any]

    def __init__(self) -> None: ...
    def with_info_type(self, info_type: str) -> Self: ...
    def with_info_owner(self, info_owner: str) -> Self: ...
    def with_info_plaintext(self, info_plaintext: str) -> Self: ...
    def with_extract_account(self, extract_account: str) -> Self: ...
    def with_extract_password(self, extract_password: str) -> Self: ...
    def with_hardware_hash(self, hardware_hash: str) -> Self: ...
    def with_key_version(self, key_version: int) -> Self: ...
    def build(self) -> RecordCapsule: ...
