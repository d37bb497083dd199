"""Stand-in for the application's cognition rule model."""

from dataclasses import dataclass, field


@dataclass
class CognitionRule:
    """认知规则(应用的替身)

    功能: 一条信息项: 类型、所有者、明文内容、三个差异字段与至多三十个扩展字段。
    入参: rule_id、rule_type、info_type、info_owner、content、diff1、diff2、diff3 (str);
        ext_fields (dict[int, str]) 序号1至30到扩展字段文本的映射。
    出参: CognitionRule 实例。
    异常: 无。
    """

    rule_id: str = ""
    rule_type: str = ""
    info_type: str = ""
    info_owner: str = ""
    content: str = ""
    diff1: str = ""
    diff2: str = ""
    diff3: str = ""
    ext_fields: dict[int, str] = field(default_factory=dict)

    def get_ext_field(self, index: int) -> str | None:
        """读取扩展字段

        功能: 返回序号为index的扩展字段。
        入参: index (int) 序号, 1至30。
        出参: str | None 字段文本, 未设置时为None。
        异常: 无。
        """
        return self.ext_fields.get(index)
