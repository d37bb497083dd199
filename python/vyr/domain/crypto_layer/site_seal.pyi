"""初始环境密文模块: 由硬盘ID、CPU序列号与动态盐派生环境密文及其提取账号与提取密码。"""

from .digest_kernel import sha256_hash as sha256_hash

class SiteSealError(Exception):
    """环境密文生成异常"""

def generate_site_seal(
    cpu_serial: str, disk_id: str, salts: dict[str, int]
) -> tuple[str, str, str]:
    """生成初始环境密文

    功能: 硬盘ID重复salt4次接CPU序列号重复salt2次的SHA-256摘要, 及从中截取的账号与密码。
    入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。
    出参: Tuple[str, str, str] (环境密文, 提取账号, 提取密码)。
    异常: SiteSealError 标识为空、动态盐缺失或越界、生成失败; TypeError 参数类型错误。
    """

def generate_site_seal_with_fallback(
    cpu_serial: str, disk_id: str, salts: dict[str, int]
) -> tuple[str, str, str]:
    """容错生成初始环境密文

    功能: 任一标识含"_FAIL"时不做校验地生成, 否则等同于generate_site_seal。
    入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。
    出参: Tuple[str, str, str] (环境密文, 提取账号, 提取密码)。
    异常: 容错路径上的异常原样抛出; 否则同generate_site_seal。
    """

def verify_site_seal(site_seal: str, cpu_serial: str, disk_id: str, salts: dict[str, int]) -> bool:
    """验证初始环境密文

    功能: 重新生成环境密文并与给定密文比较。
    入参: site_seal (str) 环境密文; cpu_serial (str); disk_id (str); salts (Dict[str, int])。
    出参: bool 一致时为True, 生成失败时为False。
    异常: TypeError 参数类型错误。
    """

def extract_credentials_from_cipher(site_seal: str, salts: dict[str, int]) -> tuple[str, str]:
    """从环境密文提取账号与密码

    功能: 不读取硬件, 从至少64个字符的环境密文截取提取账号与提取密码。
    入参: site_seal (str) 环境密文; salts (Dict[str, int]) 动态盐。
    出参: Tuple[str, str] (提取账号, 提取密码)。
    异常: SiteSealError 密文过短、动态盐缺失或越界、截取失败; TypeError 参数类型错误。
    """
