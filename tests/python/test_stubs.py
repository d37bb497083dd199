"""The stubs carry each module's own docstrings: scripts/stubs.py copies them from the modules, and
checks them here against the stubs installed beside the modules under test."""

import ast
import importlib
import importlib.util
import pathlib
import textwrap
import types

import pytest
from support import MODULES, PACKAGE, ROOT

stubs_source = importlib.util.spec_from_file_location("stubs", ROOT / "scripts" / "stubs.py")
stubs = importlib.util.module_from_spec(stubs_source)
stubs_source.loader.exec_module(stubs)


@pytest.mark.parametrize("short_name", MODULES)
def test_stub_docstrings_are_the_modules(short_name):
    module = importlib.import_module(f"{PACKAGE}.{short_name}")
    stub = pathlib.Path(module.__file__).with_name(f"{short_name}.pyi")
    assert stubs.differences(stub.read_text(encoding="utf-8"), module) == []


def documented_module():
    """A module whose docstrings need care as literals, with a class and a function defined only
    for some versions."""
    module = types.ModuleType("example", '模块\n\n功能: 以"|"连接。\n入参: 无。')

    def plain():
        pass

    def tricky():
        pass

    def versioned():
        pass

    class Holder:
        """类\n\n功能: 保存。"""

        def method(self):
            """方法\n\n功能: 路径 C:\\temp 与 \"\"\" 原样。"""

        @classmethod
        def build(cls):
            pass

    plain.__doc__ = "单行"
    tricky.__doc__ = 'ends with a quote "x"'
    versioned.__doc__ = "first\n\n    indented line\nlast"
    Holder.build.__func__.__doc__ = None  # left bare in the stub
    module.plain, module.tricky, module.versioned, module.Holder = plain, tricky, versioned, Holder
    return module


STALE_STUB = textwrap.dedent(
    '''\
    """旧的模块说明"""

    import sys

    def plain() -> None: ...
    def tricky(
        value: int = 0,
    ) -> None:
        """old text"""

    class Holder:
        def method(self) -> None: ...
        @classmethod
        def build(cls) -> None:
            """not documented at run time"""

    if sys.version_info >= (3, 12):
        def versioned() -> None: ...
    else:
        def versioned() -> None: ...
        def _helper() -> None: ...
    '''
)


def test_regenerated_stub_carries_every_docstring():
    module = documented_module()
    stale = {line.split(":")[0] for line in stubs.differences(STALE_STUB, module)}
    assert stale == {
        "example",
        "example.plain",
        "example.tricky",
        "example.Holder",
        "example.Holder.method",
        "example.Holder.build",
        "example.versioned",
    }
    regenerated = stubs.regenerate(STALE_STUB, module)
    assert stubs.differences(regenerated, module) == []
    assert stubs.regenerate(regenerated, module) == regenerated
    # Only docstrings changed.
    assert without_docstrings(regenerated) == without_docstrings(STALE_STUB)


def without_docstrings(source):
    tree = ast.parse(source)
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef)):
            if ast.get_docstring(node, clean=False) is not None:
                node.body = node.body[1:] or [ast.Expr(ast.Constant(...))]
    return ast.unparse(tree)
