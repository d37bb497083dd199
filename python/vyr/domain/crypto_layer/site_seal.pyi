"""初始环境密文模块

功能: 由硬盘ID、CPU序列号与动态盐派生初始环境密文, 并从中截取提取账号与提取密码; 支持硬件采集失败时的容错生成、密文验证, 以及从已保存的密文恢复账号与密码。
入参: 无(模块)。
出参: generate_site_seal、generate_site_seal_with_fallback、verify_site_seal、extract_credentials_from_cipher 四个函数与 SiteSealError。
异常: SiteSealError 环境密文生成或提取失败。
"""

from .digest_kernel import sha256_hash as sha256_hash

class SiteSealError(Exception):
    """环境密文生成异常"""

def generate_site_seal(
    cpu_serial: str, disk_id: str, salts: dict[str, int]
) -> tuple[str, str, str]:
    """生成初始环境密文

    功能: 将硬盘ID重复salt4次、CPU序列号重复salt2次后拼接并计算SHA-256, 得到环境密文, 并从中截取提取账号与提取密码。
    入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt4、salt5(1-9)。
    出参: Tuple[str, str, str] (环境密文, 提取账号, 提取密码)。
    异常: SiteSealError 标识为空、动态盐缺失或越界, 或生成失败("环境密文生成失败: "加原因); TypeError 参数类型错误, 或动态盐无法与整数比较。
    """

def generate_site_seal_with_fallback(
    cpu_serial: str, disk_id: str, salts: dict[str, int]
) -> tuple[str, str, str]:
    """容错生成初始环境密文

    功能: 任一硬件标识含"_FAIL"时不做校验地生成环境密文: 空标识以"CPU_FALLBACK"/"DISK_FALLBACK"代替, 缺失的动态盐按1计; 否则等同于模块的generate_site_seal。
    入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。
    出参: Tuple[str, str, str] (环境密文, 提取账号, 提取密码)。
    异常: 容错路径上的异常原样抛出; 否则同generate_site_seal; TypeError 参数类型错误。
    """

def verify_site_seal(site_seal: str, cpu_serial: str, disk_id: str, salts: dict[str, int]) -> bool:
    """验证初始环境密文

    功能: 以模块的generate_site_seal重新生成环境密文并与给定密文比较。
    入参: site_seal (str) 待验证的环境密文; cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。
    出参: bool 一致时为True; 生成失败时为False。
    异常: TypeError 参数类型错误(不转为False)。
    """

def extract_credentials_from_cipher(site_seal: str, salts: dict[str, int]) -> tuple[str, str]:
    """从环境密文提取账号与密码

    功能: 不读取硬件, 从已保存的环境密文截取提取账号(第salt2位至第5位, 接末salt5位)与提取密码(第salt1位至第20位, 接末salt1位)。
    入参: site_seal (str) 环境密文, 至少64个字符; salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt5(1-9)。
    出参: Tuple[str, str] (提取账号, 提取密码)。
    异常: SiteSealError 密文过短、动态盐缺失或越界, 或截取失败("提取凭证失败: "加原因); TypeError 参数类型错误, 或动态盐无法与整数比较。
    """
