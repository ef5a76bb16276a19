"""One class per record type name and process, even when many threads meet
a new type name at the same moment."""

import os
import subprocess
import sys

CHILD = r"""
import sys, threading
import ombrix.ort as ort
from ombrix.ort import LicenseClassifications

sys.setswitchinterval(1e-6)
THREADS = 32
TEXT = "categories: [{name: a}, {name: b}]\ncategorizations: [{id: MIT, categories: [a]}]\n"
docs = [LicenseClassifications.from_yaml_str(TEXT) for _ in range(THREADS)]
barrier = threading.Barrier(THREADS)
seen = [None] * THREADS

def navigate(slot):
    barrier.wait()
    doc = docs[slot]
    seen[slot] = doc.categories + doc.categorizations  # the first navigation builds the tree

threads = [threading.Thread(target=navigate, args=(slot,)) for slot in range(THREADS)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
objects = [x for found in seen for x in found]
classes = {}
for x in objects:
    classes.setdefault(type(x).__name__, set()).add(type(x))
print(sorted((name, len(found)) for name, found in classes.items()))
print(all(isinstance(x, getattr(ort, type(x).__name__)) for x in objects))
"""


def test_threads_meeting_a_new_type_share_one_class():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    children = [subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True, env=env) for _ in range(6)]
    try:
        for child in children:
            out, err = child.communicate(timeout=60)
            assert child.returncode == 0, err
            assert out.splitlines() == ["[('LicenseCategorization', 1), ('LicenseCategory', 1)]", "True"]
    finally:
        for child in children:
            child.kill()
            child.wait()
