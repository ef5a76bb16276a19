"""to_json writes with the interpreter left: on a free-threaded interpreter
another thread's gc.collect() (which stops every attached thread) finishes
while a long to_json runs, instead of waiting for it to return."""

import os
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(not hasattr(sys, "_is_gil_enabled") or sys._is_gil_enabled(),
                                reason="an interpreter with a GIL")

# Prints the most collections that completed while one to_json ran. A
# writer that stays attached lets at most two through: one that ends just
# before it starts, one that was waiting when it returns.
CHILD = r"""
import gc, threading
from ombrix.ort import LicenseClassifications

text = "categories: [" + ", ".join(f"{{name: c{i}}}" for i in range(2_000_000)) + "]\n"
doc = LicenseClassifications.from_yaml_str(text)
del text
collections = 0
stop = threading.Event()

def collect():
    global collections
    while not stop.is_set():
        gc.collect()
        collections += 1

collector = threading.Thread(target=collect)
collector.start()
most = 0
for _ in range(5):
    before = collections
    doc.to_json()
    most = max(most, collections - before)
    if most >= 5:
        break
stop.set()
collector.join()
print(most)
"""


def test_collections_finish_while_to_json_runs():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, env=env,
                          timeout=600)
    assert done.returncode == 0, done.stderr
    assert int(done.stdout) >= 5
