"""派生凭证模块

功能: 生成与验证派生凭证(存储规则)、查询凭证与迁移凭证, 并提供以密钥文本加解密的AES包装函数。
入参: 无(模块)。
出参: 六个函数与 CredentialGenerationError。
异常: CredentialGenerationError 凭证生成或AES加解密失败。
"""

from .digest_kernel import sha256_hash as sha256_hash
from .utils import safe_int as safe_int

class CredentialGenerationError(Exception):
    """派生凭证生成异常"""

def generate_derived_credentials(
    info_type: str, agent_name: str, site_seal: str, weight_param: int, salts: dict[str, int]
) -> tuple[str, str]:
    """生成派生凭证(存储规则)

    功能: 由信息类型、Agent名称、初始环境密文、权重参数与动态盐计算派生凭证: 按权重数字重复拼接后取SHA-256, 再按salt与权重数字截取提取账号与提取密码。
    入参: info_type (str) 信息类型; agent_name (str) Agent名称; site_seal (str) 初始环境密文; weight_param (int) 正整数权重参数; salts (Dict[str, int]) 含salt1、salt2、salt4、salt5且取值1-9的动态盐。
    出参: Tuple[str, str] (提取账号, 提取密码)。
    异常: CredentialGenerationError 入参为空、权重非正、动态盐缺失或越界, 或计算失败(消息以"派生凭证生成失败: "开头); TypeError 参数类型错误。
    """

def generate_query_credentials(
    info_type: str, agent_name: str, disk_id: str, weight_param: int, salts: dict[str, int]
) -> tuple[str, str]:
    """生成查询凭证

    功能: 以硬盘ID代替初始环境密文、以第9位与第7位权重数字为重复次数计算查询凭证; 不检查动态盐的取值范围。
    入参: info_type (str) 信息类型; agent_name (str) Agent名称; disk_id (str) 硬盘ID; weight_param (int) 正整数权重参数; salts (Dict[str, int]) 含salt1、salt2、salt4、salt5的动态盐。
    出参: Tuple[str, str] (提取账号, 提取密码)。
    异常: CredentialGenerationError 入参为空、权重非正、动态盐缺失, 或计算失败(消息以"查询凭证生成失败: "开头); TypeError 参数类型错误。
    """

def verify_derived_credentials(
    extract_account: str,
    extract_password: str,
    info_type: str,
    agent_name: str,
    disk_id: str,
    weight_param: int,
    salts: dict[str, int],
) -> bool:
    """验证派生凭证

    功能: 以存储规则重新生成凭证(disk_id 作为初始环境密文传入)并与给定凭证比较; 账号一致时才比较密码。
    入参: extract_account (str) 提取账号; extract_password (str) 提取密码; info_type (str); agent_name (str); disk_id (str) 生成时使用的初始环境密文; weight_param (int); salts (Dict[str, int])。
    出参: bool 一致时为True; 生成失败时为False。
    异常: TypeError 参数类型错误。
    """

def generate_migration_credentials(migrate_key: str, salts: dict[str, int]) -> tuple[str, str]:
    """生成迁移凭证

    功能: 由迁移密钥的SHA-256按salt4、salt5截取并拼接salt1、salt2位尾部, 得到迁移账号与迁移密码; 缺失或为假值的动态盐按1计。
    入参: migrate_key (str) 迁移密钥; salts (Dict[str, int]) 动态盐。
    出参: Tuple[str, str] (迁移账号, 迁移密码)。
    异常: CredentialGenerationError 迁移密钥或动态盐为空, 或计算失败(消息以"迁移凭证生成失败: "开头); TypeError 参数类型错误。
    """

def aes_encrypt(plaintext: str, key: str) -> str:
    """AES加密

    功能: 以密钥文本的SHA-256作为密钥N, 用AES密钥N加密明文。
    入参: plaintext (str) 明文; key (str) 密钥文本。
    出参: str base64密文。
    异常: CredentialGenerationError 明文或密钥为空, 或加密失败(消息以"AES加密失败: "开头); TypeError 参数类型错误。
    """

def aes_decrypt(ciphertext: str, key: str) -> str:
    """AES解密

    功能: 以密钥文本的SHA-256作为密钥N, 解密AES密钥N密文。
    入参: ciphertext (str) base64密文; key (str) 密钥文本。
    出参: str 明文。
    异常: CredentialGenerationError 密文或密钥为空, 或解密失败(消息以"AES decrypt failed: "开头); TypeError 参数类型错误。
    """
