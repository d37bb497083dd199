"""Shared fixtures and set-up.

The layer is imported from the tree that pytest's ``pythonpath`` setting names (build/tree unless
overridden); the interpreters that tests start get the same entries in front of PYTHONPATH.
"""

import json
import os
import pathlib

import pytest


def pytest_configure(config):
    entries = [str(path) for path in config.getini("pythonpath")]
    inherited = os.environ.get("PYTHONPATH")
    if entries:
        os.environ["PYTHONPATH"] = os.pathsep.join([*entries, *([inherited] if inherited else [])])


VECTORS_DIR = pathlib.Path(__file__).resolve().parent.parent / "vectors"


def load_vectors(name: str):
    """Known-answer data of tests/vectors/<name>."""
    return json.loads((VECTORS_DIR / name).read_text(encoding="utf-8"))


@pytest.fixture
def vectors():
    return load_vectors
