"""轻量存储记录模块

功能: 定义版本1的轻量存储记录RecordCapsule(明文业务内容与三个SHA-256哈希部分), 其字典与JSON形式的转换、完整性校验, 以及链式构建器RecordCapsuleBuilder; 本模块不计算哈希。
入参: 无(模块)。
出参: HEX_PATTERN 常量, RecordCapsule 与 RecordCapsuleBuilder 两个类。
异常: 无自定义异常; 参数类型错误抛出TypeError, JSON语法错误抛出解码器的ValueError。
"""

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
    """存储记录(轻量版本1)

    功能: 保存一条信息的明文部分(类型、所有者、内容)与三个哈希部分(提取账号、提取密码、硬件哈希)及记录版本, 提供字典与JSON形式的转换和完整性校验; 属性公开可改, 方法在调用时读取。
    入参: info_type, info_owner, info_plaintext, extract_account, extract_password, hardware_hash (str); key_version (int, 默认1)。
    出参: RecordCapsule 实例。
    异常: TypeError 参数类型或个数错误。
    """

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
    ) -> None:
        """初始化存储记录

        功能: 按顺序保存七个字段为实例属性, 不做内容校验(空文本与非十六进制文本均可)。
        入参: info_type、info_owner、info_plaintext (str) 明文部分; extract_account、extract_password、hardware_hash (str) 哈希部分; key_version (int, 默认1) 记录版本, 其他数字按整数转换。
        出参: 无。
        异常: TypeError 参数类型或个数错误。
        """

    def to_dict(self) -> dict[str, Any]:
        """转换为字典

        功能: 在调用时读取七个属性, 按固定键序组成字典。
        入参: 无。
        出参: Dict[str, Any] 键依次为info_type、info_owner、info_plaintext、extract_account、extract_password、hardware_hash、key_version。
        异常: 读取属性失败时原样抛出。
        """

    @classmethod
    def from_dict(cls, data: dict[str, Any]) -> Self:
        """从字典构建记录

        功能: 以关键字参数调用cls构建记录; 缺少的文本字段取空文本, key_version取1, 其余键忽略; 不做校验。
        入参: data (dict) 记录的字典形式。
        出参: RecordCapsule cls的新实例。
        异常: TypeError data不是dict, 或某个值类型不符合构造函数的要求。
        """

    def to_json(self) -> str:
        """转换为JSON文本

        功能: 以标准JSON编码器(保留非ASCII字符, 其余选项默认)编码to_dict()的结果。
        入参: 无。
        出参: str 单行JSON对象文本, 成员间以", "分隔, 名与值间以": "分隔。
        异常: TypeError 属性值无法编码为JSON; ValueError 存在循环引用等编码错误。
        """

    @classmethod
    def from_json(cls, json_str: str) -> Self:
        """从JSON文本构建记录

        功能: 以标准JSON解码器解析文本, 再调用cls.from_dict构建记录。
        入参: json_str (str) 记录的JSON文本。
        出参: RecordCapsule cls的新实例。
        异常: ValueError(json.JSONDecodeError) 文本不是合法JSON; TypeError 参数不是str、顶层不是对象或值类型不符。
        """

    def get_ciphertext_parts(self) -> dict[str, str]:
        """获取哈希部分

        功能: 读取三个哈希字段组成字典。
        入参: 无。
        出参: Dict[str, str] 键依次为extract_account、extract_password、hardware_hash。
        异常: 读取属性失败时原样抛出。
        """

    def get_plaintext_parts(self) -> dict[str, str]:
        """获取明文部分

        功能: 读取三个明文字段组成字典。
        入参: 无。
        出参: Dict[str, str] 键依次为info_type、info_owner、info_plaintext。
        异常: 读取属性失败时原样抛出。
        """

    def validate(self) -> bool:
        """校验记录完整性与格式

        功能: 依次检查六个文本字段均非空, 三个哈希字段均匹配HEX_PATTERN(64位十六进制, 末尾可带一个换行), key_version等于1。
        入参: 无。
        出参: bool 全部通过为True, 否则为False。
        异常: 由构造函数建立的记录不抛出异常。
        """

@_disjoint_base
class RecordCapsuleBuilder:
    """存储记录构建器

    功能: 以链式的with_*方法收集构造参数, 由build生成RecordCapsule。
    入参: 无。
    出参: RecordCapsuleBuilder 实例, 其data属性保存已收集的参数。
    异常: TypeError 传入了参数。
    """

    data: dict[str, Any]

    def __init__(self) -> None:
        """初始化记录构建器

        功能: 建立data字典, 六个文本字段为空文本, key_version为1。
        入参: 无。
        出参: 无。
        异常: TypeError 传入了参数。
        """

    def with_info_type(self, info_type: str) -> Self:
        """设置信息类型

        功能: 把参数存入data的"info_type"键(重复调用覆盖), 返回构建器本身以便链式调用。
        入参: info_type (str) 信息类型。
        出参: RecordCapsuleBuilder 构建器本身。
        异常: TypeError 参数类型或个数错误。
        """

    def with_info_owner(self, info_owner: str) -> Self:
        """设置信息所有者

        功能: 把参数存入data的"info_owner"键(重复调用覆盖), 返回构建器本身以便链式调用。
        入参: info_owner (str) 信息所有者。
        出参: RecordCapsuleBuilder 构建器本身。
        异常: TypeError 参数类型或个数错误。
        """

    def with_info_plaintext(self, info_plaintext: str) -> Self:
        """设置信息明文内容

        功能: 把参数存入data的"info_plaintext"键(重复调用覆盖), 返回构建器本身以便链式调用。
        入参: info_plaintext (str) 信息明文内容。
        出参: RecordCapsuleBuilder 构建器本身。
        异常: TypeError 参数类型或个数错误。
        """

    def with_extract_account(self, extract_account: str) -> Self:
        """设置提取账号哈希

        功能: 把参数存入data的"extract_account"键(重复调用覆盖), 返回构建器本身以便链式调用。
        入参: extract_account (str) 提取账号哈希。
        出参: RecordCapsuleBuilder 构建器本身。
        异常: TypeError 参数类型或个数错误。
        """

    def with_extract_password(self, extract_password: str) -> Self:
        """设置提取密码哈希

        功能: 把参数存入data的"extract_password"键(重复调用覆盖), 返回构建器本身以便链式调用。
        入参: extract_password (str) 提取密码哈希。
        出参: RecordCapsuleBuilder 构建器本身。
        异常: TypeError 参数类型或个数错误。
        """

    def with_hardware_hash(self, hardware_hash: str) -> Self:
        """设置硬件哈希

        功能: 把参数存入data的"hardware_hash"键(重复调用覆盖), 返回构建器本身以便链式调用。
        入参: hardware_hash (str) 硬件哈希。
        出参: RecordCapsuleBuilder 构建器本身。
        异常: TypeError 参数类型或个数错误。
        """

    def with_key_version(self, key_version: int) -> Self:
        """设置记录版本

        功能: 把参数存入data的"key_version"键(重复调用覆盖), 返回构建器本身以便链式调用。
        入参: key_version (int) 记录版本。
        出参: RecordCapsuleBuilder 构建器本身。
        异常: TypeError 参数类型或个数错误。
        """

    def build(self) -> RecordCapsule:
        """构建存储记录

        功能: 返回RecordCapsule.from_dict(self.data)的结果; 构建器保持可用且data不变, 每次调用得到独立的新记录。
        入参: 无。
        出参: RecordCapsule 新记录。
        异常: TypeError data中的值类型不符合构造函数的要求。
        """
