"""The wheel carries the thirteen modules and their stubs, and nothing of the application.

The wheel under test is built here, unless VYR_WHEEL names one: scripts/wheel.sh passes the
repaired wheel it made, so that these checks apply to what users install. Building one needs the
source tree and the build backend, installing it needs pip: where the suite runs without them
(the tests copied beside an installed wheel, an environment holding only the test tools), these
tests are skipped with the reason, unless VYR_WHEEL names a wheel.
"""

import importlib.machinery
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import venv
import zipfile

import pytest
from support import MODULES

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = "vyr/domain/crypto_layer/"


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    given = os.environ.get("VYR_WHEEL")
    if given:
        return pathlib.Path(given)
    if not (ROOT / "CMakeLists.txt").is_file():
        pytest.skip(f"no source tree at {ROOT} to build a wheel from (VYR_WHEEL names a wheel)")
    for module, what in (("pip", "pip"), ("scikit_build_core", "the build backend")):
        if importlib.util.find_spec(module) is None:
            pytest.skip(f"{what} ({module}) is not installed, so no wheel can be built here")
    out = tmp_path_factory.mktemp("wheel")
    command = [sys.executable, "-m", "pip", "wheel", str(ROOT), "--no-build-isolation"]
    subprocess.run([*command, "--no-deps", "-q", "-w", str(out)], check=True, timeout=1200)
    (path,) = out.glob("*.whl")
    return path


@pytest.fixture(scope="module")
def installed_python(wheel, tmp_path_factory):
    """The interpreter of a fresh virtual environment holding the wheel and nothing else."""
    if importlib.util.find_spec("pip") is None:
        pytest.skip("pip is not installed, so the wheel cannot be installed here")
    environment = tmp_path_factory.mktemp("env")
    venv.create(environment)  # without pip: this interpreter's pip installs into it
    python = environment / ("Scripts" if os.name == "nt" else "bin") / "python"
    install = [sys.executable, "-m", "pip", "--python", str(python), "install", "-q", "--no-index"]
    subprocess.run([*install, "--disable-pip-version-check", str(wheel)], check=True)
    return python


def run_with_stand_ins(python, arguments, cwd):
    """Runs the interpreter with the application stand-ins as the only addition to its path."""
    environment = {**os.environ, "PYTHONPATH": str(ROOT / "app")}
    result = subprocess.run(
        [python, *arguments], env=environment, cwd=cwd, capture_output=True, text=True
    )
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_wheel_holds_the_modules_and_stubs_only(wheel):
    names = zipfile.ZipFile(wheel).namelist()
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]  # the interpreter's own, e.g. .cpython-313-…
    for module in MODULES:
        assert PACKAGE + module + suffix in names, module
        assert PACKAGE + module + ".pyi" in names, module
    assert PACKAGE + "py.typed" in names
    # The package root and utils belong to the application and must never be overwritten.
    assert not [n for n in names if n.endswith(".py")]
    # The C++ package (headers, static library, CMake files) is for C++ users, not for wheels.
    assert not [n for n in names if n.endswith((".h", ".a", ".lib", ".cmake"))]


def test_wheel_carries_its_license_and_openssls(wheel):
    archive = zipfile.ZipFile(wheel)
    names = archive.namelist()
    (metadata_name,) = [n for n in names if n.endswith(".dist-info/METADATA")]
    metadata = archive.read(metadata_name).decode()
    assert "License-Expression: MIT\n" in metadata
    assert "License-File: LICENSE\n" in metadata
    licenses = metadata_name.replace("METADATA", "licenses/")
    assert archive.read(licenses + "LICENSE").decode().startswith("MIT License")
    # A repaired wheel carries libcrypto itself, once for all thirteen modules (delvewheel keeps
    # a second copy of the file on Windows), and OpenSSL's license travels with it.
    bundled = [n for n in names if "libcrypto" in n.rsplit("/", 1)[-1]]
    assert len(bundled) <= (2 if "win" in wheel.name else 1), bundled
    if sys.platform == "linux":
        assert bool(bundled) == ("musllinux" in wheel.name or "manylinux" in wheel.name)
    openssl_license = archive.read(licenses + "licenses/OpenSSL-LICENSE.txt").decode()
    assert "Apache License" in openssl_license and "Version 2.0" in openssl_license


def test_installed_wheel_runs_the_walkthrough_with_the_stand_ins(installed_python, tmp_path):
    output = run_with_stand_ins(installed_python, [ROOT / "examples" / "walkthrough.py"], tmp_path)
    assert "== Cognition encryptor" in output
    assert "verify the stored record: True" in output


def test_installed_wheel_is_what_runs(installed_python, wheel, tmp_path):
    script = (
        "import vyr.domain.crypto_layer.digest_kernel as d, sys\n"
        "print(d.sha256_hash('abc'))\n"
        "print(d.__file__)\n"
        "if sys.platform == 'linux':\n"
        "    with open('/proc/self/maps') as maps:\n"
        "        print(*sorted({l.split()[-1] for l in maps if 'libcrypto' in l}), sep='\\n')\n"
    )
    digest, module_file, *libcrypto = run_with_stand_ins(
        installed_python, ["-c", script], tmp_path
    ).splitlines()
    assert digest == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
    environment = installed_python.parent.parent.resolve()
    assert pathlib.Path(module_file).resolve().is_relative_to(environment)
    if sys.platform == "linux":
        # auditwheel copies libcrypto into the wheel: the repaired wheel must load its own copy,
        # not the build machine's; a plain build links the system's.
        bundled = [path for path in libcrypto if pathlib.Path(path).is_relative_to(environment)]
        assert bool(bundled) == ("manylinux" in wheel.name), libcrypto


# The defined dynamic symbols of a module, as the platform's nm lists them.
SYMBOL_LISTS = {"linux": ["nm", "-D", "--defined-only"], "darwin": ["nm", "-g", "-U"]}


@pytest.mark.skipif(
    sys.platform not in SYMBOL_LISTS or not shutil.which("nm"), reason="an nm for ELF or Mach-O"
)
def test_each_module_exports_only_its_init_function(wheel, tmp_path):
    archive = zipfile.ZipFile(wheel)
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
    prefix = "_" if sys.platform == "darwin" else ""
    for module in MODULES:
        path = archive.extract(PACKAGE + module + suffix, tmp_path)
        listing = subprocess.run(
            [*SYMBOL_LISTS[sys.platform], path], capture_output=True, text=True, check=True
        ).stdout
        assert [line.split()[-1] for line in listing.splitlines()] == [
            f"{prefix}PyInit_{module}"
        ], module
