"""Times the layer's functions against the plain Python way of doing the same, in one run.

Each ``rows_*.py`` file beside this script offers ``rows()``, a list of ``Row``s: a label, the
layer's call and the plain Python rendering, both without arguments. For each row this script
checks that both give the same result, times them side by side (interleaved repeats, median per
call) and prints the ratio plain / layer: above 1 means the layer is faster.

After the rows it prints the targets table (``targets.py``): each target row against the limit
that bounds it (``openssl speed``, the core's bare digest, the parts called directly, a
successful call), with the ratio, the target and whether it is met.

Run with the development tree on the path:
    PYTHONPATH=build/tree python3 bench/python/bench_modules.py
Options: --quick (fewer repeats), --filter TEXT (only rows whose label holds TEXT),
--targets-only, --no-targets, --group NAME (only that group of targets; repeatable).
"""

from __future__ import annotations

import argparse
import importlib.util
import pathlib
import statistics
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Any


@dataclass
class Row:
    label: str
    layer: Callable[[], Any]
    plain: Callable[[], Any]
    same_result: bool = True  # False where the results differ by design (random, time stamps)
    plain_name: str = "python"
    meta: dict[str, Any] = field(default_factory=dict)


def _per_call(function: Callable[[], Any], budget_s: float) -> float:
    """Seconds per call of `function`, from a loop sized to take about `budget_s`."""
    count = 1
    while True:
        start = time.perf_counter()
        for _ in range(count):
            function()
        elapsed = time.perf_counter() - start
        if elapsed >= budget_s or count >= 1 << 22:
            return elapsed / count
        count *= 2 if elapsed <= 0 else max(2, min(100, int(budget_s / elapsed) + 1))


def measure(row: Row, repeats: int, budget_s: float) -> tuple[float, float]:
    layer_times, plain_times = [], []
    for _ in range(repeats):
        layer_times.append(_per_call(row.layer, budget_s))
        plain_times.append(_per_call(row.plain, budget_s))
    return statistics.median(layer_times), statistics.median(plain_times)


def _format_time(seconds: float) -> str:
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:8.2f} {unit}"
    return f"{seconds / 1e-9:8.1f} ns"


def load_rows() -> list[Row]:
    rows: list[Row] = []
    here = pathlib.Path(__file__).resolve().parent
    sys.path.insert(0, str(here))
    for path in sorted(here.glob("rows_*.py")):
        loader_spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(loader_spec)
        loader_spec.loader.exec_module(module)
        rows.extend(module.rows())
    return rows


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer, shorter repeats")
    parser.add_argument("--filter", default="", help="only rows whose label holds this text")
    parser.add_argument("--targets-only", action="store_true", help="only the targets table")
    parser.add_argument("--no-targets", action="store_true", help="only the module rows")
    parser.add_argument("--group", action="append", help="only this group of targets")
    options = parser.parse_args()
    repeats, budget = (3, 0.02) if options.quick else (7, 0.1)

    rows = load_rows()
    import targets

    failures = 0
    if not options.targets_only:
        failures = table(rows, options.filter, repeats, budget)
    if not options.no_targets:
        targets.run(rows, options.quick, tuple(options.group or targets.GROUPS))
    return 1 if failures else 0


def table(rows: list[Row], only: str, repeats: int, budget: float) -> int:
    failures = 0
    print(f"{'row':58} {'layer':>11} {'plain':>11} {'plain/layer':>11}")
    for row in rows:
        if only not in row.label:
            continue
        if row.same_result and row.layer() != row.plain():
            print(f"{row.label:58} RESULTS DIFFER")
            failures += 1
            continue
        layer_s, plain_s = measure(row, repeats, budget)
        ratio = plain_s / layer_s
        print(f"{row.label:58} {_format_time(layer_s)} {_format_time(plain_s)} {ratio:10.2f}x")
    return failures


if __name__ == "__main__":
    sys.exit(main())
