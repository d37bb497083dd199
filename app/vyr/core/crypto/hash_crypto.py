"""Stand-in for the application's hash service."""

import hashlib


class HashCrypto:
    """哈希服务(应用的替身)

    功能: 计算文本的SHA-256哈希。
    入参: 无(构造不带参数)。
    出参: HashCrypto 实例。
    异常: 无。
    """

    def hash(self, text: str) -> str:
        """计算文本哈希

        功能: 以UTF-8(surrogatepass)编码文本后计算SHA-256。
        入参: text (str) 待哈希的文本。
        出参: str 64位小写十六进制摘要。
        异常: AttributeError text不是文本时抛出。
        """
        return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()
