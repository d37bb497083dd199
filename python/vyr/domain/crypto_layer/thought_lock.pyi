"""认知信息加密器模块: ThoughtLocker 将认知规则转换为存储模型的轻量记录并可验证记录。"""

import sys
import time as time
import uuid as uuid
from typing import Any, TypeVar

from vyr.core.crypto.hash_crypto import HashCrypto as HashCrypto
from vyr.core.weight.user_weight import UserWeight as UserWeight
from vyr.models.cognition_model import CognitionRule as CognitionRule
from vyr.models.storage_model import RecordCapsule as RecordCapsule

from .utils import safe_int as safe_int

# From 3.12 on, the interpreter counts the instance dict and weak reference slots of these C
# classes as a layout of their own: no class can inherit from one of them and from another class
# with its own layout.
if sys.version_info >= (3, 12):
    from typing_extensions import disjoint_base as _disjoint_base
else:
    _T = TypeVar("_T")
    def _disjoint_base(cls: _T) -> _T: ...

@_disjoint_base
class ThoughtLocker:
    """认知信息加密器

    功能: 仅提取账号、提取密码与硬件哈希经哈希派生, 信息类型、所有者与内容保持明文。
    入参: salts (dict[str, int] | None) 动态盐字典, 按引用保存。
    出参: ThoughtLocker 实例。
    异常: ValueError 动态盐为None或空字典; TypeError salts不是dict或None。
    """

    hash_crypto: HashCrypto
    user_weight: UserWeight
    _host_imprint: None
    _weight_params: dict[str, Any] | None
    _salts: dict[str, int] | None

    def __init__(self, salts: dict[str, int] | None = None) -> None: ...
    def encrypt(self, cognition_rule: CognitionRule, agent_uuid: str = "") -> RecordCapsule:
        """加密认知规则为存储单元

        功能: 派生账号、密码与硬件哈希, 与明文部分一起构造存储模型的RecordCapsule。
        入参: cognition_rule (CognitionRule) 认知规则; agent_uuid (str) 智能体UUID。
        出参: RecordCapsule 存储模型的记录。
        异常: ValueError 哈希计算失败; TypeError agent_uuid不是文本。
        """

    def verify(self, storage_unit: RecordCapsule, cognition_rule: CognitionRule) -> bool:
        """验证存储单元与认知规则是否匹配

        功能: 重新派生并依次比较提取账号、提取密码与硬件哈希。
        入参: storage_unit (RecordCapsule) 存储的记录; cognition_rule (CognitionRule) 认知规则。
        出参: bool 三个值全部一致时为True。
        异常: ValueError 哈希计算失败。
        """

    def _collect_host_imprint(self) -> str:
        """采集硬件指纹文本

        功能: 返回三个占位项以"|"连接的文本。
        入参: 无。
        出参: str 硬件指纹文本。
        异常: 无。
        """

    def _get_weight_params(self) -> dict[str, Any]:
        """获取权重参数

        功能: 首次调用时取得并缓存权重参数, 缺少"salts"时写入构造时的动态盐。
        入参: 无。
        出参: Dict[str, Any] 权重参数。
        异常: TypeError 权重参数不是dict。
        """

    def _calculate_hardware_hash(self, host_imprint: str) -> str:
        """计算硬件哈希

        功能: 以hash_crypto.hash计算硬件指纹文本的哈希。
        入参: host_imprint (str) 硬件指纹文本。
        出参: str 哈希。
        异常: TypeError host_imprint不是文本。
        """

    def _derive_credentials(
        self, cognition_rule: CognitionRule, host_imprint: str, weight_params: dict[str, Any]
    ) -> tuple:
        """派生提取账号与提取密码

        功能: 拼接按权重位与动态盐重复的字段后哈希, 再截取账号与密码。
        入参: cognition_rule (CognitionRule); host_imprint (str); weight_params (Dict[str, Any])。
        出参: tuple (extract_account, extract_password)。
        异常: ValueError 哈希为空或不足64个字符。
        """
