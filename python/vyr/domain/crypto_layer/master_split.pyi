"""根密钥解析模块: 根密钥(个人密钥_权重参数)拆分为个人密钥与权重参数。"""

import logging

from .utils import safe_int as safe_int

DEFAULT_WEIGHT_PARAM: int
logger: logging.Logger

def parse_root_key(root_key: str) -> tuple[str, int]:
    """解析根密钥

    功能: 在第一个下划线处拆分根密钥; 缺失或非数字的权重参数以1000代替并记录debug日志。
    入参: root_key (str) 根密钥文本。
    出参: Tuple[str, int] (个人密钥, 权重参数)。
    异常: TypeError 参数类型错误; safe_int抛出的ValueError以外的异常原样抛出。
    """

def get_personal_key(root_key: str) -> str:
    """获取个人密钥

    功能: 返回parse_root_key(root_key)的第一个元素。
    入参: root_key (str) 根密钥文本。
    出参: str 个人密钥。
    异常: 同parse_root_key。
    """

def get_weight_param(root_key: str) -> int:
    """获取权重参数

    功能: 返回parse_root_key(root_key)的第二个元素。
    入参: root_key (str) 根密钥文本。
    出参: int 权重参数。
    异常: 同parse_root_key。
    """
