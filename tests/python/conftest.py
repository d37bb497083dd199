"""Shared fixtures: the layer is imported from the development tree (PYTHONPATH=build/tree)."""

import json
import pathlib

import pytest

VECTORS_DIR = pathlib.Path(__file__).resolve().parent.parent / "vectors"


def load_vectors(name: str):
    """Known-answer data of tests/vectors/<name>."""
    return json.loads((VECTORS_DIR / name).read_text(encoding="utf-8"))


@pytest.fixture
def vectors():
    return load_vectors
