"""The shipped stubs as a type checker reads them: mypy --strict infers the
model's types for a program that navigates a result, and finds misspelt
fields and wrong uses in another."""

import importlib.util
import os
import pathlib
import re
import subprocess
import sys

import pytest

import ombrix
from conftest import ROOT

PROGRAMS = ROOT / "tests/typing"


def mypy(program, tmp_path):
    if importlib.util.find_spec("mypy") is None:
        pytest.skip("mypy is not installed for this interpreter")
    # mypy reads the stubs only: none of the sanitizer set-up of the tests.
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}
    env["MYPYPATH"] = str(pathlib.Path(ombrix.__file__).parent.parent)
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--show-error-codes",
         "--cache-dir", str(tmp_path / "cache"), str(PROGRAMS / program)],
        capture_output=True, text=True, env=env, cwd=ROOT, timeout=300)
    assert done.returncode in (0, 1), done.stdout + done.stderr
    return done.stdout


def test_inferred_types(tmp_path):
    assert mypy("inferred.py", tmp_path) == ""


def test_mistakes_are_rejected(tmp_path):
    program = PROGRAMS / "rejected.py"
    expected = set()
    for number, line in enumerate(program.read_text().splitlines(), 1):
        if marker := re.search(r"# error: ([\w-]+)$", line):
            expected.add((number, marker.group(1)))
    found = set()
    for line in mypy("rejected.py", tmp_path).splitlines():
        error = re.fullmatch(r".*rejected\.py:(\d+): error: .*\[([\w-]+)\]", line)
        assert error, line
        found.add((int(error.group(1)), error.group(2)))
    assert found == expected
