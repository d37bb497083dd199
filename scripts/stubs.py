"""The stubs' docstrings are the modules' own: each is written once, in its binding, and copied
from the built module into the .pyi beside the binding, where editors and type checkers read it.

    python3 scripts/stubs.py [--check] [PATH_ENTRY]

PATH_ENTRY (default build/tree, the development tree) goes first on sys.path to import the layer.
Without --check, every docstring of the stubs in python/vyr/domain/crypto_layer is rewritten from
the module's `__doc__`, and one is added wherever the module documents a class or function that
the stub leaves bare (run `ruff format` afterwards). With --check nothing is written: each
docstring that differs or is missing is listed, and the exit status is 1.
"""

from __future__ import annotations

import argparse
import ast
import importlib
import inspect
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
STUBS = ROOT / "python" / "vyr" / "domain" / "crypto_layer"
PACKAGE = "vyr.domain.crypto_layer"


def module_names() -> list[str]:
    """The layer's modules, from the list the build reads."""
    return (STUBS / "modules.txt").read_text(encoding="utf-8").split()


def documented(value) -> str | None:
    """The docstring the layer gives `value`, or None where the text is the interpreter's own (a
    slot inherited from object or filled in by the interpreter)."""
    if type(value).__name__ in ("wrapper_descriptor", "method-wrapper"):
        return None
    return getattr(value, "__doc__", None)


def definitions(module_node: ast.Module, module):
    """(qualified name, AST node, runtime object) of the stub's module, each of its classes and
    functions that the module has, and their methods; version branches (`if sys.version_info`)
    included."""
    found = [("", module_node, module)]

    def walk(body, owner, prefix):
        for node in body:
            if isinstance(node, ast.If):
                walk(node.body, owner, prefix)
                walk(node.orelse, owner, prefix)
            elif isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                value = inspect.getattr_static(owner, node.name, None)
                if value is None:
                    continue  # the stub's own helper, such as a decorator for old versions
                if isinstance(value, (classmethod, staticmethod)):
                    value = getattr(owner, node.name)
                found.append((prefix + node.name, node, value))
                if isinstance(node, ast.ClassDef):
                    walk(node.body, value, f"{prefix}{node.name}.")

    walk(module_node.body, module, "")
    return found


def differences(stub_source: str, module) -> list[str]:
    """Every docstring of the stub that is not the module's, and every one it lacks."""
    found = []
    for name, node, value in definitions(ast.parse(stub_source), module):
        expected = documented(value)
        actual = ast.get_docstring(node)
        label = f"{module.__name__}.{name}".rstrip(".")
        if actual != expected:
            found.append(f"{label}: stub {actual!r}, module {expected!r}")
    return found


def literal(text: str, indent: str) -> str:
    """`text` as a triple-quoted docstring whose continuation lines sit at `indent`."""
    escaped = text.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    if escaped.endswith('"'):
        escaped = escaped[:-1] + '\\"'
    lines = escaped.split("\n")
    if len(lines) == 1:
        return f'"""{escaped}"""'
    body = "\n".join(indent + line if line else "" for line in lines[1:])
    return f'"""{lines[0]}\n{body}\n{indent}"""'


def regenerate(stub_source: str, module) -> str:
    """The stub with each docstring replaced by, or given, the module's text."""
    lines = stub_source.splitlines(keepends=True)
    offsets = [0]
    for line in lines:
        offsets.append(offsets[-1] + len(line))

    def position(line_number: int, column: int) -> int:
        # ast counts columns in UTF-8 bytes.
        line = lines[line_number - 1]
        return offsets[line_number - 1] + len(line.encode()[:column].decode())

    edits = []  # (start, end, text), applied from the end so that earlier positions hold
    for _, node, value in definitions(ast.parse(stub_source), module):
        text = documented(value)
        body = node.body
        first = body[0] if body else None
        has_docstring = ast.get_docstring(node, clean=False) is not None
        indent = "" if isinstance(node, ast.Module) else " " * (node.col_offset + 4)
        if has_docstring:
            start = position(first.lineno, first.col_offset)
            end = position(first.end_lineno, first.end_col_offset)
            edits.append((start, end, "..." if text is None else literal(text, indent)))
        elif text is not None:
            before = lines[first.lineno - 1].encode()[: first.col_offset].decode().rstrip()
            if len(body) == 1 and before.endswith(":"):
                # `def f(...) -> T: ...` becomes a body holding the docstring alone.
                colon = offsets[first.lineno - 1] + len(before)
                end = position(first.end_lineno, first.end_col_offset)
                edits.append((colon, end, f"\n{indent}{literal(text, indent)}"))
            else:
                start = position(first.lineno, 0)
                edits.append((start, start, f"{indent}{literal(text, indent)}\n"))
    result = stub_source
    for start, end, text in sorted(edits, reverse=True):
        result = result[:start] + text + result[end:]
    return spaced(result)


def spaced(stub_source: str) -> str:
    """The stub with an empty line after each function that has a body (its docstring), so that
    documented methods stand apart as in a module's source."""
    lines = stub_source.splitlines(keepends=True)
    ends = {
        node.end_lineno
        for node in ast.walk(ast.parse(stub_source))
        if isinstance(node, ast.FunctionDef) and ast.get_docstring(node) is not None
    }
    return "".join(
        line + ("\n" if number in ends and number < len(lines) and lines[number].strip() else "")
        for number, line in enumerate(lines, start=1)
    )


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="list differences, write nothing")
    parser.add_argument("path_entry", nargs="?", default=str(ROOT / "build" / "tree"))
    options = parser.parse_args()
    sys.path.insert(0, str(pathlib.Path(options.path_entry).resolve()))
    failed = False
    for name in module_names():
        module = importlib.import_module(f"{PACKAGE}.{name}")
        stub = STUBS / f"{name}.pyi"
        source = stub.read_text(encoding="utf-8")
        if options.check:
            for difference in differences(source, module):
                print(difference)
                failed = True
        else:
            updated = regenerate(source, module)
            if differences(updated, module):
                raise SystemExit(f"{stub}: the rewritten stub still differs")
            if updated != source:
                stub.write_text(updated, encoding="utf-8")
                print(f"rewrote {stub.relative_to(ROOT)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
