"""The layer's rules written out in plain Python, as the interpreter runs them: the references that
tests compare the layer with on odd values (salts that are not ints, values that are not text).

Products are taken with operator.mul, the interpreter's generic `*`: 3.15's specialised
`str * int` of a warmed call site words an int beyond an index differently ("Python int too
large to convert to C ssize_t" against "cannot fit 'int' into an index-sized integer"), so a `*`
here would answer differently within one run, and the layer's multiplication is the generic one.
"""

from operator import mul


def cognition_credentials(rule, host_imprint, weight_params, digest, safe_int):
    """ThoughtLocker._derive_credentials: the account and password of a cognition rule."""
    parts = host_imprint.split("|")
    disk_id = parts[1] if len(parts) >= 2 else ""
    weight_str = str(weight_params.get("dimensions", 2031071814370926385))
    salts = weight_params.get("salts", {})
    s = [salts.get(f"salt{i}", 1) for i in range(1, 11)]
    repeat_count9 = safe_int(weight_str[8]) if len(weight_str) > 8 else 1
    hashed = []
    if rule.rule_type:
        hashed.append(mul(rule.rule_type, repeat_count9))
    if disk_id:
        hashed.append(mul(disk_id, s[1]))
    if rule.info_owner:
        hashed.append(rule.info_owner)
    for value, salt in ((rule.diff1, s[2]), (rule.diff2, s[3]), (rule.diff3, s[4])):
        if value:
            hashed.append(mul(value, salt))
    cycle = s[2:] + [s[1], s[0]]
    for i in range(1, 31):
        value = rule.get_ext_field(i)
        if value:
            hashed.append(mul(value, cycle[(i - 1) % 10]))
    d = digest("".join(hashed))
    if not d or len(d) < 64:
        raise ValueError("哈希计算失败")
    w4 = safe_int(weight_str[s[3] - 1]) if len(weight_str) >= s[3] else 1
    w5 = safe_int(weight_str[s[4] - 1]) if len(weight_str) >= s[4] else 1
    w4, w5 = w4 or 1, w5 or 1
    return d[w4 - 1 : w4 + 4] + d[-s[0] :], d[w5 - 1 : w5 + 6] + d[-s[1] :]


CYCLE = [3, 4, 5, 6, 7, 8, 9, 10, 2, 1]


def info_cipher(
    info_type,
    info_owner,
    diff_1=None,
    diff_2=None,
    diff_3=None,
    ext_fields=None,
    site_seal=None,
    weight_param=None,
    salts=None,
    *,
    safe_int,
):
    """memo_seal.generate_memo_seal, with the module's safe_int."""
    from vyr.domain.crypto_layer import sha256_hash

    if not site_seal:
        raise ValueError("初始环境密文未初始化")
    if not weight_param or not salts:
        raise ValueError("权重参数或动态盐未初始化")
    components = []
    weight_str = str(weight_param)
    repeat_9 = safe_int(weight_str[8]) if len(weight_str) > 8 else 1
    if repeat_9 == 0:
        repeat_9 = 1
    components.append(mul(info_type, repeat_9))
    repeat_salt2 = salts.get("salt2", 1)
    components.append(mul(site_seal, repeat_salt2))
    components.append(info_owner)
    repeat_salt3 = salts.get("salt3", 1)
    repeat_salt4 = salts.get("salt4", 1)
    repeat_salt5 = salts.get("salt5", 1)
    components.append(mul(diff_1, repeat_salt3) if diff_1 else "")
    components.append(mul(diff_2, repeat_salt4) if diff_2 else "")
    components.append(mul(diff_3, repeat_salt5) if diff_3 else "")
    if ext_fields:
        for position, (_name, value) in enumerate(sorted(ext_fields.items())):
            repeat = salts.get(f"salt{CYCLE[position % 10]}", 1)
            if value:
                components.append(mul(value, repeat))
    return sha256_hash("".join(components))


def migration_credentials(migrate_key, salts, sha256_hash):
    """login_forge.generate_migration_credentials inside its guarded block."""
    migrate_key_hash = sha256_hash(migrate_key)
    salt4 = salts.get("salt4", 1) or 1
    salt1 = salts.get("salt1", 1) or 1
    salt5 = salts.get("salt5", 1) or 1
    salt2 = salts.get("salt2", 1) or 1
    account_start = salt4 - 1
    migration_account = (
        migrate_key_hash[account_start : account_start + 5] + migrate_key_hash[-salt1:]
    )
    password_start = salt5 - 1
    migration_password = (
        migrate_key_hash[password_start : password_start + 7] + migrate_key_hash[-salt2:]
    )
    return migration_account, migration_password
