"""The wheel carries the thirteen modules and their stubs, and nothing of the application."""

import pathlib
import subprocess
import sys
import venv
import zipfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULES = (
    "digest_kernel master_split tally_mint grain_pick host_imprint phrase_mill site_seal "
    "login_forge memo_seal slot_cipher master_vault record_capsule thought_lock"
).split()


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    out = tmp_path_factory.mktemp("wheel")
    command = [sys.executable, "-m", "pip", "wheel", str(ROOT), "--no-build-isolation"]
    subprocess.run([*command, "--no-deps", "-q", "-w", str(out)], check=True, timeout=1200)
    (path,) = out.glob("*.whl")
    return path


def test_wheel_holds_the_modules_and_stubs_only(wheel):
    names = zipfile.ZipFile(wheel).namelist()
    package = "vyr/domain/crypto_layer/"
    for module in MODULES:
        prefix = package + module + ".cpython-"
        assert any(n.startswith(prefix) and n.endswith(".so") for n in names), module
        assert package + module + ".pyi" in names, module
    assert package + "py.typed" in names
    # The package root and utils belong to the application and must never be overwritten.
    assert not [n for n in names if n.endswith(".py")]


def test_installed_wheel_runs_with_the_application_package(wheel, tmp_path):
    environment = tmp_path / "env"
    venv.create(environment, with_pip=True)
    python = environment / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", str(wheel)], check=True)
    script = "import vyr.domain.crypto_layer.digest_kernel as d; print(d.sha256_hash('abc'))"
    result = subprocess.run(
        [python, "-c", script],
        env={"PYTHONPATH": str(ROOT / "app")},
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=True,
    )
    assert result.stdout.strip() == (
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
    )
