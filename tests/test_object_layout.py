"""An Object holds its values inline, one allocation per Object; the
per-type classes still give their instances a __dict__ and weak references,
the garbage collector still sees every value, and to_dict reads the lists
and dicts of the tree as they are now."""

import gc
import os
import struct
import subprocess
import sys
import weakref

import pytest

from ombrix.ort import LicenseClassifications, Object

POINTER = struct.calcsize("P")
# CPython 3.11 keeps weak references at a fixed offset inside the object,
# where an Object holds its values: no class of variable-size instances has
# them there, not even one that type() makes of a tuple.
WEAK_REFERENCES = sys.version_info >= (3, 12)
TEXT = """categories:
- name: permissive
- name: copyleft
  description: share alike
categorizations:
- id: MIT
  categories: [permissive]
- id: GPL-2.0-only
  categories: [copyleft]
"""


@pytest.fixture
def doc():
    return LicenseClassifications.from_yaml_str(TEXT)


def test_per_type_instances_have_dict_and_weak_references(doc):
    category = doc.categories[1]
    category.extra = 1
    vars(category)["other"] = 2
    assert category.__dict__ == {"extra": 1, "other": 2}
    assert category.keys() == ["name", "description"] and category.description == "share alike"
    if not WEAK_REFERENCES:
        with pytest.raises(TypeError):
            weakref.ref(category)
        return
    gone = []
    ref = weakref.ref(category, gone.append)
    assert ref() is category
    # The weak references live where those of any class type() makes do.
    assert type(category).__weakrefoffset__ == type("Plain", (object,), {}).__weakrefoffset__
    doc.categories.pop()
    del category
    assert ref() is None and len(gone) == 1


def test_subclass_instances_made_from_python(doc):
    cls = type(doc.categories[0])
    made = cls("LicenseCategory", {"name": "x", "description": ""})
    assert type(made) is cls and made == doc.categories[0].__class__("LicenseCategory", {"name": "x", "description": ""})
    assert made.name == "x" and made.keys() == ["name", "description"]
    made.extra = 5
    assert made.extra == 5 and "extra" not in made
    if WEAK_REFERENCES:
        assert weakref.ref(made)() is made


def test_plain_object_has_neither():
    x = Object("X", {"a": 1})
    with pytest.raises(AttributeError):
        x.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(x)


def test_size_grows_by_a_pointer_per_field():
    sizes = [sys.getsizeof(Object("X", {f"f{i}": i for i in range(n)})) for n in range(6)]
    assert [b - a for a, b in zip(sizes, sizes[1:])] == [POINTER] * 5
    assert sizes[0] <= 10 * POINTER  # header, type name, names, what the collector keeps


def test_collector_sees_every_value(doc):
    values = [[], {"k": 1}, "text", 3]
    x = Object("X", {f"f{i}": v for i, v in enumerate(values)})
    referents = gc.get_referents(x)
    # Before 3.14 the interpreter itself untracks a dict of atoms, until a
    # container goes into it: in no cycle, it need not be visited.
    in_cycles = [v for v in values if gc.is_tracked(v) or not isinstance(v, (list, dict))]
    assert all(any(r is v for r in referents) for v in in_cycles)
    category = doc.categories[0]
    assert all(any(r is v for r in gc.get_referents(category)) for v in category.values())


@pytest.mark.parametrize("link", [
    lambda x, back: setattr(x, "extra", back),
    lambda x, back: x.__dict__.__setitem__("extra", back),
    lambda x, back: vars(x).update(extra=back),
    lambda x, back: object.__setattr__(x, "extra", back),
    lambda x, back: x["values"].append(back),
], ids=["setattr", "__dict__", "vars", "object.__setattr__", "field"])
def test_cycles_through_an_object_are_collected(link):
    cls = type(LicenseClassifications.from_yaml_str(TEXT).categories[0])
    x = cls("LicenseCategory", {"name": "n", "values": []})
    # Reachable through the cycle only: freed when the cycle is.
    marker = type("Marker", (), {})()
    link(x, [x, marker])
    ref = weakref.ref(marker)
    del x, marker
    gc.collect()
    assert ref() is None


def test_to_dict_reads_the_tree_as_it_is_now(doc):
    doc.categories.append(Object("Extra", {"name": "new", "tags": ("a",)}))
    doc.categorizations[0].categories.append("more")
    doc.categorizations[0].__dict__["ignored"] = 1
    plain = doc.to_dict()
    assert plain["categories"][-1] == {"name": "new", "tags": ("a",)}
    assert plain["categorizations"][0] == {"id": "MIT", "categories": ["permissive", "more"]}


def test_deep_plain_form_is_bounded():
    value = []
    for _ in range(100_000):
        value = [value]
    with pytest.raises(RecursionError):
        Object("X", {"deep": value}).to_dict()


def test_a_deep_chain_of_objects_is_freed():
    # Objects hold Objects directly; a chain far deeper than the C stack
    # allows recursion is freed all the same (in a child: a crash fails it).
    code = ("from ombrix.ort import LicenseClassifications, Object\n"
            "cls = type(LicenseClassifications.from_yaml_str('categories: [{name: a}]').categories[0])\n"
            "x = y = None\n"
            "for _ in range(300_000):\n"
            "    x, y = Object('X', {'a': x}), cls('Y', {'b': y})\n"
            "del x, y\n"
            "print('freed')\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.stdout == "freed\n", done.stderr[-2000:]


EMPTIES = """categories:
- name: a
categorizations:
- id: MIT
  categories: []
- id: ISC
  categories: []
"""


def test_an_empty_list_is_one_list_from_its_first_read_on():
    doc = LicenseClassifications.from_yaml_str(EMPTIES)
    first, second = doc.categorizations
    assert first.to_dict() == {"id": "MIT", "categories": []} and repr(first).endswith("categories=[])")
    assert first == type(first)(first.__type__, {"id": "MIT", "categories": []})
    got = first.categories
    assert type(got) is list and got == [] and first["categories"] is got and first.values()[1] is got
    got.append("extra")
    assert first.categories == ["extra"] and dict(first.items())["categories"] is got
    assert second.categories == [] and second.categories is not got
    assert doc.to_dict()["categorizations"] == [{"id": "MIT", "categories": ["extra"]},
                                                {"id": "ISC", "categories": []}]

