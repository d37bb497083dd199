"""SHA-256哈希核心模块

功能: 提供加密层共用的SHA-256哈希计算与校验。
入参: 无(模块)。
出参: sha256_hash、sha256_hash_bytes、verify_sha256_hash 三个函数与 HashingError。
异常: HashingError 哈希计算失败。
"""

class HashingError(Exception):
    """哈希计算异常"""

def sha256_hash(data: str) -> str:
    """计算文本的SHA-256哈希值

    功能: 以UTF-8(surrogatepass)编码文本后计算SHA-256, 返回64位小写十六进制摘要;空文本返回空文本。
    入参: data (str) 待哈希的文本。
    出参: str 64位小写十六进制摘要, 空输入时为空文本。
    异常: HashingError 哈希计算失败时抛出(原异常作为其cause); TypeError 参数类型错误。
    """

def sha256_hash_bytes(data: bytes) -> str:
    """计算字节串的SHA-256哈希值

    功能: 对字节串原样计算SHA-256, 返回64位小写十六进制摘要; 空字节串返回空文本。
    入参: data (bytes) 待哈希的字节串。
    出参: str 64位小写十六进制摘要, 空输入时为空文本。
    异常: HashingError 哈希计算失败时抛出(原异常作为其cause); TypeError 参数类型错误。
    """

def verify_sha256_hash(data: str, expected_hash: str) -> bool:
    """验证文本的SHA-256哈希值

    功能: 以模块的sha256_hash重新计算文本摘要, 与期望值做区分大小写的比较。
    入参: data (str) 原文本; expected_hash (str) 期望的十六进制摘要。
    出参: bool 摘要一致时为True; 任一入参为空或哈希计算失败时为False。
    异常: TypeError 参数类型错误; 哈希以外的其他异常原样抛出。
    """
