"""Calls whose callbacks replace the module they run in by a fresh import, then collect.

A callback of the call (a replaced late-bound name, an overridden attribute lookup or assignment,
a dict key's __eq__) imports the module anew, moves the call's instance to the fresh module's
class (or a subclass to the fresh base) and runs the garbage collector. The call must keep the
module it started in alive until it returns, and give what it gives without the swap; once it has
returned, that module is collected.

Run as a script, in a fresh interpreter (a crash then takes only that interpreter down), with the
groups to run as arguments (all when none); prints "ok <group> <case>" for each case that passed
and exits non-zero at the first that did not.
"""

from __future__ import annotations

import gc
import importlib
import json
import sys
import weakref

PACKAGE = "vyr.domain.crypto_layer"

KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
WEIGHT = 1765432109876543
PERSONAL_KEY = "个人密钥personal"
CPU = "BFEBFBFF000906EA"
DISK = "S4EWNX0R123456"
SALTS = {f"salt{number}": number % 9 + 1 for number in range(1, 11)}
SEAL = "0123456789abcdef" * 8
FIELDS = ("认知", "owner", "text", "a" * 64, "b" * 64, "c" * 64)
TRIPLE = ("CPU-1", "DISK-2", "BOARD-3")


def reimport(short_name):
    """The module imported anew, as after `del sys.modules[name]`; the package then names it."""
    name = f"{PACKAGE}.{short_name}"
    sys.modules.pop(name, None)
    package = importlib.import_module(PACKAGE)
    vars(package).pop(short_name, None)
    module = importlib.import_module(name)
    if short_name == "digest_kernel":
        # The package re-exports the function, as its `from .digest_kernel import` does.
        package.sha256_hash = module.sha256_hash
    return module


def outcome(call):
    """The result, or the failure's class name and text (a fresh import has classes of its own)."""
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - the failure is the outcome compared
        return type(error).__qualname__, str(error)


class Swap:
    """The swap of one case, made by the first callback that runs (None: a run without swap)."""

    def __init__(self, short_name):
        self.short_name = short_name
        self.started = None  # weak reference to the module the call starts in
        self.fresh = None
        self.alive_in_call = None

    def start(self):
        module = reimport(self.short_name)
        self.started = weakref.ref(module)
        return module

    def __call__(self, move=None):
        if self.fresh is None:
            self.fresh = reimport(self.short_name)
            if move is not None:
                move(self.fresh)
            gc.collect()
            self.alive_in_call = self.started() is not None
        return self.fresh


def swap_now(swap, move=None):
    if swap is not None:
        swap(move)


# ------------------------------------------------------------------------------------------------
# Late-binding functions: the name the function looks up at call time is replaced by a stand-in
# that swaps at its first use, then acts as the object `target(fresh module)`.


class Late:
    def __init__(self, swap, target):
        self._swap = swap
        self._target = target

    def _object(self):
        return self._target(self._swap())

    def __call__(self, *args, **kwargs):
        return self._object()(*args, **kwargs)

    def __getattr__(self, name):
        return getattr(self._object(), name)


class FunctionCase:
    def __init__(self, function, args, name, namespace=None, stand_ins=None, view=None):
        self.function = function  # the module's function called
        self.args = args  # its arguments, or a callable that makes them
        self.name = name  # the late-bound name replaced
        self.namespace = namespace  # the module holding that name, when not the module itself
        self.stand_ins = stand_ins or {}  # names of the module given a fixed value in both runs
        self.view = view or (lambda value: value)

    def label(self):
        return f"{self.function} ({self.name})"

    def call(self, module, swap):
        args = self.args() if callable(self.args) else self.args
        for name, value in self.stand_ins.items():
            setattr(module, name, value)
        function = getattr(module, self.function)
        saved = None
        if self.namespace is not None:
            namespace = importlib.import_module(self.namespace)
            saved = getattr(namespace, self.name)
            if swap is not None:
                setattr(namespace, self.name, Late(swap, lambda fresh: saved))
        elif swap is not None:
            name, stand_in = self.name, self.stand_ins.get(self.name)
            target = (lambda fresh: stand_in) if stand_in else (lambda fresh: getattr(fresh, name))
            setattr(module, self.name, Late(swap, target))
        del module
        try:
            return outcome(lambda: self.view(function(*args)))
        finally:
            if saved is not None:
                setattr(namespace, self.name, saved)


def made(short_name, function, *args):
    """Arguments made by another function of the layer, looked up when the case runs."""
    return lambda: getattr(importlib.import_module(f"{PACKAGE}.{short_name}"), function)(*args)


def root_record():
    return made("master_vault", "encrypt_root_key_data", f"{PERSONAL_KEY}_{WEIGHT}", "m", "h")()


def aes_key_2():
    return made("master_vault", "get_aes_key_2", PERSONAL_KEY, str(WEIGHT))()


def ciphertext():
    return made("slot_cipher", "encrypt_with_slot_cipher", "信息 info", KEY)()


def triple():
    return TRIPLE


def weight_is_valid(value):
    return importlib.import_module(f"{PACKAGE}.tally_mint").validate_weight_parameter(value)


F = FunctionCase
FUNCTIONS = {
    "digest_kernel": [F("verify_sha256_hash", ("x", "0" * 64), "sha256_hash")],
    "grain_pick": [
        F("extract_grain_picks", (PERSONAL_KEY, WEIGHT), "safe_int"),
        F("extract_single_salt", (PERSONAL_KEY, WEIGHT, 5), "extract_grain_picks"),
        F("extract_single_salt", (PERSONAL_KEY, WEIGHT, 5), "get_salt"),
    ],
    "host_imprint": [
        F("get_cpu_serial", (), "platform"),
        F("get_disk_id", (), "subprocess"),
        F("get_hardware_info", (), "get_cpu_serial"),
        F("get_host_imprint", (), "get_hardware_info", stand_ins={"get_hardware_info": triple}),
        F("get_host_imprint", (), "sha256_hash", stand_ins={"get_hardware_info": triple}),
        F("check_hardware_change", ("0" * 64,), "get_host_imprint",
          stand_ins={"get_host_imprint": lambda: "f" * 64}),
        F("get_hardware_collection_status", (), "get_motherboard_serial"),
    ],
    "login_forge": [
        F("generate_derived_credentials", ("t", "a", SEAL, WEIGHT, SALTS), "sha256_hash"),
        F("generate_derived_credentials", ("t", "a", SEAL, WEIGHT, SALTS), "safe_int"),
        F("generate_query_credentials", ("t", "a", DISK, WEIGHT, SALTS), "sha256_hash"),
        F("verify_derived_credentials", ("a", "p", "t", "a", DISK, WEIGHT, SALTS),
          "generate_derived_credentials"),
        F("generate_migration_credentials", ("迁移", SALTS), "sha256_hash"),
        F("aes_encrypt", ("明文", KEY), "sha256_hash", namespace=f"{PACKAGE}.digest_kernel"),
        F("aes_encrypt", ("明文", KEY), "encrypt_with_slot_cipher",
          namespace=f"{PACKAGE}.slot_cipher"),
        F("aes_decrypt", lambda: (ciphertext(), KEY), "decrypt_with_slot_cipher",
          namespace=f"{PACKAGE}.slot_cipher"),
    ],
    "master_split": [
        F("parse_root_key", (f"{PERSONAL_KEY}_{WEIGHT}",), "safe_int"),
        F("get_personal_key", (f"{PERSONAL_KEY}_{WEIGHT}",), "parse_root_key"),
        F("get_weight_param", (f"{PERSONAL_KEY}_{WEIGHT}",), "parse_root_key"),
    ],
    "master_vault": [
        F("get_aes_key_1", (), "get_hardware_info", namespace=f"{PACKAGE}.host_imprint",
          view=len),
        F("get_aes_key_2", (PERSONAL_KEY, str(WEIGHT)), "sha256_hash"),
        F("hash_migrate_key", ("迁移密钥",), "sha256_hash"),
        F("encrypt_root_key_data", (f"pk_{WEIGHT}", "m", "h"), "aes_encrypt", view=len),
        F("decrypt_root_key_data", lambda: (root_record(), aes_key_2()), "aes_decrypt"),
        F("decrypt_root_key_data", lambda: (root_record(), aes_key_2()), "_get_aes_key_3"),
        F("expand_weight_param", (str(WEIGHT),), "safe_int"),
        F("encrypt_weight_param", lambda: (str(WEIGHT), aes_key_2()), "expand_weight_param",
          view=len),
        F("decrypt_weight_param",
          lambda: (made("master_vault", "encrypt_weight_param", str(WEIGHT), aes_key_2())(),
                   aes_key_2()), "aes_decrypt"),
    ],
    "memo_seal": [
        F("generate_memo_seal", ("t", "o", "d1", None, "d3", {"a": "1"}, SEAL, WEIGHT, SALTS),
          "safe_int"),
        F("generate_memo_seal", ("t", "o", "d1", None, "d3", {"a": "1"}, SEAL, WEIGHT, SALTS),
          "sha256_hash", namespace=PACKAGE),
    ],
    "phrase_mill": [
        F("generate_vyr_user1_password", (CPU, DISK, SALTS), "sha256_hash"),
        F("generate_vyr_user1_password_with_fallback", ("CPU_FAIL", "", {"salt1": -3}),
          "sha256_hash"),
        F("verify_vyr_user1_password", ("x", CPU, DISK, SALTS), "generate_vyr_user1_password"),
    ],
    "site_seal": [
        F("generate_site_seal", (CPU, DISK, SALTS), "sha256_hash"),
        F("generate_site_seal_with_fallback", ("", "X_FAIL", {}), "sha256_hash"),
        F("verify_site_seal", ("0" * 64, CPU, DISK, SALTS), "generate_site_seal"),
    ],
    "slot_cipher": [
        F("encrypt_info", ("info",), "generate_info_hash_cipher"),
        F("encrypt_info", ("info",), "encrypt_with_slot_cipher"),
        F("decrypt_info", lambda: (ciphertext(), KEY), "decrypt_with_slot_cipher"),
        F("encrypt_with_aes_key_4", ("x",), "generate_aes_key_4", view=len),
        F("encrypt_with_aes_key_4", ("x", KEY), "encrypt_with_slot_cipher"),
        F("decrypt_with_aes_key_4", lambda: (ciphertext(), KEY), "decrypt_with_slot_cipher"),
        F("generate_aes_key_4", (), "token_hex", namespace="secrets", view=len),
    ],
    "tally_mint": [
        F("generate_weight_parameter", (), "time", view=weight_is_valid),
        F("generate_weight_parameter", (), "random", view=weight_is_valid),
        F("generate_weight_parameter_with_timestamp", (1765432109876,), "safe_int",
          view=weight_is_valid),
        F("parse_weight_parameter", (WEIGHT,), "safe_int"),
        F("get_weight_digit", (WEIGHT, 4), "safe_int"),
        F("get_weight_digit_from_end", (WEIGHT, 2), "safe_int"),
    ],
}  # fmt: skip


# ------------------------------------------------------------------------------------------------
# Class methods: the instance belongs to a throwaway subclass whose attribute lookup (or
# assignment) of `trigger` swaps: the instance then moves to the fresh module's class, or (for a
# construction or a class method, where the caller holds the subclass) the subclass to its base.


def subclass(base, swap, get=None, set_=None, move="instance"):
    """A subclass of `base` that swaps at the first lookup of `get` or assignment of `set_`.

    Its methods refer to `base` by name only: the frame of a running callback must not hold the
    class it moves away from.
    """
    class_name = base.__name__

    def moving(obj):
        def to_fresh(fresh):
            if move == "instance":
                obj.__class__ = getattr(fresh, class_name)
            else:
                type(obj).__bases__ = (getattr(fresh, class_name),)

        return to_fresh

    namespace = {}
    if get is not None:

        def __getattribute__(self, name):
            if name == get:
                swap_now(swap, moving(self))
            return object.__getattribute__(self, name)

        namespace["__getattribute__"] = __getattribute__
    if set_ is not None:

        def __setattr__(self, name, value):
            if name == set_:
                swap_now(swap, moving(self))
            object.__setattr__(self, name, value)

        namespace["__setattr__"] = __setattr__
    return type(f"Moving{class_name}", (base,), namespace)


def make(module, swap, class_name, args=(), **moving):
    return subclass(getattr(module, class_name), swap, **moving)(*args)


def record(module, swap, **moving):
    return make(module, swap, "RecordCapsule", FIELDS, **moving)


def locker(module, swap, **moving):
    return make(module, swap, "ThoughtLocker", (dict(SALTS),), **moving)


class Key(str):
    """A dict key equal to the str it spells, whose comparison swaps."""

    swap = None
    move = None

    def __eq__(self, other):
        swap_now(Key.swap, Key.move)
        return str.__eq__(self, other)

    __hash__ = str.__hash__


def rule():
    from vyr.models.cognition_model import CognitionRule

    return CognitionRule(rule_id="r", rule_type="fact", info_type="note", info_owner="alice",
                         content="内容", diff1="d1", ext_fields={1: "e1"})  # fmt: skip


def unit_view(unit):
    return unit.extract_account, unit.extract_password, unit.hardware_hash


# Each case: a method taken from an instance (or class) made from the module, and how to call it;
# the module itself is dropped before the call.
def record_init(module, swap):
    base = module.RecordCapsule
    instance = base.__new__(subclass(base, swap, set_="info_owner"))
    return instance.__init__, FIELDS


def record_construction(module, swap):
    cls = subclass(module.RecordCapsule, swap, set_="info_owner", move="bases")
    return lambda *args: cls(*args).to_dict(), FIELDS


def record_method(name, trigger):
    def case(module, swap):
        return getattr(record(module, swap, get=trigger), name), ()

    return case


class Text(str):
    """A field value whose str() swaps: the instance itself is then of the record class proper,
    whose slots the interpreter calls directly."""

    def __str__(self):
        swap_now(self.swap, self.move)
        return str.__str__(self)


def record_builtin(function):
    def case(module, swap):
        info_type = Text(FIELDS[0])
        instance = module.RecordCapsule(*FIELDS)
        instance.info_type = info_type
        class_name = "RecordCapsule"
        info_type.swap = swap
        info_type.move = lambda fresh: setattr(instance, "__class__", getattr(fresh, class_name))
        return lambda: function(instance), ()

    return case


def from_dict(module, swap):
    cls = subclass(module.RecordCapsule, swap, move="bases")
    Key.swap, Key.move = swap, (lambda fresh: setattr(cls, "__bases__", (fresh.RecordCapsule,)))
    data = {Key("info_type"): "t", "info_owner": "o"}
    return (lambda data: cls.from_dict(data).to_dict()), (data,)


def from_json(module, swap):
    cls = subclass(module.RecordCapsule, swap, move="bases")
    loads = json.loads

    def swapping_loads(text):
        swap_now(swap, lambda fresh: setattr(cls, "__bases__", (fresh.RecordCapsule,)))
        return loads(text)

    def call(text):
        json.loads = swapping_loads
        try:
            return cls.from_json(text).to_dict()
        finally:
            json.loads = loads

    return call, ('{"info_type": "t", "key_version": 2}',)


def builder_init(module, swap):
    base = module.RecordCapsuleBuilder
    instance = base.__new__(subclass(base, swap, set_="data"))
    return lambda: (instance.__init__(), dict(instance.data)), ()


def builder_construction(module, swap):
    cls = subclass(module.RecordCapsuleBuilder, swap, set_="data", move="bases")
    return lambda: cls().data, ()


def builder_with(module, swap):
    method = make(module, swap, "RecordCapsuleBuilder", get="data").with_info_owner
    return lambda owner: dict(method(owner).data), ("o",)


def builder_build(module, swap):
    built = make(module, swap, "RecordCapsuleBuilder", get="data").build
    return lambda: built().to_dict(), ()


def locker_construction(module, swap):
    cls = subclass(module.ThoughtLocker, swap, set_="hash_crypto", move="bases")
    return lambda salts: type(cls(salts).user_weight).__name__, (dict(SALTS),)


def locker_method(name, trigger, args=(), view=lambda value: value):
    def case(module, swap):
        method = getattr(locker(module, swap, get=trigger), name)
        return lambda *args: view(method(*args)), args

    return case


def locker_verify(module, swap):
    # The unit is made beforehand by another locker, so that verify's own lookup swaps.
    unit = locker(module, None).encrypt(rule(), "agent")
    return locker(module, swap, get="_collect_host_imprint").verify, (unit, rule())


CLASSES = {
    "RecordCapsule": ("record_capsule", [
        ("__init__", record_init),
        ("construction", record_construction),
        ("to_dict", record_method("to_dict", "info_owner")),
        ("get_ciphertext_parts", record_method("get_ciphertext_parts", "extract_password")),
        ("get_plaintext_parts", record_method("get_plaintext_parts", "info_owner")),
        ("validate", record_method("validate", "info_owner")),
        ("to_json", record_method("to_json", "to_dict")),
        ("__str__", record_method("__str__", "info_type")),
        ("str()", record_builtin(str)),
        ("__repr__", record_method("__repr__", "__str__")),
        ("repr()", record_builtin(repr)),
        ("from_dict", from_dict),
        ("from_json", from_json),
    ]),
    "RecordCapsuleBuilder": ("record_capsule", [
        ("__init__", builder_init),
        ("construction", builder_construction),
        ("with_info_owner", builder_with),
        ("build", builder_build),
    ]),
    "ThoughtLocker": ("thought_lock", [
        ("construction", locker_construction),
        ("encrypt", locker_method("encrypt", "_collect_host_imprint", (rule(), "agent"),
                                  view=unit_view)),
        ("verify", locker_verify),
        ("_get_weight_params", locker_method("_get_weight_params", "_weight_params")),
        ("_calculate_hardware_hash", locker_method("_calculate_hardware_hash", "hash_crypto",
                                                   ("imprint",))),
        ("_derive_credentials", locker_method("_derive_credentials", "hash_crypto",
                                              (rule(), "imprint", {"salts": dict(SALTS)}))),
    ]),
}  # fmt: skip


# ------------------------------------------------------------------------------------------------


def run(short_name, label, call):
    """`call(module, swap)` once without a swap, then with one; checks the swap's outcome."""
    expected = call(reimport(short_name), None)
    swap = Swap(short_name)
    got = call(swap.start(), swap)
    assert swap.fresh is not None, f"{label}: no callback ran"
    assert swap.alive_in_call, f"{label}: the module was collected during the call"
    assert got == expected, f"{label}: {got!r} != {expected!r}"
    del got, swap.fresh
    gc.collect()
    assert swap.started() is None, f"{label}: the module was not collected after the call"


def run_function_case(short_name, case):
    run(short_name, case.label(), case.call)


def run_class_case(short_name, make_call):
    def call(module, swap):
        method, args = make_call(module, swap)
        del module
        return outcome(lambda: method(*args))

    return call


def main(groups):
    for group in groups:
        group, _, only = group.partition(":")
        if group in FUNCTIONS:
            for case in FUNCTIONS[group]:
                if only in ("", case.function):
                    run_function_case(group, case)
                    print("ok", group, case.label(), flush=True)
        else:
            short_name, cases = CLASSES[group]
            for name, make_call in cases:
                if only in ("", name):
                    run(short_name, f"{group}.{name}", run_class_case(short_name, make_call))
                    print("ok", group, name, flush=True)


if __name__ == "__main__":
    # Groups are module or class names; "<group>:<function or method>" runs that one alone.
    main(sys.argv[1:] or [*FUNCTIONS, *CLASSES])
