"""信息完整哈希密文模块

功能: 由信息条目的各字段、初始环境密文、权重参数与动态盐计算信息密文, 并从信息密文截取虚拟账号与虚拟密码。
入参: 无(模块)。
出参: generate_memo_seal、extract_account_password 两个函数。
异常: ValueError 初始环境密文、权重参数或动态盐未初始化。
"""

from .utils import safe_int as safe_int

def generate_memo_seal(
    info_type: str,
    info_owner: str,
    diff_1: str | None = None,
    diff_2: str | None = None,
    diff_3: str | None = None,
    ext_fields: dict[str, str] | None = None,
    site_seal: str | None = None,
    weight_param: int | None = None,
    salts: dict[str, int] | None = None,
) -> str:
    """生成信息完整哈希密文

    功能: 将信息类型(按权重参数第9位重复)、初始环境密文(按salt2重复)、归属字段、差异字段(按salt3/salt4/salt5重复)与按名称排序的扩展字段(按盐循环3,4,5,6,7,8,9,10,2,1重复)依次拼接, 计算package根的sha256_hash。
    入参: info_type (str) 信息类型; info_owner (str) 归属字段; diff_1/diff_2/diff_3 (Optional[str]) 差异字段; ext_fields (Optional[Dict[str, str]]) 扩展字段; site_seal (str) 初始环境密文; weight_param (int) 权重参数; salts (Dict[str, int]) 动态盐。
    出参: str 64位小写十六进制信息密文。
    异常: ValueError 初始环境密文、权重参数或动态盐未初始化; ImportError 包根无sha256_hash; safe_int、sha256_hash与重复运算的异常原样抛出; TypeError 参数类型错误。
    """

def extract_account_password(memo_seal: str, salts: dict[str, int]) -> tuple[str, str]:
    """从信息密文提取虚拟账号与密码

    功能: 账号为密文第salt4位(从0起)起的5个字符接末salt1位, 密码为第salt5位起的7个字符接末salt2位; 缺失的盐按1计, 值为0的盐按1计。
    入参: memo_seal (str) 信息密文; salts (Dict[str, int]) 动态盐。
    出参: tuple (虚拟账号, 虚拟密码)。
    异常: TypeError 参数类型错误, 或盐值无法用作切片位置。
    """
