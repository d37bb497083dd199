"""Stand-in for the application's source of the user's weight parameters."""

from typing import Any

# A weight parameter of the usual form: a millisecond time stamp followed by three digits.
SAMPLE_DIMENSIONS = 1765432109876543


class UserWeight:
    """用户权重(应用的替身)

    功能: 提供用户的权重参数。
    入参: 无(构造不带参数)。
    出参: UserWeight 实例。
    异常: 无。
    """

    def get_weight(self) -> dict[str, Any]:
        """获取权重参数

        功能: 返回新的权重参数字典, 含"dimensions"与"version"。
        入参: 无。
        出参: dict 权重参数, 每次调用返回新字典。
        异常: 无。
        """
        return {"dimensions": SAMPLE_DIMENSIONS, "version": "1.0"}
