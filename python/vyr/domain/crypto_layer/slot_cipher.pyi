"""AES密钥N加密模块

功能: 以AES-256-CBC(PKCS7填充, 固定IV)加密与解密信息文本, 密文为base64文本; 提供信息的密钥N、一次性随机密钥及其包装函数。
入参: 无(模块)。
出参: 八个加解密函数与 SlotCipherError。
异常: SlotCipherError 加密或解密失败。
"""

class SlotCipherError(Exception):
    """SLOT_CIPHER 加密异常"""

def generate_info_hash_cipher(plaintext: str) -> str:
    """生成信息的密钥N

    功能: 以UTF-8(surrogatepass)编码明文后计算SHA-256, 得到该信息的密钥N(信息完整哈希密文); 空文本同样计算。
    入参: plaintext (str) 信息明文。
    出参: str 64位小写十六进制密钥N。
    异常: TypeError 参数类型错误。
    """

def encrypt_with_slot_cipher(plaintext: str, key_n: str) -> str:
    """使用密钥N加密

    功能: 以AES-256-CBC(PKCS7填充, 模块固定IV)加密明文, 结果为标准base64文本; 相同明文与密钥总得到相同密文。
    入参: plaintext (str) 明文; key_n (str) 64位十六进制密钥(大小写均可)。
    出参: str base64密文。
    异常: SlotCipherError 密钥长度不是64、密钥非十六进制等任何加密失败, 消息以"SLOT_CIPHER 加密失败: "开头; TypeError 参数类型错误。
    """

def decrypt_with_slot_cipher(ciphertext: str, key_n: str) -> str:
    """使用密钥N解密

    功能: base64解码(宽松, 与解释器的 base64.b64decode 相同)后以AES-256-CBC解密并去除PKCS7填充, 按严格UTF-8解码为文本。
    入参: ciphertext (str) base64密文; key_n (str) 64位十六进制密钥。
    出参: str 明文。
    异常: SlotCipherError 密钥错误、密文损坏、填充错误或明文不是有效UTF-8, 消息以"SLOT_CIPHER decrypt failed: "开头; TypeError 参数类型错误。
    """

def encrypt_info(plaintext: str) -> tuple[str, str]:
    """加密信息(自动生成密钥N)

    功能: 由明文生成密钥N, 再以该密钥加密明文。
    入参: plaintext (str) 信息明文。
    出参: Tuple[str, str] (密文, 密钥N)。
    异常: SlotCipherError 加密失败时原样抛出; TypeError 参数类型错误。
    """

def decrypt_info(ciphertext: str, key_n: str) -> str:
    """解密信息

    功能: 以密钥N解密信息密文, 同 decrypt_with_slot_cipher。
    入参: ciphertext (str) base64密文; key_n (str) 64位十六进制密钥。
    出参: str 明文。
    异常: SlotCipherError 解密失败时原样抛出; TypeError 参数类型错误。
    """

def generate_aes_key_4() -> str:
    """生成一次性随机密钥

    功能: 从操作系统的安全随机源取32字节, 转为十六进制文本。
    入参: 无。
    出参: str 64位小写十六进制密钥, 每次调用不同。
    异常: 无。
    """

def encrypt_with_aes_key_4(plaintext: str, key: str | None = None) -> tuple[str, str]:
    """使用一次性密钥加密

    功能: 以给定密钥加密明文; 未给密钥(None或空文本)时生成新的随机密钥。
    入参: plaintext (str) 明文; key (Optional[str]) 64位十六进制密钥。
    出参: Tuple[str, str] (密文, 实际使用的密钥)。
    异常: SlotCipherError 加密失败时原样抛出; TypeError 参数类型错误。
    """

def decrypt_with_aes_key_4(ciphertext: str, key: str) -> str:
    """使用一次性密钥解密

    功能: 以一次性密钥解密密文, 同 decrypt_with_slot_cipher。
    入参: ciphertext (str) base64密文; key (str) 64位十六进制密钥。
    出参: str 明文。
    异常: SlotCipherError 解密失败时原样抛出; TypeError 参数类型错误。
    """
