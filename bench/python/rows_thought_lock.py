"""Rows for the cognition encryptor: ThoughtLocker against the same class written in plain Python,
both working with the application's stand-in collaborators."""

import time
import uuid

from bench_modules import Row
from vyr.core.crypto.hash_crypto import HashCrypto
from vyr.core.weight.user_weight import UserWeight
from vyr.domain.crypto_layer import thought_lock
from vyr.domain.crypto_layer.utils import safe_int
from vyr.models.cognition_model import CognitionRule
from vyr.models.storage_model import RecordCapsule

_SALTS = {f"salt{i}": v for i, v in enumerate([3, 4, 2, 5, 6, 7, 8, 9, 1, 2], 1)}


class PlainThoughtLocker:
    """The encryptor as a user would write it in Python."""

    def __init__(self, salts):
        if not salts:
            raise ValueError("动态盐不能为空，请通过 root_key + weight_param 计算后传入")
        self.hash_crypto = HashCrypto()
        self.user_weight = UserWeight()
        self._host_imprint = None
        self._weight_params = None
        self._salts = salts

    def _collect_host_imprint(self):
        return "CPU_SERIAL_PLACEHOLDER|DISK_ID_PLACEHOLDER|BOARD_SERIAL_PLACEHOLDER"

    def _get_weight_params(self):
        if self._weight_params is None:
            self._weight_params = self.user_weight.get_weight()
        if "salts" not in self._weight_params and self._salts is not None:
            self._weight_params["salts"] = self._salts
        return self._weight_params

    def _calculate_hardware_hash(self, host_imprint):
        return self.hash_crypto.hash(host_imprint)

    def _derive_credentials(self, cognition_rule, host_imprint, weight_params):
        hardware_parts = host_imprint.split("|")
        disk_id = hardware_parts[1] if len(hardware_parts) >= 2 else ""
        weight_str = str(weight_params.get("dimensions", 2031071814370926385))
        salts = weight_params.get("salts", {})
        s = [salts.get(f"salt{i}", 1) for i in range(1, 11)]
        repeat_count9 = safe_int(weight_str[8]) if len(weight_str) > 8 else 1
        hash_parts = []
        if cognition_rule.rule_type:
            hash_parts.append(cognition_rule.rule_type * repeat_count9)
        if disk_id:
            hash_parts.append(disk_id * s[1])
        if cognition_rule.info_owner:
            hash_parts.append(cognition_rule.info_owner)
        if cognition_rule.diff1:
            hash_parts.append(cognition_rule.diff1 * s[2])
        if cognition_rule.diff2:
            hash_parts.append(cognition_rule.diff2 * s[3])
        if cognition_rule.diff3:
            hash_parts.append(cognition_rule.diff3 * s[4])
        ext_salt_cycle = s[2:] + [s[1], s[0]]
        for i in range(1, 31):
            ext_value = cognition_rule.get_ext_field(i)
            if ext_value:
                hash_parts.append(ext_value * ext_salt_cycle[(i - 1) % 10])
        hash_value = self.hash_crypto.hash("".join(hash_parts))
        if not hash_value or len(hash_value) < 64:
            raise ValueError("哈希计算失败")
        digit4 = safe_int(weight_str[s[3] - 1]) if len(weight_str) >= s[3] else 1
        digit5 = safe_int(weight_str[s[4] - 1]) if len(weight_str) >= s[4] else 1
        digit4, digit5 = digit4 or 1, digit5 or 1
        account = hash_value[digit4 - 1 : digit4 + 4] + hash_value[-s[0] :]
        password = hash_value[digit5 - 1 : digit5 + 6] + hash_value[-s[1] :]
        return account, password

    def encrypt(self, cognition_rule, agent_uuid=""):
        host_imprint = self._collect_host_imprint()
        weight_params = self._get_weight_params()
        hardware_hash = self._calculate_hardware_hash(host_imprint)
        account, password = self._derive_credentials(cognition_rule, host_imprint, weight_params)
        current_time = time.time()
        return RecordCapsule(
            unit_id=str(uuid.uuid4()),
            version="1.0",
            extract_account=account,
            extract_password=password,
            hardware_hash=hardware_hash,
            info_type=cognition_rule.info_type,
            info_owner=cognition_rule.info_owner,
            content=cognition_rule.content,
            created_at=current_time,
            updated_at=current_time,
            agent_uuid=agent_uuid,
            metadata={
                "cognition_rule_id": cognition_rule.rule_id,
                "weight_version": weight_params.get("version", "1.0"),
            },
            diff1=cognition_rule.diff1,
            diff2=cognition_rule.diff2,
            diff3=cognition_rule.diff3,
            ext_fields=cognition_rule.ext_fields,
        )

    def verify(self, storage_unit, cognition_rule):
        host_imprint = self._collect_host_imprint()
        weight_params = self._get_weight_params()
        account, password = self._derive_credentials(cognition_rule, host_imprint, weight_params)
        hardware_hash = self._calculate_hardware_hash(host_imprint)
        return (
            storage_unit.extract_account == account
            and storage_unit.extract_password == password
            and storage_unit.hardware_hash == hardware_hash
        )


def _stored(record):
    return record.extract_account, record.extract_password, record.hardware_hash


def rows() -> list[Row]:
    rules = {
        "short rule": CognitionRule(
            rule_id="r-1", rule_type="fact", info_type="note", info_owner="alice", content="hi"
        ),
        "30 ext fields": CognitionRule(
            rule_id="r-2",
            rule_type="偏好",
            info_owner="alice",
            diff1="d1",
            diff2="d2",
            diff3="d3",
            ext_fields={i: f"扩展字段{i}" for i in range(1, 31)},
        ),
    }
    layer = thought_lock.ThoughtLocker(dict(_SALTS))
    plain = PlainThoughtLocker(dict(_SALTS))
    host_imprint = plain._collect_host_imprint()
    out = []
    for kind, rule in rules.items():
        record = plain.encrypt(rule, "agent")
        out += [
            Row(
                f"ThoughtLocker.encrypt {kind}",
                lambda r=rule: _stored(layer.encrypt(r, "agent")),
                lambda r=rule: _stored(plain.encrypt(r, "agent")),
            ),
            Row(
                f"ThoughtLocker.verify {kind}",
                lambda r=rule, s=record: layer.verify(s, r),
                lambda r=rule, s=record: plain.verify(s, r),
            ),
            Row(
                f"ThoughtLocker._derive_credentials {kind}",
                lambda r=rule: layer._derive_credentials(
                    r, host_imprint, layer._get_weight_params()
                ),
                lambda r=rule: plain._derive_credentials(
                    r, host_imprint, plain._get_weight_params()
                ),
            ),
        ]
    return out
