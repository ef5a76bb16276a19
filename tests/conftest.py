import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


@pytest.fixture
def probe():
    """Reads YAML with the probe record (all kinds of values); returns the
    JSON text, or raises ValueError with the message, like a document class."""
    path = os.environ.get("OMBRIX_PROBE") or str(ROOT / "build/release/ombrix_probe")
    if not os.path.exists(path):
        pytest.skip("the probe is built by `make build`")

    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        # The probe is a plain program: check it for leaks too.
        env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=1"

    def run(text):
        done = subprocess.run([path], input=text.encode(), capture_output=True, env=env)
        out = done.stdout.decode()
        if done.returncode == 1 and out.startswith("error: "):
            raise ValueError(out[len("error: "):])
        assert done.returncode == 0, done.stderr.decode()
        return out

    return run


def corpus_dir():
    path = os.environ.get("OMBRIX_CORPUS") or str(ROOT.parent / "shared/corpus")
    return pathlib.Path(path)


@pytest.fixture
def corpus():
    path = corpus_dir()
    if not path.is_dir():
        pytest.skip("no corpus of real documents here")
    return path


@pytest.fixture
def probe_module():
    """The probe record as a document class (`Probe`), for the Python view."""
    import importlib
    import sys

    folder = os.environ.get("OMBRIX_PROBE_MODULE_DIR") or str(ROOT / "build/release")
    if folder not in sys.path:
        sys.path.insert(0, folder)
    try:
        return importlib.import_module("_ombrix_probe")
    except ImportError:
        pytest.skip("the probe module is built by `make build`")


# The probe's root requires `required_item`; tests prepend this to their text.
PROBE_BASE = "required_item: {name: x}\n"


def read_probe(probe, text):
    """The probe's JSON output for the text after PROBE_BASE, as data."""
    return json.loads(probe(PROBE_BASE + text))


def probe_error(probe, text):
    """The message of the ValueError that the text after PROBE_BASE raises."""
    with pytest.raises(ValueError) as caught:
        probe(PROBE_BASE + text)
    return str(caught.value)


_IMPORTABLE = {}


def import_or_skip(name):
    """Imports a module that may be absent, or may be the distribution's,
    built for another interpreter (which the free-threaded one finds on its
    path and can crash loading): tried in a child first, skipped unless it
    imports there."""
    import importlib
    import sys

    if name not in _IMPORTABLE:
        done = subprocess.run([sys.executable, "-c", f"import {name}"], capture_output=True,
                              text=True, timeout=120)
        _IMPORTABLE[name] = done.returncode == 0
    if not _IMPORTABLE[name]:
        pytest.skip(f"{name} does not import on this interpreter")
    return importlib.import_module(name)
