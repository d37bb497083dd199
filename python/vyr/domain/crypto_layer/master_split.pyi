"""根密钥解析模块

功能: 将根密钥(个人密钥_权重参数)拆分为个人密钥与权重参数, 缺失或无法识别的权重参数以默认值1000代替并记录debug日志。
入参: 无(模块)。
出参: DEFAULT_WEIGHT_PARAM、logger 与 parse_root_key、get_personal_key、get_weight_param。
异常: 不定义模块异常; 参数类型错误时抛出TypeError。
"""

import logging

from .utils import safe_int as safe_int

DEFAULT_WEIGHT_PARAM: int
logger: logging.Logger

def parse_root_key(root_key: str) -> tuple[str, int]:
    """解析根密钥

    功能: 在第一个下划线处将根密钥拆分为个人密钥与权重参数; 权重部分经safe_int转换。空文本返回("", 1000)且不记录日志; 无下划线或权重部分非数字时使用默认权重参数1000并记录debug日志。
    入参: root_key (str) 根密钥文本, 格式为 个人密钥_权重参数。
    出参: Tuple[str, int] (个人密钥, 权重参数)。
    异常: TypeError 参数类型错误; safe_int抛出的ValueError以外的异常原样抛出。
    """

def get_personal_key(root_key: str) -> str:
    """获取个人密钥

    功能: 调用模块的parse_root_key解析根密钥, 返回其中的个人密钥。
    入参: root_key (str) 根密钥文本。
    出参: str 个人密钥。
    异常: TypeError 参数类型错误; 其余同parse_root_key。
    """

def get_weight_param(root_key: str) -> int:
    """获取权重参数

    功能: 调用模块的parse_root_key解析根密钥, 返回其中的权重参数。
    入参: root_key (str) 根密钥文本。
    出参: int 权重参数(缺失或非数字时为默认值1000)。
    异常: TypeError 参数类型错误; 其余同parse_root_key。
    """
