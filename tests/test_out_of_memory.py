"""Running out of memory in any call into the extension raises MemoryError
and leaves nothing half-built: each case runs in a child process whose
address space is capped just above what it already uses."""

import os
import subprocess
import sys
import sysconfig

import pytest

pytestmark = pytest.mark.skipif(
    "ASAN_OPTIONS" in os.environ, reason="AddressSanitizer reserves terabytes of address space")

CHILD = r"""
import json, resource, sys
from ombrix.ort import LicenseClassifications

operation = sys.argv[1]
room = 1 << 20
categories = "categories:\n" + "".join(
    f"- name: c{i}\n  description: category number {i}\n" for i in range(50_000))
# Enumeration values become shared str objects, so building this list makes
# no Python object per element: the converter's own buffers run out first.
levels = "required_item: {name: x}\nlevels: [" + ", ".join(["LOW"] * 1_000_000) + "]\n"
# Short in flow form, and in pretty JSON over three times as long: to_json
# outgrows the room it makes at first.
flow_categories = "categories: [" + ", ".join(f"{{name: c{i}}}" for i in range(200_000)) + "]\n"

if operation == "from_yaml_str":
    call = lambda: LicenseClassifications.from_yaml_str(categories)
    check = lambda doc: len(doc.categories) == 50_000
elif operation == "from_yaml_str midway":
    # Room for the front end's stack and its first windows, not for the
    # model: memory runs out while the tape is read as it is written.
    room = 12 << 20
    many = "categories:\n" + "".join(
        f"- name: category{i}\n  description: category number {i}\n" for i in range(400_000))
    call = lambda: LicenseClassifications.from_yaml_str(many)
    check = lambda doc: len(doc.categories) == 400_000
elif operation == "from_yaml_file /dev/zero":
    call = lambda: LicenseClassifications.from_yaml_file("/dev/zero")
    check = None
elif operation == "to_json":
    doc = LicenseClassifications.from_yaml_str(flow_categories)
    call = doc.to_json
    check = lambda text: len(json.loads(text)["categories"]) == 200_000
else:
    from _ombrix_probe import Probe
    doc = Probe.from_yaml_str(levels)
    if operation == "first to_dict":
        call = doc.to_dict
        check = lambda plain: len(plain["levels"]) == 1_000_000
    else:
        call = lambda: doc.levels
        check = lambda values: len(values) == 1_000_000 and values[0] == "LOW"

with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
limits = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (size + room, limits[1]))
try:
    call()
    print("no error")
except MemoryError:
    print("MemoryError")
finally:
    resource.setrlimit(resource.RLIMIT_AS, limits)
if check:
    print("again", check(call()))
"""


@pytest.mark.parametrize(
    "operation", ["from_yaml_str", "from_yaml_str midway", "from_yaml_file /dev/zero", "to_json", "first to_dict", "first navigation"])
def test_out_of_memory_raises_memory_error_and_a_later_call_succeeds(operation, request):
    if operation.startswith("first"):
        request.getfixturevalue("probe_module")  # puts its folder on sys.path
    if operation == "to_json" and sysconfig.get_config_var("Py_GIL_DISABLED"):
        # to_json writes into a str, which this interpreter's allocator
        # takes from the arenas it reserved ahead: the cap does not reach it.
        pytest.skip("the str comes from address space reserved before the cap")
    # A fixed threshold: glibc otherwise raises it once a large block is
    # freed, and then keeps the blocks of the load's tape in the heap, room
    # that the cap would not count against the call.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), MALLOC_MMAP_THRESHOLD_="131072")
    done = subprocess.run([sys.executable, "-c", CHILD, operation], capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    expected = ["MemoryError"] if operation.endswith("/dev/zero") else ["MemoryError", "again True"]
    assert done.stdout.splitlines() == expected, done.stderr
