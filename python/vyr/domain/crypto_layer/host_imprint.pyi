"""硬件指纹采集与哈希模块

功能: 在 Windows、macOS、Linux 上读取CPU序列号、系统盘ID与主板序列号, 以固定标记文本代替读不到的项, 将三者连接后计算硬件指纹, 并提供硬件变更检查与采集状态报告。
入参: 无(模块)。
出参: 七个公开函数、九个私有采集函数、HardwareCollectionError 与 HardwareChangeDetected。
异常: HardwareCollectionError 由 get_host_imprint 在 Windows 采集彻底失败时抛出。
"""

import logging
import os as os
import platform as platform
import plistlib as plistlib
import re as re
import subprocess as subprocess
from typing import Optional as Optional
from typing import Tuple as Tuple  # noqa: UP035

from vyr.domain.crypto_layer.digest_kernel import sha256_hash as sha256_hash

logger: logging.Logger

class HardwareCollectionError(Exception):
    """硬件信息采集异常"""

class HardwareChangeDetected(Exception):
    """检测到硬件变更"""

def get_cpu_serial() -> str:
    """获取CPU序列号

    功能: 按 platform.system() 的结果调用 Windows、macOS 或 Linux 的采集函数;其他系统记录警告并返回 系统名 + "_UNKNOWN_FAIL"。
    入参: 无。
    出参: str CPU序列号、回退值或标记文本。
    异常: 无(采集失败以标记文本表示)。
    """

def get_disk_id() -> str:
    """获取系统盘硬盘ID

    功能: 按操作系统读取系统盘标识(Windows 硬盘序列号, macOS 启动卷UUID, Linux 根分区UUID); 其他系统记录警告并返回 系统名 + "_DISK_UNKNOWN_FAIL"。
    入参: 无。
    出参: str 硬盘ID、回退值或标记文本。
    异常: 无(采集失败以标记文本表示)。
    """

def get_motherboard_serial() -> str:
    """获取主板序列号

    功能: 按操作系统读取主板序列号; 其他系统记录警告并返回 系统名 + "_BOARD_UNKNOWN_FAIL"。
    入参: 无。
    出参: str 主板序列号、回退值或标记文本。
    异常: 无(采集失败以标记文本表示)。
    """

def get_hardware_info() -> tuple[str, str, str]:
    """获取完整硬件信息

    功能: 依次调用 get_cpu_serial、get_disk_id、get_motherboard_serial, 每次调用都重新采集, 不缓存。
    入参: 无。
    出参: Tuple[str, str, str] (cpu_serial, disk_id, motherboard_serial), 未哈希。
    异常: 无(采集失败以标记文本表示)。
    """

def get_host_imprint() -> str:
    """获取硬件指纹哈希值

    功能: 以 "_" 连接硬件三元组(不转义、不去空白)并计算 sha256_hash。
    入参: 无。
    出参: str 64位小写十六进制硬件指纹。
    异常: HardwareCollectionError 任一项以 "_GET_FAILED" 结尾(Windows 全部方法失败)时抛出, 抛出前记录错误日志。
    """

def check_hardware_change(stored_hash: str) -> bool:
    """检查硬件是否发生变更

    功能: 将当前硬件指纹与已保存的指纹做区分大小写的精确比较; 已保存指纹为空时不采集, 直接视为已变更。
    入参: stored_hash (str) 已保存的硬件指纹。
    出参: bool 指纹不同(硬件已变更)为True, 相同为False。
    异常: TypeError stored_hash 不是 str; HardwareCollectionError 由 get_host_imprint 原样抛出。本函数从不抛出 HardwareChangeDetected。
    """

def get_hardware_collection_status() -> dict[str, dict[str, str | bool]]:
    """获取硬件信息采集状态

    功能: 报告三项硬件信息的值, 以及是否为回退值(以 "_FAIL" 结尾)、是否为最终兜底标记(以 "_UNKNOWN_FAIL" 结尾), 用于诊断与日志。
    入参: 无。
    出参: dict 键 "cpu"、"disk"、"motherboard", 各为 {"value": str, "failed": bool, "unknown": bool}。
    异常: 无(不因采集失败抛出异常)。
    """

def _get_cpu_serial_windows() -> str:
    """Windows系统获取CPU序列号

    功能: 依次尝试三种方法: 1. wmic cpu get ProcessorId (限时5秒); 2. PowerShell 的 CIM 查询 Win32_Processor (限时10秒); 3. PowerShell 读取注册表 BIOS 的 SystemSerialNumber (限时5秒, 结果加 "REG_" 前缀)。
    入参: 无。
    出参: str CPU序列号; 全部方法失败时返回错误标记 "CPU_GET_FAILED"。
    异常: 无。
    """

def _get_disk_id_windows() -> str:
    """Windows系统获取系统盘硬盘ID

    功能: 依次尝试三种方法: 1. wmic diskdrive get SerialNumber (限时5秒); 2. PowerShell 的 CIM 查询 Win32_DiskDrive 第一块硬盘 (限时10秒); 3. PowerShell 读取注册表 BIOS 的 SystemSerialNumber (限时5秒, 结果加 "REG_" 前缀)。
    入参: 无。
    出参: str 硬盘序列号; 全部方法失败时返回错误标记 "DISK_GET_FAILED"。
    异常: 无。
    """

def _get_motherboard_serial_windows() -> str:
    """Windows系统获取主板序列号

    功能: 依次尝试三种方法: 1. wmic baseboard get SerialNumber (限时5秒); 2. PowerShell 的 CIM 查询 Win32_BaseBoard (限时10秒); 3. PowerShell 读取注册表 BIOS 的 BaseboardSerialNumber (限时5秒, 结果加 "REG_" 前缀)。
    入参: 无。
    出参: str 主板序列号; 全部方法失败时返回错误标记 "BOARD_GET_FAILED"。
    异常: 无。
    """

def _get_cpu_serial_darwin() -> str:
    """macOS系统获取CPU序列号

    功能: 从 ioreg 的平台设备属性列表读取 IOPlatformSerialNumber; 失败时返回由 sw_vers 系统版本构成的回退值, 再失败返回兜底标记。每个工具限时10秒。
    入参: 无。
    出参: str 序列号、回退值 "MAC_<版本>_FAIL" 或 "MAC_UNKNOWN_FAIL"。
    异常: 无。
    """

def _get_disk_id_darwin() -> str:
    """macOS系统获取启动盘UUID

    功能: 从 diskutil info / 读取 Volume UUID; 失败时返回由 diskutil list 前100个字符构成的回退值, 再失败返回兜底标记。每个工具限时10秒。
    入参: 无。
    出参: str 启动卷UUID、回退值 "MAC_DISK_<磁盘列表>_FAIL" 或 "MAC_DISK_UNKNOWN_FAIL"。
    异常: 无。
    """

def _get_motherboard_serial_darwin() -> str:
    """macOS系统获取主板序列号

    功能: 从 ioreg 的平台设备属性列表读取 IOPlatformSerialNumber; 失败时返回由 sysctl hw.model 机型标识构成的回退值, 再失败返回兜底标记。每个工具限时10秒。
    入参: 无。
    出参: str 序列号、回退值 "MAC_BOARD_<机型>_FAIL" 或 "MAC_BOARD_UNKNOWN_FAIL"。
    异常: 无。
    """

def _get_cpu_serial_linux() -> str:
    """Linux系统获取CPU序列号

    功能: 读取 /proc/cpuinfo 中以 serial 开头的行; 失败时返回由 model name 构成的回退值, 再失败返回兜底标记。
    入参: 无。
    出参: str 序列号、回退值 "LINUX_<型号>_FAIL" 或 "LINUX_UNKNOWN_FAIL"。
    异常: 无。
    """

def _get_disk_id_linux() -> str:
    """Linux系统获取根分区UUID

    功能: 依次尝试 findmnt 与 /etc/fstab 读取根分区UUID; 失败时返回由 df -h / 报告中的文件系统与挂载点构成的回退值(不含随磁盘用量变化的容量字段), 再失败返回兜底标记。每个工具限时10秒。
    入参: 无。
    出参: str 根分区UUID、回退值 "LINUX_DISK_<文件系统> <挂载点>_FAIL" 或 "LINUX_DISK_UNKNOWN_FAIL"。
    异常: 无。
    """

def _get_motherboard_serial_linux() -> str:
    """Linux系统获取主板信息

    功能: Linux 下读取主板序列号不可靠, 采用回退方案: 读取 /sys/class/dmi/id/board_name, 其次 dmidecode -t baseboard 的 Product Name, 构成回退值; 都失败时返回兜底标记。每个工具限时10秒。
    入参: 无。
    出参: str 回退值 "LINUX_BOARD_<主板名>_FAIL" 或 "LINUX_BOARD_UNKNOWN_FAIL"。
    异常: 无。
    """
