"""Without the application's own modules on the path, the modules that need them fail to load
with the interpreter's own ImportError, which gains a note saying what the application supplies
and where the stand-ins are.

Each case runs a fresh interpreter whose path holds a copy of the compiled modules and, at most,
some of the stand-ins from app/: what a user who installed the wheel alone would see.
"""

import importlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

from support import MODULES, PACKAGE

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The modules whose first import of the application's is utils (thought_lock imports its four
# collaborators first).
NEEDS_UTILS = {
    "master_split",
    "tally_mint",
    "grain_pick",
    "login_forge",
    "memo_seal",
    "master_vault",
}


def load_all(tmp_path, stand_ins):
    """Imports every module in a fresh interpreter whose path holds the compiled modules and the
    stand-ins given ({path: source}) and nothing else of the application; returns, per module,
    None or [type, message, notes] of its ImportError, and the same for a plain import of two
    application modules."""
    modules = pathlib.Path(importlib.import_module(f"{PACKAGE}.digest_kernel").__file__).parent
    tree = tmp_path / "tree"
    package = tree / PACKAGE.replace(".", "/")
    package.mkdir(parents=True)
    if (modules / "utils.py").exists():
        # The development tree keeps the stand-ins beside the modules: copy the modules alone
        # (they link the system's libcrypto, so they load from anywhere).
        for name in MODULES:
            shutil.copy(importlib.import_module(f"{PACKAGE}.{name}").__file__, package)
        path = [tree]
    else:
        # An installed wheel: its modules stay where they are, beside the libcrypto they carry;
        # the namespace package joins them with the stand-ins' directory.
        path = [tree, modules.parents[2]]
    for stand_in, source in stand_ins.items():
        (tree / stand_in).write_text(source, encoding="utf-8")
    script = textwrap.dedent(
        f"""
        import importlib, json, sys
        sys.path[:0] = {[str(entry) for entry in path]!r}

        def outcome(name):
            try:
                importlib.import_module(name)
            except ImportError as error:
                return [type(error).__name__, str(error), getattr(error, "__notes__", [])]

        print(json.dumps({{
            "modules": {{name: outcome("{PACKAGE}." + name) for name in {MODULES!r}}},
            "utils": outcome("{PACKAGE}.utils"),
            "core": outcome("vyr.core.crypto.hash_crypto"),
        }}))
        """
    )
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run(
        [sys.executable, "-c", script],
        cwd=tmp_path,
        env=environment,
        capture_output=True,
        text=True,
        check=True,
    )
    return json.loads(result.stdout)


UTILS = "vyr/domain/crypto_layer/utils.py"


def test_without_utils_the_modules_that_need_it_say_the_application_supplies_it(tmp_path):
    seen = load_all(tmp_path, stand_ins={})
    for name, failure in seen["modules"].items():
        if name == "thought_lock":
            assert failure[2][0].startswith("vyr.core.crypto.hash_crypto.HashCrypto is supplied")
            continue
        if name not in NEEDS_UTILS:
            assert failure is None, name
            continue
        # The interpreter's own error, unchanged, with one note.
        assert failure[:2] == seen["utils"][:2], name
        (note,) = failure[2]
        assert note.startswith(f"{PACKAGE}.utils.safe_int is supplied by the application"), name
        assert "app/" in note and "PYTHONPATH=app" in note


def test_without_the_core_collaborators_thought_lock_names_them(tmp_path):
    utils = (ROOT / "app" / UTILS).read_text(encoding="utf-8")
    seen = load_all(tmp_path, stand_ins={UTILS: utils})
    assert [name for name, failure in seen["modules"].items() if failure] == ["thought_lock"]
    kind, message, notes = seen["modules"]["thought_lock"]
    assert [kind, message] == seen["core"][:2]
    assert notes == [
        "vyr.core.crypto.hash_crypto.HashCrypto is supplied by the application that uses the "
        "crypto layer, not by the layer's package: put the application's source root on "
        "sys.path. To try the layer without the application, use the stand-ins in app/ of the "
        "layer's source tree (PYTHONPATH=app; app/README.md describes them)."
    ]


def test_a_utils_without_safe_int_gets_the_note_too(tmp_path):
    seen = load_all(tmp_path, stand_ins={UTILS: "def other(text):\n    return int(text)\n"})
    assert seen["utils"] is None
    for name in NEEDS_UTILS:
        kind, message, notes = seen["modules"][name]
        assert kind == "ImportError" and "safe_int" in message, name
        assert len(notes) == 1 and notes[0].startswith(f"{PACKAGE}.utils.safe_int is supplied")
