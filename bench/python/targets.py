"""The layer's speed against the machine's limits: every row has its reference, the ratio, the
target and whether it is met.

References are what bounds each row: the `cryptography` package for large decryptions, `openssl
speed` for encryption throughput, a successful call for a failing one, the core's bare SHA-256 +
hex of the same text (Google Benchmark, `build/vyr_core_bench`) for a derivation, the parts
called directly for the wrappers, plain Python for the rest. Layer and reference are measured
in alternating rounds, as the CPU time of the measuring thread, and the medians compared, so load
on the machine moves both alike. The GIL rows time the longest stretch another thread waits
while one 4 MiB call runs.
"""

from __future__ import annotations

import base64
import hashlib
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import time
import timeit
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from rows_credentials import _CYCLE, CPU_SERIAL, DISK_ID, EXT_FIELDS, SALTS, WEIGHT, _memo_seal

from vyr.domain.crypto_layer import (
    digest_kernel,
    login_forge,
    master_vault,
    memo_seal,
    phrase_mill,
    site_seal,
    slot_cipher,
)

ROOT = pathlib.Path(__file__).resolve().parents[2]
KEY = hashlib.sha256(b"bench key").hexdigest()
WRONG_KEY = hashlib.sha256(b"another key").hexdigest()
# A weight without zero digits, so that every repetition of the login rules contributes.
LOGIN_WEIGHT = 1_735_689_912_345_678
SITE_SEAL = hashlib.sha256(b"environment").hexdigest()
MEMO_ARGUMENTS = dict(
    diff_1="v2",
    diff_3="reviewed",
    ext_fields=EXT_FIELDS,
    site_seal=SITE_SEAL,
    weight_param=WEIGHT,
    salts=SALTS,
)


@dataclass
class Target:
    label: str
    reference: str  # what the row is measured against
    layer_s: float  # the layer's figure (seconds per call, or a GIL hold in seconds)
    reference_s: float | None  # the reference's figure, when it is a time
    ratio: float
    goal: str  # ">= 6" or "<= 2"

    def met(self) -> bool:
        op, value = self.goal.split()
        return self.ratio >= float(value) if op == ">=" else self.ratio <= float(value)


# --- timing -----------------------------------------------------------------------------------


def per_call(stmt: str, namespace: dict[str, Any], budget_s: float) -> float:
    """CPU seconds of this thread per execution of `stmt`, compiled into timeit's loop (no lambda
    around it). Thread CPU time leaves out the time other processes hold the core, which on a
    shared machine is most of the noise of a wall clock."""
    timer = timeit.Timer(stmt, globals=namespace, timer=time.thread_time)
    count = 1
    while True:
        elapsed = timer.timeit(count)
        if elapsed >= budget_s or count >= 1 << 22:
            return elapsed / count
        count *= 2 if elapsed <= 0 else max(2, min(100, int(budget_s / elapsed) + 1))


def alternate(first: Callable[[], float], second: Callable[[], float], rounds: int):
    """Medians of `first` and `second`, measured in alternating rounds."""
    a, b = [], []
    for _ in range(rounds):
        a.append(first())
        b.append(second())
    return statistics.median(a), statistics.median(b)


def guarded_stmt(call: str) -> str:
    return f"try:\n    {call}\nexcept Exception:\n    pass"


# --- references outside the interpreter ---------------------------------------------------------


def openssl_speed_bytes_per_s() -> float | None:
    """AES-256-CBC encryption throughput from `openssl speed` at 16 KB blocks."""
    if shutil.which("openssl") is None:
        return None
    run = subprocess.run(
        ["openssl", "speed", "-evp", "aes-256-cbc", "-bytes", "16384", "-seconds", "1"],
        capture_output=True,
        text=True,
        check=False,
    )
    match = re.search(r"^aes-256-cbc\s+([\d.]+)k\s*$", run.stdout, re.MULTILINE | re.IGNORECASE)
    return float(match.group(1)) * 1000 if match else None


def core_bench() -> pathlib.Path | None:
    path = pathlib.Path(os.environ.get("VYR_CORE_BENCH", ROOT / "build" / "vyr_core_bench"))
    return path if path.exists() else None


def core_digest_s(sizes: list[int]) -> dict[int, float] | None:
    """Seconds of the core's bare SHA-256 + hex of a text of each byte size (one bench run)."""
    bench = core_bench()
    if bench is None:
        return None
    environment = dict(os.environ, VYR_BENCH_DIGEST_SIZES=",".join(map(str, sorted(set(sizes)))))
    run = subprocess.run(
        [
            str(bench),
            "--benchmark_filter=^BM_Sha256HexAt/",
            "--benchmark_format=json",
            "--benchmark_min_time=0.05",
        ],
        capture_output=True,
        text=True,
        env=environment,
        check=True,
    )
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    out = {}
    for entry in json.loads(run.stdout)["benchmarks"]:
        size = int(entry["name"].rsplit("/", 1)[1])
        out[size] = entry["cpu_time"] * scale[entry["time_unit"]]
    return out


# --- the rows -------------------------------------------------------------------------------------


def decryption_rows(rounds: int, budget: float) -> list[Target]:
    from rows_symmetric import _plain_decrypt

    ciphertext = slot_cipher.encrypt_with_slot_cipher("x" * 1_000_000, KEY)
    namespace = {"s": slot_cipher, "plain": _plain_decrypt, "c": ciphertext, "k": KEY}
    assert slot_cipher.decrypt_with_slot_cipher(ciphertext, KEY) == _plain_decrypt(ciphertext, KEY)
    layer, plain = alternate(
        lambda: per_call("s.decrypt_with_slot_cipher(c, k)", namespace, budget),
        lambda: per_call("plain(c, k)", namespace, budget),
        rounds,
    )
    return [
        Target(
            "decrypt_with_slot_cipher 1 MB",
            "cryptography + b64decode",
            layer,
            plain,
            plain / layer,
            ">= 6",
        )
    ]


def short_cipher_rows(rounds: int, budget: float) -> list[Target]:
    """A short text through the cipher, which now also overwrites its key schedule after each
    operation, against the same written with the `cryptography` package."""
    from rows_symmetric import _plain_decrypt, _plain_encrypt

    plaintext = "x" * 10
    ciphertext = slot_cipher.encrypt_with_slot_cipher(plaintext, KEY)
    namespace = {
        "s": slot_cipher,
        "encrypt": _plain_encrypt,
        "decrypt": _plain_decrypt,
        "p": plaintext,
        "c": ciphertext,
        "k": KEY,
    }
    assert _plain_encrypt(plaintext, KEY) == ciphertext
    out = []
    for label, layer_stmt, plain_stmt in (
        ("encrypt_with_slot_cipher 10 B", "s.encrypt_with_slot_cipher(p, k)", "encrypt(p, k)"),
        ("decrypt_with_slot_cipher 10 B", "s.decrypt_with_slot_cipher(c, k)", "decrypt(c, k)"),
    ):
        layer, plain = alternate(
            lambda stmt=layer_stmt: per_call(stmt, namespace, budget),
            lambda stmt=plain_stmt: per_call(stmt, namespace, budget),
            rounds,
        )
        out.append(Target(label, "cryptography + base64", layer, plain, plain / layer, ">= 20"))
    return out


def encryption_rows(rounds: int, budget: float) -> list[Target]:
    size = 1_000_000
    namespace = {"s": slot_cipher, "p": "x" * size, "k": KEY}
    layer_times, speeds = [], []
    for _ in range(rounds):
        speed = openssl_speed_bytes_per_s()
        if speed is None:
            return []
        speeds.append(speed)
        layer_times.append(per_call("s.encrypt_with_slot_cipher(p, k)", namespace, budget))
    layer = statistics.median(layer_times)
    speed = statistics.median(speeds)
    return [
        Target(
            "encrypt_with_slot_cipher 1 MB, throughput",
            "openssl speed -evp aes-256-cbc, 16 KB",
            layer,
            size / speed,
            (size / layer) / speed,
            ">= 0.85",
        )
    ]


def failure_rows(rounds: int, budget: float) -> list[Target]:
    ciphertext = slot_cipher.encrypt_with_slot_cipher("ten bytes!", KEY)
    bad_salts = SALTS | {"salt1": 13}
    namespace = {
        "s": slot_cipher,
        "lf": login_forge,
        "pm": phrase_mill,
        "ss": site_seal,
        "c": ciphertext,
        "k": KEY,
        "wk": WRONG_KEY,
        "salts": SALTS,
        "bad": bad_salts,
        "cpu": CPU_SERIAL,
        "disk": DISK_ID,
        "seal": SITE_SEAL,
        "w": WEIGHT,
        "b64decode": base64.b64decode,
    }
    cases = [
        (
            "decrypt_with_slot_cipher, wrong key",
            "s.decrypt_with_slot_cipher(c, k)",
            "s.decrypt_with_slot_cipher(c, wk)",
        ),
        # A text that is not canonical base64 is read by the interpreter's own decoder, whose
        # failure is part of the reference.
        (
            "decrypt_with_slot_cipher, bad base64",
            "s.decrypt_with_slot_cipher(c, k)\n    b64decode(c[:-3])",
            "s.decrypt_with_slot_cipher(c[:-3], k)",
            "the same call succeeding + b64decode failing",
        ),
        (
            "decrypt_with_slot_cipher, key not hex",
            "s.decrypt_with_slot_cipher(c, k)",
            "s.decrypt_with_slot_cipher(c, 'z' * 64)",
        ),
        (
            "generate_derived_credentials, salt out of range",
            "lf.generate_derived_credentials('phone', 'agent', seal, w, salts)",
            "lf.generate_derived_credentials('phone', 'agent', seal, w, bad)",
        ),
        (
            "generate_derived_credentials, empty argument",
            "lf.generate_derived_credentials('phone', 'agent', seal, w, salts)",
            "lf.generate_derived_credentials('', 'agent', seal, w, salts)",
        ),
        (
            "generate_vyr_user1_password, salt out of range",
            "pm.generate_vyr_user1_password(cpu, disk, salts)",
            "pm.generate_vyr_user1_password(cpu, disk, bad)",
        ),
        (
            "generate_site_seal, empty argument",
            "ss.generate_site_seal(cpu, disk, salts)",
            "ss.generate_site_seal(cpu, '', salts)",
        ),
        (
            "login_forge.aes_decrypt, wrong key",
            "lf.aes_decrypt(c, 'key text')",
            "lf.aes_decrypt(c, 'other key text')",
        ),
    ]
    # aes_decrypt's own ciphertext
    namespace["c2"] = login_forge.aes_encrypt("ten bytes!", "key text")
    cases[-1] = (cases[-1][0], "lf.aes_decrypt(c2, 'key text')", "lf.aes_decrypt(c2, 'other')")
    out = []
    for label, success, failure, *reference in cases:
        ok, failing = alternate(
            lambda s=success: per_call(guarded_stmt(s), namespace, budget),
            lambda f=failure: per_call(guarded_stmt(f), namespace, budget),
            rounds,
        )
        out.append(
            Target(
                f"failing {label}",
                reference[0] if reference else "the same call succeeding",
                failing,
                ok,
                failing / ok,
                "<= 2",
            )
        )
    return out


def _weight_digit(position: int) -> int:
    text = str(LOGIN_WEIGHT)
    return int(text[position - 1]) if len(text) >= position else 1


def derivation_rows(rounds: int, budget: float) -> list[Target]:
    d = _weight_digit
    s = SALTS
    # (label, call, the combined text the call hashes)
    cases = [
        (
            "generate_vyr_user1_password",
            "pm.generate_vyr_user1_password(cpu, disk, salts)",
            DISK_ID * s["salt1"] + CPU_SERIAL * s["salt2"],
        ),
        (
            "generate_site_seal",
            "ss.generate_site_seal(cpu, disk, salts)",
            DISK_ID * s["salt4"] + CPU_SERIAL * s["salt2"],
        ),
        (
            "generate_derived_credentials",
            "lf.generate_derived_credentials('phone', 'agent', seal, w, salts)",
            "phone" * d(9) + SITE_SEAL * d(s["salt2"]) + "agent" * d(s["salt1"]) + "phone",
        ),
        (
            "generate_query_credentials",
            "lf.generate_query_credentials('phone', 'agent', disk, w, salts)",
            "phone" * d(9) + DISK_ID * d(7) + "agent" * d(7) + "phone",
        ),
        (
            "generate_migration_credentials",
            "lf.generate_migration_credentials('migrate key', salts)",
            "migrate key",
        ),
        (
            "generate_memo_seal 2 diffs, 4 ext fields",
            "ms.generate_memo_seal('rule', 'agent-7', **memo)",
            None,
        ),
    ]
    namespace = {
        "pm": phrase_mill,
        "ss": site_seal,
        "lf": login_forge,
        "ms": memo_seal,
        "cpu": CPU_SERIAL,
        "disk": DISK_ID,
        "salts": SALTS,
        "seal": SITE_SEAL,
        "w": LOGIN_WEIGHT,
        "memo": MEMO_ARGUMENTS,
    }
    # The memo seal's combined text: its digest is the call's result.
    combined_memo = _memo_combined()
    assert memo_seal.generate_memo_seal("rule", "agent-7", **MEMO_ARGUMENTS) == _memo_seal(
        "rule", "agent-7", **MEMO_ARGUMENTS
    )
    cases[-1] = (cases[-1][0], cases[-1][1], combined_memo)
    sizes = [len(text.encode("utf-8")) for _, _, text in cases]
    if core_bench() is None:
        return []
    layer_rounds: dict[str, list[float]] = {label: [] for label, _, _ in cases}
    core_rounds: dict[int, list[float]] = {size: [] for size in sizes}
    for _ in range(rounds):
        for label, call, _ in cases:
            layer_rounds[label].append(per_call(call, namespace, budget))
        for size, seconds in (core_digest_s(sizes) or {}).items():
            core_rounds[size].append(seconds)
    out = []
    for (label, _, _text), size in zip(cases, sizes, strict=True):
        layer = statistics.median(layer_rounds[label])
        core = statistics.median(core_rounds[size])
        out.append(
            Target(
                f"{label} ({size} B hashed)",
                "core SHA-256 + hex of the combined text",
                layer,
                core,
                layer / core,
                "<= 2",
            )
        )
    return out


def _memo_combined() -> str:
    s = SALTS
    weight_str = str(WEIGHT)
    repeat_9 = int(weight_str[8]) or 1
    parts = ["rule" * repeat_9, SITE_SEAL * s["salt2"], "agent-7"]
    for value, key in (("v2", "salt3"), (None, "salt4"), ("reviewed", "salt5")):
        parts.append(value * s[key] if value else "")
    for position, (_name, value) in enumerate(sorted(EXT_FIELDS.items())):
        if value:
            parts.append(value * s[f"salt{_CYCLE[position % 10]}"])
    combined = "".join(parts)
    assert hashlib.sha256(combined.encode()).hexdigest() == memo_seal.generate_memo_seal(
        "rule", "agent-7", **MEMO_ARGUMENTS
    )
    return combined


def wrapper_rows(rounds: int, budget: float) -> list[Target]:
    root_key = "personal_1735689012345678"
    aes_key_2 = master_vault.get_aes_key_2("personal", "1735689012345678")
    aes_key_3 = master_vault._get_aes_key_3(aes_key_2)
    record = master_vault.encrypt_root_key_data(root_key, "mk", SITE_SEAL)
    weight_record = master_vault.encrypt_weight_param("5", aes_key_2)
    namespace: dict[str, Any] = {
        "lf": login_forge,
        "mv": master_vault,
        "h": digest_kernel.sha256_hash,
        "enc": slot_cipher.encrypt_with_slot_cipher,
        "dec": slot_cipher.decrypt_with_slot_cipher,
        "p": "x" * 10,
        "kt": "key text",
        "kh": digest_kernel.sha256_hash("key text"),
        "c": login_forge.aes_encrypt("x" * 10, "key text"),
        "rk": root_key,
        "seal": SITE_SEAL,
        "a2": aes_key_2,
        "a3": aes_key_3,
        "k3": digest_kernel.sha256_hash(aes_key_3),
        "record": record,
        "wrecord": weight_record,
        "mkh": digest_kernel.sha256_hash("mk"),
    }
    namespace["combined"] = root_key + "|" + namespace["mkh"] + "|" + SITE_SEAL
    namespace["expanded"] = master_vault.expand_weight_param("5")
    # (label, the call, its parts: every digest and the cipher call it makes)
    cases = [
        ("login_forge.aes_encrypt 10 B", "lf.aes_encrypt(p, kt)", ["h(kt)", "enc(p, kh)"]),
        ("login_forge.aes_decrypt 10 B", "lf.aes_decrypt(c, kt)", ["h(kt)", "dec(c, kh)"]),
        (
            "master_vault.encrypt_root_key_data",
            "mv.encrypt_root_key_data(rk, 'mk', seal)",
            ["h('mk')", "h('personal1735689012345678')", "h(a3)", "enc(combined, k3)"],
        ),
        (
            "master_vault.decrypt_root_key_data",
            "mv.decrypt_root_key_data(record, a2)",
            ["h(a3)", "dec(record, k3)"],
        ),
        (
            "master_vault.encrypt_weight_param",
            "mv.encrypt_weight_param('5', a2)",
            ["h(a3)", "enc(expanded, k3)"],
        ),
        (
            "master_vault.decrypt_weight_param",
            "mv.decrypt_weight_param(wrecord, a2)",
            ["h(a3)", "dec(wrecord, k3)"],
        ),
    ]
    out = []
    for label, call, parts in cases:
        layer, parts_s = alternate(
            lambda c=call: per_call(c, namespace, budget),
            lambda ps=parts: sum(per_call(part, namespace, budget) for part in ps),
            rounds,
        )
        out.append(
            Target(
                label,
                "its digest and cipher calls made directly",
                layer,
                parts_s,
                layer / parts_s,
                "<= 1.2",
            )
        )
    return out


def cjk_digest_rows(rounds: int, budget: float) -> list[Target]:
    text = "中" * 1000
    namespace = {"dk": digest_kernel, "hashlib": hashlib, "t": text}
    layer, plain = alternate(
        lambda: per_call("dk.sha256_hash(t)", namespace, budget),
        lambda: per_call(
            "hashlib.sha256(t.encode('utf-8', 'surrogatepass')).hexdigest()", namespace, budget
        ),
        rounds,
    )
    return [
        Target(
            "sha256_hash 1,000 CJK characters",
            "plain Python",
            layer,
            plain,
            plain / layer,
            ">= 1.5",
        )
    ]


def longest_gil_hold(call: Callable[[], Any], calls: int) -> float:
    """Median over `calls` calls of the longest stretch another thread waited for the GIL (its
    largest gap less the time it waited for a core; see gil_hold.py)."""
    from gil_hold import longest_gaps

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        call()
        return statistics.median(longest_gaps(call)[1] for _ in range(calls))
    finally:
        sys.setswitchinterval(interval)


def gil_rows(rounds: int) -> list[Target]:
    size = 4 * 1024 * 1024
    ascii_text = "x" * size
    cjk_text = "中" * (size // 3)
    ciphertext = slot_cipher.encrypt_with_slot_cipher(ascii_text, KEY)
    cjk_ciphertext = slot_cipher.encrypt_with_slot_cipher(cjk_text, KEY)
    cases = [
        ("sha256_hash 4 MiB ASCII", lambda: digest_kernel.sha256_hash(ascii_text)),
        ("sha256_hash 4 MiB CJK", lambda: digest_kernel.sha256_hash(cjk_text)),
        (
            "encrypt_with_slot_cipher 4 MiB ASCII",
            lambda: slot_cipher.encrypt_with_slot_cipher(ascii_text, KEY),
        ),
        (
            "encrypt_with_slot_cipher 4 MiB CJK",
            lambda: slot_cipher.encrypt_with_slot_cipher(cjk_text, KEY),
        ),
        (
            "decrypt_with_slot_cipher 4 MiB ASCII",
            lambda: slot_cipher.decrypt_with_slot_cipher(ciphertext, KEY),
        ),
        (
            "decrypt_with_slot_cipher 4 MiB CJK",
            lambda: slot_cipher.decrypt_with_slot_cipher(cjk_ciphertext, KEY),
        ),
    ]
    out = []
    for label, call in cases:
        hold = longest_gil_hold(call, max(5, rounds))
        out.append(
            Target(
                f"GIL held, {label}",
                "another thread's longest wait",
                hold,
                None,
                hold * 1e3,
                "<= 1",
            )
        )
    return out


def plain_python_rows(rows: list[Any], rounds: int, budget: float) -> list[Target]:
    """Rows of the module table whose target is to be no slower than plain Python."""
    wanted = (
        "ThoughtLocker.encrypt 30 ext fields",
        "get_host_imprint linux uuid found (stand-in machine)",
        "get_host_imprint linux fallbacks (stand-in machine)",
    )
    out = []
    for row in rows:
        if row.label not in wanted:
            continue
        layer, plain = alternate(
            lambda r=row: _lambda_per_call(r.layer, budget),
            lambda r=row: _lambda_per_call(r.plain, budget),
            rounds,
        )
        out.append(
            Target(row.label, "plain Python rendering", layer, plain, plain / layer, ">= 1.0")
        )
    return out


def _lambda_per_call(function: Callable[[], Any], budget: float) -> float:
    return per_call("f()", {"f": function}, budget)


# --- the table ----------------------------------------------------------------------------------


def _format(seconds: float | None) -> str:
    if seconds is None:
        return "-"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.2f} {unit}"
    return f"{seconds / 1e-9:.0f} ns"


GROUPS = (
    "decrypt",
    "short",
    "encrypt",
    "failures",
    "derivations",
    "wrappers",
    "cjk",
    "gil",
    "plain",
)


def run(rows: list[Any], quick: bool, groups: tuple[str, ...] = GROUPS) -> int:
    rounds, budget = (3, 0.02) if quick else (7, 0.1)
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")
    print(f"\ntargets (medians of {rounds} alternating rounds; load average {load:.2f})")
    print(f"{'row':54} {'layer':>10} {'reference':>10} {'ratio':>8} {'target':>7}  met  reference")
    measure: dict[str, Callable[[], list[Target]]] = {
        "decrypt": lambda: decryption_rows(rounds, budget),
        "short": lambda: short_cipher_rows(rounds, budget),
        "encrypt": lambda: encryption_rows(rounds, budget),
        "failures": lambda: failure_rows(rounds, budget),
        "derivations": lambda: derivation_rows(rounds, budget),
        "wrappers": lambda: wrapper_rows(rounds, budget),
        "cjk": lambda: cjk_digest_rows(rounds, budget),
        "gil": lambda: gil_rows(rounds),
        "plain": lambda: plain_python_rows(rows, rounds, budget),
    }
    unmet = 0
    for group in groups:
        for target in measure[group]():
            ratio = f"{target.ratio:.2f}" + (" ms" if target.goal == "<= 1" else "x")
            unmet += not target.met()
            print(
                f"{target.label:54} {_format(target.layer_s):>10} "
                f"{_format(target.reference_s):>10} {ratio:>8} {target.goal:>7}  "
                f"{'yes' if target.met() else 'NO ':3}  {target.reference}",
                flush=True,
            )
    print(f"{unmet} row(s) not met" if unmet else "every row met")
    return unmet
