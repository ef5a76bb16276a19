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


def checker_environment():
    # mypy reads the stubs only: none of the sanitizer set-up of the tests.
    return {k: v for k, v in os.environ.items()
            if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")}


@pytest.fixture(scope="module")
def mypy_runs():
    """Skips where this interpreter has no mypy that runs: the free-threaded
    one finds the distribution's mypy on its path, compiled for another
    interpreter, and crashes running it."""
    if importlib.util.find_spec("mypy") is None:
        pytest.skip("mypy is not installed for this interpreter")
    done = subprocess.run([sys.executable, "-m", "mypy", "--version"], capture_output=True,
                          env=checker_environment(), timeout=120)
    if done.returncode != 0:
        pytest.skip(f"mypy does not run on this interpreter (exit status {done.returncode})")


@pytest.fixture
def mypy(mypy_runs, tmp_path):
    return lambda program: run_mypy(program, tmp_path)


def run_mypy(program, tmp_path):
    env = checker_environment()
    env["MYPYPATH"] = str(pathlib.Path(ombrix.__file__).parent.parent)
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--show-error-codes",
         "--cache-dir", str(tmp_path / "cache"), str(PROGRAMS / program)],
        capture_output=True, text=True, env=env, cwd=ROOT, timeout=300)
    assert done.returncode in (0, 1), done.stdout + done.stderr
    return done.stdout


def test_inferred_types(mypy):
    assert mypy("inferred.py") == ""


def test_mistakes_are_rejected(mypy):
    program = PROGRAMS / "rejected.py"
    expected = set()
    for number, line in enumerate(program.read_text().splitlines(), 1):
        if marker := re.search(r"# error: ([\w-]+)$", line):
            expected.add((number, marker.group(1)))
    found = set()
    for line in mypy("rejected.py").splitlines():
        error = re.fullmatch(r".*rejected\.py:(\d+): error: .*\[([\w-]+)\]", line)
        assert error, line
        found.add((int(error.group(1)), error.group(2)))
    assert found == expected
