"""信息完整哈希密文模块: 计算信息条目的信息密文, 并从中截取虚拟账号与虚拟密码。"""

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

    功能: 按权重参数与动态盐重复各字段并拼接, 计算包根sha256_hash的摘要。
    入参: info_type (str); info_owner (str); diff_1/diff_2/diff_3 (Optional[str]);
        ext_fields (Optional[Dict[str, str]]); site_seal (str) 初始环境密文;
        weight_param (int) 权重参数; salts (Dict[str, int]) 动态盐。
    出参: str 64位小写十六进制信息密文。
    异常: ValueError 初始环境密文、权重参数或动态盐未初始化; ImportError; TypeError。
    """

def extract_account_password(memo_seal: str, salts: dict[str, int]) -> tuple[str, str]:
    """从信息密文提取虚拟账号与密码

    功能: 账号为第salt4位起5个字符接末salt1位, 密码为第salt5位起7个字符接末salt2位。
    入参: memo_seal (str) 信息密文; salts (Dict[str, int]) 动态盐。
    出参: tuple (虚拟账号, 虚拟密码)。
    异常: TypeError 参数类型错误或盐值无法用作切片位置。
    """
