"""权重参数生成模块

功能: 以毫秒时间戳与三位随机数生成用户权重参数, 并提供解析、验证与按位读取。
入参: 无(模块)。
出参: WeightGenerationError 与 generate_weight_parameter、generate_weight_parameter_with_timestamp、parse_weight_parameter、validate_weight_parameter、get_weight_digit、get_weight_digit_from_end。
异常: WeightGenerationError 权重参数生成或解析失败。
"""

import random as random
import time as time

from .utils import safe_int as safe_int

class WeightGenerationError(Exception):
    """权重参数生成异常"""

def generate_weight_parameter() -> int:
    """生成权重参数

    功能: 以当前毫秒时间戳(int(time.time() * 1000))后接100-999的随机数(random.randint)组成权重参数, 经safe_int转换为整数。
    入参: 无。
    出参: int 权重参数(当前时钟下为16位)。
    异常: WeightGenerationError 生成失败时抛出, 消息为"权重参数生成失败: "加原因。
    """

def generate_weight_parameter_with_timestamp(timestamp_ms: int | None = None) -> int:
    """以指定时间戳生成权重参数

    功能: 以给定的毫秒时间戳(为None时取当前时间)后接100-999的随机数组成权重参数;时间戳不做范围与长度检查。
    入参: timestamp_ms (Optional[int]) 毫秒时间戳, 默认None。
    出参: int 权重参数。
    异常: WeightGenerationError 生成失败时抛出; TypeError 参数类型错误。
    """

def parse_weight_parameter(weight_param: int) -> dict:
    """解析权重参数

    功能: 将权重参数的十进制文本拆分为时间戳部分(除末三位外的全部字符)与随机数部分(末三位), 各经safe_int转换。
    入参: weight_param (int) 权重参数。
    出参: dict {"timestamp_ms": int, "random_num": int, "total_length": int}。
    异常: WeightGenerationError 文本不足4位时抛出("权重参数格式无效"); safe_int的异常原样抛出; TypeError 参数类型错误。
    """

def validate_weight_parameter(weight_param: int) -> bool:
    """验证权重参数

    功能: 判断整数是否形如权重参数: 大于0且十进制文本为16至20位。
    入参: weight_param (int) 待验证的权重参数。
    出参: bool 形如权重参数时为True, 否则为False。
    异常: 对整数参数不抛出异常; TypeError 参数类型错误。
    """

def get_weight_digit(weight_param: int, position: int) -> int:
    """获取权重参数指定位置的数字

    功能: 从左起(从1开始)读取权重参数十进制文本中第position个字符, 经safe_int转换。
    入参: weight_param (int) 权重参数; position (int) 从左数的位置, 从1开始。
    出参: int 该位置的数字。
    异常: WeightGenerationError 位置超出范围时抛出("位置N超出权重参数长度范围"); safe_int的异常原样抛出; TypeError 参数类型错误。
    """

def get_weight_digit_from_end(weight_param: int, position: int) -> int:
    """从末尾获取权重参数指定位置的数字

    功能: 从右起(1为最后一位)读取权重参数十进制文本中第position个字符, 经safe_int转换。
    入参: weight_param (int) 权重参数; position (int) 从右数的位置, 从1开始。
    出参: int 该位置的数字。
    异常: WeightGenerationError 位置超出范围时抛出("位置N超出权重参数长度范围"); safe_int的异常原样抛出; TypeError 参数类型错误。
    """
