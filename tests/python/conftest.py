"""Shared fixtures and set-up.

The layer is imported from the tree that pytest's ``pythonpath`` setting names (build/tree unless
overridden); the interpreters that tests start get the same entries in front of PYTHONPATH.
"""

import os

import pytest
from support import load_vectors


def pytest_configure(config):
    entries = [str(path) for path in config.getini("pythonpath")]
    inherited = os.environ.get("PYTHONPATH")
    if entries:
        os.environ["PYTHONPATH"] = os.pathsep.join([*entries, *([inherited] if inherited else [])])


@pytest.fixture
def vectors():
    return load_vectors
