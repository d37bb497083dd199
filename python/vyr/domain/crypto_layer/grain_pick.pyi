"""动态盐提取模块: 由个人密钥与权重参数计算salt1至salt10十个动态盐。"""

from .utils import safe_int as safe_int

class GrainPickError(Exception):
    """动态盐提取异常"""

def extract_grain_picks(personal_key: str, weight_param: int) -> dict[str, int]:
    """提取动态盐

    功能: 计算salt1至salt10, 每个为1-9的整数。
    入参: personal_key (str) 至少8个字符的个人密钥; weight_param (int) 正整数权重参数。
    出参: Dict[str, int] 动态盐字典。
    异常: GrainPickError 个人密钥不足8位或权重参数非正整数。
    """

def get_salt(salts: dict[str, int], salt_number: int) -> int:
    """获取指定编号的动态盐

    功能: 读取salt1至salt5中的一个。
    入参: salts (Dict[str, int]) 动态盐字典; salt_number (int) 编号1-5。
    出参: int 动态盐。
    异常: GrainPickError 编号超出1-5或动态盐不存在。
    """

def validate_salts(salts: dict[str, int]) -> bool:
    """验证动态盐字典

    功能: salt1至salt10齐全且均为1-9的整数(布尔值视为整数)时为True。
    入参: salts (Dict[str, int]) 动态盐字典。
    出参: bool 验证结果。
    异常: 无(字典参数)。
    """

def extract_single_salt(personal_key: str, weight_param: int, salt_number: int) -> int:
    """提取单个动态盐

    功能: extract_grain_picks后以get_salt读取编号salt_number(1-5)的动态盐。
    入参: personal_key (str) 个人密钥; weight_param (int) 权重参数; salt_number (int) 编号。
    出参: int 动态盐。
    异常: GrainPickError 同extract_grain_picks与get_salt。
    """
