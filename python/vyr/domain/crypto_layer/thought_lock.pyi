"""认知信息加密器模块

功能: 提供ThoughtLocker, 将认知规则转换为存储模型的轻量记录(仅账号、密码与硬件哈希为派生的哈希值), 并可重新派生以验证记录。
入参: 无(模块); 加载时导入HashCrypto、UserWeight、CognitionRule、存储模型的RecordCapsule与本包utils的safe_int。
出参: ThoughtLocker 类。
异常: ImportError 协作者缺失时加载失败。
"""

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

    功能: 将认知规则转换为轻量存储单元: 仅提取账号、提取密码与硬件哈希经哈希派生, 信息类型、所有者与内容保持明文; 并可重新派生以验证存储单元。实例属性 hash_crypto、user_weight、_host_imprint、_weight_params、_salts 在调用时读取, 子类可替换任一方法。
    入参: salts (Optional[Dict[str, int]]) 动态盐字典(salt1…salt10), 按引用保存。
    出参: ThoughtLocker 实例。
    异常: ValueError 动态盐为None或空字典; TypeError salts不是dict或None; HashCrypto、UserWeight构造的异常原样抛出。
    """

    hash_crypto: HashCrypto
    user_weight: UserWeight
    _host_imprint: None
    _weight_params: dict[str, Any] | None
    _salts: dict[str, int] | None

    def __init__(self, salts: dict[str, int] | None = None) -> None: ...
    def encrypt(self, cognition_rule: CognitionRule, agent_uuid: str = "") -> RecordCapsule:
        """加密认知规则为存储单元

        功能: 派生提取账号、提取密码与硬件哈希, 与明文的信息类型、所有者、内容一起构造存储模型的RecordCapsule; 各步骤经实例调用(_collect_host_imprint、_get_weight_params、_calculate_hardware_hash、_derive_credentials)。
        入参: cognition_rule (CognitionRule) 认知规则; agent_uuid (str) 智能体UUID, 默认空文本。
        出参: RecordCapsule 存储模型的记录(新UUID, 创建与更新时间为同一时刻)。
        异常: TypeError agent_uuid不是文本; ValueError 哈希计算失败; 协作者与safe_int的异常原样抛出。
        """

    def verify(self, storage_unit: RecordCapsule, cognition_rule: CognitionRule) -> bool:
        """验证存储单元与认知规则是否匹配

        功能: 重新派生提取账号、提取密码与硬件哈希, 依次与存储单元中的值做区分大小写的比较, 第一个不相等即返回。
        入参: storage_unit (RecordCapsule) 存储的记录; cognition_rule (CognitionRule) 认知规则。
        出参: bool 三个值全部一致时为True。
        异常: ValueError 哈希计算失败; 协作者与safe_int的异常原样抛出。
        """

    def _collect_host_imprint(self) -> str:
        """采集硬件指纹文本

        功能: 返回以"|"连接的CPU序列号、磁盘ID、主板序列号; 本版本为三个占位项。
        入参: 无。
        出参: str 硬件指纹文本。
        异常: TypeError 传入了参数。
        """

    def _get_weight_params(self) -> dict[str, Any]:
        """获取权重参数

        功能: 首次调用时从user_weight.get_weight()取得并缓存; 缺少"salts"键且构造时的动态盐不为None时, 将其写入该字典。
        入参: 无。
        出参: Dict[str, Any] 缓存的权重参数字典。
        异常: TypeError 权重参数不是dict; get_weight的异常原样抛出。
        """

    def _calculate_hardware_hash(self, host_imprint: str) -> str:
        """计算硬件哈希

        功能: 以hash_crypto.hash计算硬件指纹文本的哈希。
        入参: host_imprint (str) 硬件指纹文本。
        出参: str 哈希服务返回的哈希。
        异常: TypeError host_imprint不是文本; 哈希服务的异常原样抛出。
        """

    def _derive_credentials(
        self, cognition_rule: CognitionRule, host_imprint: str, weight_params: dict[str, Any]
    ) -> tuple:
        """派生提取账号与提取密码

        功能: 将规则类型、磁盘ID、所有者、三个差异字段与三十个扩展字段按权重位与动态盐重复后拼接并哈希, 再按权重位与动态盐截取账号与密码。
        入参: cognition_rule (CognitionRule) 认知规则; host_imprint (str) 硬件指纹文本; weight_params (Dict[str, Any]) 权重参数。
        出参: tuple (extract_account, extract_password)。
        异常: ValueError 哈希为空或不足64个字符("哈希计算失败"); TypeError 参数类型错误; safe_int与协作者的异常原样抛出。
        """
