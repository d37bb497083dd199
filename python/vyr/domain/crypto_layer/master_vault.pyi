"""根密钥与权重参数加密模块

功能: 加密与解密根密钥记录(根密钥、迁移密钥哈希、硬件指纹)和扩展后的权重参数, 并导出硬件密钥、根密钥哈希与加密密钥文本。
入参: 无(模块)。
出参: 九个函数与模块日志记录器 logger。
异常: Exception 解密失败、记录格式错误或根密钥缺少权重参数。
"""

import logging

from .digest_kernel import sha256_hash as sha256_hash
from .login_forge import aes_decrypt as aes_decrypt
from .login_forge import aes_encrypt as aes_encrypt
from .utils import safe_int as safe_int

logger: logging.Logger

def _get_aes_key_3(aes_key_2: str) -> str:
    """计算加密密钥文本

    功能: 取根密钥哈希的前30个字符并逆序, 作为交给AES加解密的密钥文本; 不足30个字符时整体逆序。
    入参: aes_key_2 (str) 根密钥哈希。
    出参: str 密钥文本。
    异常: TypeError 参数类型错误。
    """

def get_aes_key_1() -> str:
    """计算硬件密钥

    功能: 每次调用时导入host_imprint的get_hardware_info, 读取CPU序列号、硬盘ID与主板序列号, 拼接后计算SHA-256。
    入参: 无。
    出参: str 64位十六进制硬件密钥。
    异常: ImportError 硬件模块无法导入; 硬件信息读取与哈希的异常原样抛出。
    """

def get_aes_key_2(personal_key: str, weight_param: str) -> str:
    """计算根密钥哈希

    功能: 个人密钥与权重参数文本直接拼接后计算SHA-256。
    入参: personal_key (str) 个人密钥; weight_param (str) 权重参数文本。
    出参: str 根密钥哈希。
    异常: TypeError 参数类型错误; 哈希异常原样抛出。
    """

def encrypt_root_key_data(root_key: str, migrate_key: str, host_imprint: str) -> str:
    """加密根密钥记录

    功能: 以"根密钥|迁移密钥哈希|硬件指纹"组成记录, 用根密钥中个人密钥与权重参数导出的密钥文本加密。
    入参: root_key (str) 形如"个人密钥_权重参数"的根密钥; migrate_key (str) 迁移密钥; host_imprint (str) 硬件指纹。
    出参: str base64密文。
    异常: Exception 根密钥为空或不含"_"(记录错误日志, 消息不含根密钥); 加密与哈希的异常原样抛出; TypeError 参数类型错误。
    """

def decrypt_root_key_data(encrypted_data: str, aes_key_2: str) -> dict[str, str]:
    """解密根密钥记录

    功能: 以根密钥哈希导出的密钥文本解密记录, 拆分为三个字段。
    入参: encrypted_data (str) 记录密文; aes_key_2 (str) 根密钥哈希(get_aes_key_2 的结果)。
    出参: Dict[str, str] 含 root_key、migrate_key_hash、host_imprint。
    异常: Exception 解密失败(消息以"Decryption failed: "开头, 并记录错误日志)或记录格式错误("Invalid combined data format"); TypeError 参数类型错误。
    """

def expand_weight_param(weight_param: str) -> str:
    """扩展权重参数

    功能: 以权重参数的首位数字为起点, 从"123456789"循环取9个字符; 空文本、含非数字字符或首位不在1-9时为"123456789"。
    入参: weight_param (str) 权重参数文本。
    出参: str 9位扩展权重参数。
    异常: TypeError 参数类型错误。
    """

def encrypt_weight_param(weight_param: str, aes_key_2: str) -> str:
    """加密权重参数

    功能: 扩展权重参数后, 以根密钥哈希导出的密钥文本加密。
    入参: weight_param (str) 权重参数文本; aes_key_2 (str) 根密钥哈希。
    出参: str base64密文。
    异常: 加密异常原样抛出; TypeError 参数类型错误。
    """

def decrypt_weight_param(encrypted_weight_param: str, aes_key_2: str) -> str:
    """解密权重参数

    功能: 以根密钥哈希导出的密钥文本解密, 得到9位扩展权重参数(而非原数字)。
    入参: encrypted_weight_param (str) 密文; aes_key_2 (str) 根密钥哈希。
    出参: str 9位扩展权重参数。
    异常: Exception 解密失败(消息以"Weight param decryption failed: "开头, 并记录同样内容的错误日志); TypeError 参数类型错误。
    """

def hash_migrate_key(migrate_key: str) -> str:
    """计算迁移密钥哈希

    功能: 计算迁移密钥的SHA-256。
    入参: migrate_key (str) 迁移密钥。
    出参: str 64位十六进制哈希, 空文本时为空文本。
    异常: TypeError 参数类型错误; 哈希异常原样抛出。
    """
