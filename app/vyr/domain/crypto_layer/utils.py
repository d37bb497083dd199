"""Stand-in for the application's ``utils`` module: digit text to integers."""


def safe_int(value: str) -> int:
    """数字文本转整数

    功能: 将十进制数字文本转换为精确整数(任意长度, 无舍入)。
    入参: value (str) 仅由ASCII数字组成的文本。
    出参: int 文本的精确数值。
    异常: ValueError 文本不是十进制整数时抛出。
    """
    if not isinstance(value, str) or not value.isascii() or not value.isdigit():
        raise ValueError(f"invalid literal for safe_int(): {value!r}")
    return int(value)
