"""数据库首个用户密码生成模块

功能: 由CPU序列号、硬盘ID与动态盐派生vyr_user1的数据库密码, 支持硬件采集失败时的容错生成与密码验证; 密码从不存储, 需要时重新派生。
入参: 无(模块)。
出参: generate_vyr_user1_password、generate_vyr_user1_password_with_fallback、verify_vyr_user1_password 三个函数与 PasswordGenerationError。
异常: PasswordGenerationError 密码生成失败。
"""

from .digest_kernel import sha256_hash as sha256_hash

class PasswordGenerationError(Exception):
    """密码生成异常"""

def generate_vyr_user1_password(cpu_serial: str, disk_id: str, salts: dict[str, int]) -> str:
    """生成vyr_user1数据库用户密码

    功能: 将硬盘ID重复salt1次、CPU序列号重复salt2次后拼接并计算SHA-256, 取摘要第salt3位(从1起)至第25位, 再接摘要末5位。
    入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐, 读取salt1、salt2、salt3(1-9)。
    出参: str 小写十六进制密码, 长度为31减salt3。
    异常: PasswordGenerationError 标识为空、动态盐不完整或越界, 或哈希计算失败("密码生成失败: "加原因); TypeError 参数类型错误, 或动态盐无法与整数比较。
    """

def generate_vyr_user1_password_with_fallback(
    cpu_serial: str, disk_id: str, salts: dict[str, int]
) -> str:
    """容错生成vyr_user1数据库用户密码

    功能: 任一硬件标识含"_FAIL"时不做校验地生成密码: 空标识以"CPU_FALLBACK"/"DISK_FALLBACK"代替, 缺失的动态盐按1计; 否则等同于模块的generate_vyr_user1_password。
    入参: cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。
    出参: str 密码。
    异常: 容错路径上的异常原样抛出; 否则同generate_vyr_user1_password; TypeError 参数类型错误。
    """

def verify_vyr_user1_password(
    password: str, cpu_serial: str, disk_id: str, salts: dict[str, int]
) -> bool:
    """验证vyr_user1数据库用户密码

    功能: 以模块的generate_vyr_user1_password重新生成密码并与给定密码比较。
    入参: password (str) 待验证的密码; cpu_serial (str) CPU序列号; disk_id (str) 硬盘ID; salts (Dict[str, int]) 动态盐。
    出参: bool 一致时为True; 生成失败时为False。
    异常: TypeError 参数类型错误(不转为False)。
    """
