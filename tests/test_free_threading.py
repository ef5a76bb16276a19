"""On a free-threaded interpreter, importing and using the module leaves the
GIL off. A module that does not declare that it runs without the GIL turns
it back on for the whole process when imported, with a RuntimeWarning, so
the check runs in a fresh interpreter that nothing else has touched."""

import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

pytestmark = pytest.mark.skipif(not sysconfig.get_config_var("Py_GIL_DISABLED"),
                                reason="an interpreter with a GIL")

# Each step prints whether the GIL is on after it.
CHILD = r"""
import sys

def step(name, run):
    run()
    print(name, sys._is_gil_enabled())

step("start", lambda: None)

def import_ombrix():
    global ort
    import ombrix, ombrix._ombrix
    from ombrix import ort
step("import ombrix", import_ombrix)

def use(cls, text):
    doc = cls.from_yaml_str(text)
    doc.to_json(), doc.to_dict(), repr(doc), list(doc), doc.keys()
    objects = [value for value in doc.items()]
    objects == objects, repr(objects)
step("LicenseClassifications", lambda: use(ort.LicenseClassifications, open(sys.argv[1]).read()))
step("RepositoryConfiguration", lambda: use(ort.RepositoryConfiguration, open(sys.argv[2]).read()))

def objects():
    x = ort.Object("Made", {"a": 1})
    x.a, x["a"], x.to_dict(), repr(x), type(x)
step("Object", objects)

def import_probe():
    global _ombrix_probe
    sys.path.insert(0, sys.argv[3])
    import _ombrix_probe
step("import the probe module", import_probe)
step("Probe", lambda: use(_ombrix_probe.Probe, "required_item: {name: x}\nitems: [{name: a}]\nfree: {a: [1]}\n"))
"""


def test_the_gil_stays_off(probe_module):
    env = {name: value for name, value in os.environ.items() if name != "PYTHON_GIL"}
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    folder = os.path.dirname(probe_module.__file__)
    done = subprocess.run([sys.executable, "-W", "error::RuntimeWarning", "-c", CHILD,
                           str(ROOT / "samples/license-classifications.yml"),
                           str(ROOT / "samples/repository-configuration.ort.yml"), folder],
                          capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        f"{step} False" for step in ("start", "import ombrix", "LicenseClassifications", "RepositoryConfiguration",
                                     "Object", "import the probe module", "Probe")]
    assert done.stderr == ""
