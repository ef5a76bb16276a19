"""The figures the benchmarks aim at, each printed beside its anchor:

    figure                                   value        anchor                            ratio  goal

`ratio` is the figure over the anchor; the goal says how far it may go and
whether it got there. A figure whose anchor could not be measured (a
library that is not installed) says so in place of the ratio.
"""

from __future__ import annotations

import operator

MB = 1024 * 1024

FIGURE, VALUE, ANCHOR = 50, 12, 36
COMPARE = {"<=": operator.le, ">=": operator.ge}


def header(title: str) -> None:
    print(title)
    print(f"  {'figure':<{FIGURE}} {'value':>{VALUE}}  {'anchor':<{ANCHOR}} {'ratio':>7}  goal")


def seconds(value: float | None) -> str:
    return "-" if value is None else f"{value:.4f} s" if value < 10 else f"{value:.2f} s"


def megabytes(value: float | None) -> str:
    return "-" if value is None else f"{value / MB:.0f} MB"


def speed(value: float | None) -> str:
    return "-" if value is None else f"{value:.1f} MB/s"


def times(value: float | None) -> str:
    return "-" if value is None else f"{value:.2f}x"


def row(figure: str, value: float | None, anchor: str, anchor_value: float | None, goal: str,
        show=seconds, show_anchor=None) -> None:  # fmt: skip
    """One goal: `figure` at `value` beside `anchor` at `anchor_value`, both
    shown by `show` (the anchor by `show_anchor` if given), and the goal as
    "<= 0.5" or ">= 0.8" for their ratio."""
    show_anchor = show_anchor or show
    anchor_text = f"{anchor} {show_anchor(anchor_value)}"
    if value is None or not anchor_value:
        ratio, verdict = "-", "(not measured)"
    else:
        quotient = value / anchor_value
        sign, limit = goal.split()
        reached = COMPARE[sign](quotient, float(limit))
        ratio, verdict = f"{quotient:.3f}", "reached" if reached else "NOT reached"
    print(f"  {figure:<{FIGURE}} {show(value):>{VALUE}}  {anchor_text:<{ANCHOR}} {ratio:>7}  {goal:<7} {verdict}")
