"""The layer's rules written out in plain Python, as the interpreter runs them: the references that
tests compare the layer with on odd values (salts that are not ints, values that are not text).

Products are taken with operator.mul, the interpreter's generic `*`: 3.15's specialised
`str * int` of a warmed call site words an int beyond an index differently ("Python int too
large to convert to C ssize_t" against "cannot fit 'int' into an index-sized integer"), so a `*`
here would answer differently within one run, and the layer's multiplication is the generic one.
"""

from operator import mul

from vyr.domain.crypto_layer import login_forge as lf
from vyr.domain.crypto_layer import phrase_mill as pm
from vyr.domain.crypto_layer import site_seal as ss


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


# The credential rules of the hardware identifiers, looking their collaborators up in the layer's
# module at each call (so a replaced sha256_hash or safe_int is the one both sides call).


def user_password(cpu_serial, disk_id, salts):
    """phrase_mill.generate_vyr_user1_password."""
    if not cpu_serial or not disk_id:
        raise pm.PasswordGenerationError("CPU序列号和硬盘ID不能为空")
    if not salts or "salt1" not in salts or "salt2" not in salts or "salt3" not in salts:
        raise pm.PasswordGenerationError("动态盐不完整，需要salt1、salt2、salt3")
    salt1, salt2, salt3 = salts["salt1"], salts["salt2"], salts["salt3"]
    if not (1 <= salt1 <= 9 and 1 <= salt2 <= 9 and 1 <= salt3 <= 9):
        raise pm.PasswordGenerationError("动态盐值必须在1-9之间")
    try:
        hash_value = pm.sha256_hash(mul(disk_id, salt1) + mul(cpu_serial, salt2))
        if not hash_value or len(hash_value) < 64:
            raise pm.PasswordGenerationError("哈希计算失败")
        start_idx = salt3 - 1
        if start_idx >= len(hash_value):
            start_idx = 0
        end_idx = 25
        if len(hash_value) < 25:
            end_idx = len(hash_value)
        return hash_value[start_idx:end_idx] + hash_value[-5:]
    except Exception as e:
        raise pm.PasswordGenerationError(f"密码生成失败: {e}")  # noqa: B904


def user_password_with_fallback(cpu_serial, disk_id, salts):
    """phrase_mill.generate_vyr_user1_password_with_fallback on a marked id."""
    salt1, salt2, salt3 = salts.get("salt1", 1), salts.get("salt2", 1), salts.get("salt3", 1)
    hash_value = pm.sha256_hash(
        mul(disk_id or "DISK_FALLBACK", salt1) + mul(cpu_serial or "CPU_FALLBACK", salt2)
    )
    start_idx = salt3 - 1
    return hash_value[start_idx:25] + hash_value[-5:]


def environment_cipher(cpu_serial, disk_id, salts):
    """site_seal.generate_ss."""
    if not cpu_serial or not disk_id:
        raise ss.SiteSealError("CPU序列号和硬盘ID不能为空")
    for salt_key in ("salt1", "salt2", "salt4", "salt5"):
        if salt_key not in salts:
            raise ss.SiteSealError("动态盐不完整，缺少" + salt_key)
    salt1, salt2, salt4, salt5 = salts["salt1"], salts["salt2"], salts["salt4"], salts["salt5"]
    for value in (salt1, salt2, salt4, salt5):
        if not 1 <= value <= 9:
            raise ss.SiteSealError("动态盐值必须在1-9之间")
    try:
        hash_value = ss.sha256_hash(mul(disk_id, salt4) + mul(cpu_serial, salt2))
        if not hash_value or len(hash_value) < 64:
            raise ss.SiteSealError("哈希计算失败")
        site_seal = hash_value
        account_start = salt2 - 1
        if account_start >= len(site_seal):
            account_start = 0
        account_end = 5 if len(site_seal) >= 5 else len(site_seal)
        extract_account = site_seal[account_start:account_end] + site_seal[-salt5:]
        password_start = salt1 - 1
        if password_start >= len(site_seal):
            password_start = 0
        password_end = 20 if len(site_seal) >= 20 else len(site_seal)
        extract_password = site_seal[password_start:password_end] + site_seal[-salt1:]
        return site_seal, extract_account, extract_password
    except Exception as e:
        raise ss.SiteSealError(f"环境密文生成失败: {e}")  # noqa: B904


def credentials_from_cipher(site_seal, salts):
    """site_seal.extract_credentials_from_cipher."""
    if not site_seal or len(site_seal) < 64:
        raise ss.SiteSealError("环境密文格式无效")
    for salt_key in ("salt1", "salt2", "salt5"):
        if salt_key not in salts:
            raise ss.SiteSealError("动态盐不完整，缺少" + salt_key)
    salt1, salt2, salt5 = salts["salt1"], salts["salt2"], salts["salt5"]
    for value in (salt1, salt2, salt5):
        if not 1 <= value <= 9:
            raise ss.SiteSealError("动态盐值必须在1-9之间")
    try:
        extract_account = site_seal[salt2 - 1 : 5] + site_seal[-salt5:]
        extract_password = site_seal[salt1 - 1 : 20] + site_seal[-salt1:]
        return extract_account, extract_password
    except Exception as e:
        raise ss.SiteSealError(f"提取凭证失败: {e}")  # noqa: B904


def environment_cipher_with_fallback(cpu_serial, disk_id, salts):
    """site_seal.generate_site_seal_with_fallback on a marked id."""
    salt1, salt2 = salts.get("salt1", 1), salts.get("salt2", 1)
    salt4, salt5 = salts.get("salt4", 1), salts.get("salt5", 1)
    site_seal = ss.sha256_hash(
        mul(disk_id or "DISK_FALLBACK", salt4) + mul(cpu_serial or "CPU_FALLBACK", salt2)
    )
    extract_account = site_seal[salt2 - 1 : 5] + site_seal[-salt5:]
    extract_password = site_seal[salt1 - 1 : 20] + site_seal[-salt1:]
    return site_seal, extract_account, extract_password


def login_credentials(storage, info_type, agent_name, third, weight_param, salts):
    """login_forge.generate_derived_credentials (`third` the environment cipher) or, for
    storage False, generate_query_credentials (`third` the disk id)."""
    if not info_type or not agent_name or not third:
        raise lf.CredentialGenerationError(
            "信息类型、Agent名称和初始环境密文不能为空"
            if storage
            else "信息类型、Agent名称和硬盘ID不能为空"
        )
    if weight_param <= 0:
        raise lf.CredentialGenerationError("权重参数必须是正整数")
    for salt_key in ("salt1", "salt2", "salt4", "salt5"):
        if salt_key not in salts:
            raise lf.CredentialGenerationError("动态盐不完整，缺少" + salt_key)
    salt1, salt2, salt4, salt5 = salts["salt1"], salts["salt2"], salts["salt4"], salts["salt5"]
    if storage and not all(1 <= value <= 9 for value in (salt1, salt2, salt4, salt5)):
        raise lf.CredentialGenerationError("动态盐值必须在1-9之间")
    try:
        weight_str = str(weight_param)

        def weight_digit(position):
            return lf.safe_int(weight_str[position - 1]) if len(weight_str) >= position else 1

        repeat_count9 = weight_digit(9)
        if storage:
            combined_str = mul(info_type, repeat_count9) + mul(third, weight_digit(salt2))
            combined_str += mul(agent_name, weight_digit(salt1)) + info_type
        else:
            repeat_count7 = weight_digit(7)
            combined_str = mul(info_type, repeat_count9) + mul(third, repeat_count7)
            combined_str += mul(agent_name, repeat_count7) + info_type
        hash_value = lf.sha256_hash(combined_str)
        if storage and (not hash_value or len(hash_value) < 64):
            raise lf.CredentialGenerationError("哈希计算失败")
        weight_digit4, weight_digit5 = weight_digit(salt4), weight_digit(salt5)
        if weight_digit4 == 0:
            weight_digit4 = 1
        if weight_digit5 == 0:
            weight_digit5 = 1
        account_start = weight_digit4 - 1
        extract_account = hash_value[account_start : account_start + 5] + hash_value[-salt1:]
        password_start = weight_digit5 - 1
        extract_password = hash_value[password_start : password_start + 7] + hash_value[-salt2:]
        return extract_account, extract_password
    except Exception as e:
        prefix = "派生凭证生成失败: " if storage else "查询凭证生成失败: "
        raise lf.CredentialGenerationError(prefix + str(e))  # noqa: B904
