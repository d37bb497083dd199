"""动态盐提取模块

功能: 由个人密钥与权重参数确定性地计算十个动态盐(salt1至salt10, 取值1-9), 并提供按编号读取与字典验证。
入参: 无(模块)。
出参: GrainPickError 与 extract_grain_picks、get_salt、validate_salts、extract_single_salt。
异常: GrainPickError 动态盐提取失败。
"""

from .utils import safe_int as safe_int

class GrainPickError(Exception):
    """动态盐提取异常"""

def extract_grain_picks(personal_key: str, weight_param: int) -> dict[str, int]:
    """提取动态盐

    功能: 由个人密钥的长度与字符码位之和、权重参数及其十位数字计算salt1至salt10十个动态盐, 每个为1-9的整数, 为0时取各自的回退值。
    入参: personal_key (str) 个人密钥, 至少8个字符; weight_param (int) 正整数权重参数。
    出参: Dict[str, int] 按salt1至salt10顺序的动态盐字典。
    异常: GrainPickError 个人密钥不足8位或权重参数非正整数时抛出; TypeError 参数类型错误。
    """

def get_salt(salts: dict[str, int], salt_number: int) -> int:
    """获取指定编号的动态盐

    功能: 从动态盐字典中读取编号为salt_number的动态盐, 仅支持编号1-5。
    入参: salts (Dict[str, int]) 动态盐字典; salt_number (int) 动态盐编号(1-5)。
    出参: int 对应的动态盐。
    异常: GrainPickError 编号超出1-5或字典中不存在该动态盐时抛出; TypeError 参数类型错误。
    """

def validate_salts(salts: dict[str, int]) -> bool:
    """验证动态盐字典

    功能: 检查字典是否含有salt1至salt10全部键, 且每个值均为1-9的整数(布尔值视为整数); 其他键忽略。
    入参: salts (Dict[str, int]) 待验证的动态盐字典。
    出参: bool 完整且合法时为True, 否则为False。
    异常: 对字典参数不抛出异常; TypeError 参数类型错误。
    """

def extract_single_salt(personal_key: str, weight_param: int, salt_number: int) -> int:
    """提取单个动态盐

    功能: 以模块的extract_grain_picks计算全部动态盐, 再以get_salt取出编号为salt_number的动态盐(仅支持1-5)。
    入参: personal_key (str) 个人密钥; weight_param (int) 权重参数; salt_number (int) 动态盐编号(1-5)。
    出参: int 对应的动态盐。
    异常: GrainPickError 同extract_grain_picks与get_salt; TypeError 参数类型错误。
    """
