"""Stand-in for the application's storage record model."""

from dataclasses import dataclass
from typing import Any


@dataclass(kw_only=True)
class RecordCapsule:
    """存储单元(应用的替身)

    功能: 认知规则加密后的存储记录, 以关键字参数构造。
    入参: unit_id、version、extract_account、extract_password、hardware_hash、info_type、
        info_owner、content、agent_uuid、diff1、diff2、diff3 (str); created_at、
        updated_at (float) 秒级时间戳; metadata (dict) 元数据; ext_fields 扩展字段。
    出参: RecordCapsule 实例。
    异常: TypeError 缺少或多出关键字参数时抛出。
    """

    unit_id: str
    version: str
    extract_account: str
    extract_password: str
    hardware_hash: str
    info_type: str
    info_owner: str
    content: str
    created_at: float
    updated_at: float
    agent_uuid: str
    metadata: dict[str, Any]
    diff1: str
    diff2: str
    diff3: str
    ext_fields: Any
