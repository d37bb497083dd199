"""权重参数生成模块: 以毫秒时间戳与三位随机数生成权重参数, 并解析、验证与按位读取。"""

import random as random
import time as time

from .utils import safe_int as safe_int

class WeightGenerationError(Exception):
    """权重参数生成异常"""

def generate_weight_parameter() -> int:
    """生成权重参数

    功能: 当前毫秒时间戳后接random.randint(100, 999), 经safe_int转换。
    入参: 无。
    出参: int 权重参数。
    异常: WeightGenerationError 生成失败。
    """

def generate_weight_parameter_with_timestamp(timestamp_ms: int | None = None) -> int:
    """以指定时间戳生成权重参数

    功能: 给定毫秒时间戳(None时取当前时间)后接三位随机数。
    入参: timestamp_ms (Optional[int]) 毫秒时间戳。
    出参: int 权重参数。
    异常: WeightGenerationError 生成失败; TypeError 参数类型错误。
    """

def parse_weight_parameter(weight_param: int) -> dict:
    """解析权重参数

    功能: 拆分为timestamp_ms、random_num与total_length。
    入参: weight_param (int) 权重参数。
    出参: dict 解析结果。
    异常: WeightGenerationError 文本不足4位; safe_int的异常原样抛出。
    """

def validate_weight_parameter(weight_param: int) -> bool:
    """验证权重参数

    功能: 大于0且十进制文本为16至20位时为True。
    入参: weight_param (int) 权重参数。
    出参: bool 验证结果。
    异常: 无(整数参数)。
    """

def get_weight_digit(weight_param: int, position: int) -> int:
    """获取权重参数指定位置的数字

    功能: 从左起第position位(从1开始)。
    入参: weight_param (int) 权重参数; position (int) 位置。
    出参: int 数字。
    异常: WeightGenerationError 位置超出范围; safe_int的异常原样抛出。
    """

def get_weight_digit_from_end(weight_param: int, position: int) -> int:
    """从末尾获取权重参数指定位置的数字

    功能: 从右起第position位(1为最后一位)。
    入参: weight_param (int) 权重参数; position (int) 位置。
    出参: int 数字。
    异常: WeightGenerationError 位置超出范围; safe_int的异常原样抛出。
    """
