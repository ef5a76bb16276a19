"""Threads racing on shared documents.

Many threads are released together by a barrier and hit one shared document
at the same moment, most often its very first navigation, which builds the
Object tree; each thread also loads a document of its own. Every result must
equal the one computed on a single thread beforehand, and afterwards every
record type must still have exactly one class. On a free-threaded interpreter
the threads really run at once; on a GIL build a tiny switch interval
interleaves them as much as it can.
"""

import pathlib
import sys
import threading

import pytest

from ombrix import ort
from ombrix.ort import LicenseClassifications, RepositoryConfiguration

ROOT = pathlib.Path(__file__).resolve().parent.parent
THREADS = 8
ROUNDS = 4
RUN = "{config: c, start_time: s, end_time: e, machine: {os: l, cores: 2}, extra: 1}"


def classifications_text(count):
    """A document large enough that building its tree takes a while."""
    lines = ["categories:"] + [f"- {{name: c{i}, description: d{i}}}" for i in range(20)]
    lines.append("categorizations:")
    lines += [f"- {{id: L-{i}, categories: [c{i % 20}, c{i % 7}]}}" for i in range(count)]
    return "\n".join(lines) + "\n"


def probe_text(count):
    """Every kind of value the probe record has, and a long list of records."""
    items = ", ".join(f"{{name: i{i}, note: n{i}}}" for i in range(count))
    return (
        "required_item: {name: x}\n"
        "text: 1.10\nmaybe: ~\nflag: true\nu8: 255\nu32: 7\ni64: -5\nf64: 2.5\n"
        "list: [b, a, b]\nset: [b, a, b]\nmap: {z: 1, a: 2, z: 3}\n"
        "free: {b: 1, a: [true, ~, 2.5, '5', -0, 18446744073709551615, {y: 1, x: 2}]}\n"
        f"items: [{items}]\nitem_set: [{{name: a}}, {{name: a}}]\n"
        "maybe_map: {k: {name: v}}\nlenient: {a: 1, b: 2}\nlevels: [1, 2]\n"
        f"runs: [{RUN}, {RUN}]\nsourced: {{name: n, origin: {{url: u, revision: r}}}}\n"
        "storages: {s1: {z: 1, a: 2}, s0: }\n"
        "issues: {'Maven:a:b:1': [{timestamp: t, source: s, message: m, severity: 2}]}\n"
    )


@pytest.fixture(params=["LicenseClassifications", "RepositoryConfiguration", "Probe"])
def kind(request):
    """A document class, a text it loads and the module of its Objects."""
    if request.param == "LicenseClassifications":
        return LicenseClassifications, classifications_text(3000), ort
    if request.param == "RepositoryConfiguration":
        text = (ROOT / "samples/repository-configuration.ort.yml").read_text()
        return RepositoryConfiguration, text, ort
    probe_module = request.getfixturevalue("probe_module")
    return probe_module.Probe, probe_text(1500), probe_module


@pytest.fixture(autouse=True)
def short_switch_interval():
    # Only matters with a GIL: switch threads as often as possible.
    before = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(before)


def race(work, threads=THREADS):
    """Runs work(slot) on `threads` threads released at once; their results."""
    barrier = threading.Barrier(threads)
    results = [None] * threads
    errors = []

    def run(slot):
        try:
            barrier.wait(timeout=30)
            results[slot] = work(slot)
        except BaseException as error:  # reported below
            errors.append(error)

    workers = [threading.Thread(target=run, args=(slot,)) for slot in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(timeout=60)
    assert not any(worker.is_alive() for worker in workers), "a thread hung"
    if errors:
        raise errors[0]
    return results


def objects_in(value, module):
    """Every Object in a value of the Python view."""
    found = []
    stack = [value]
    while stack:
        value = stack.pop()
        if isinstance(value, module.Object):
            found.append(value)
            stack.extend(value.values())
        elif isinstance(value, list):
            stack.extend(value)
        elif isinstance(value, dict):
            stack.extend(value.values())
    return found


def assert_one_class_per_type(objects, module):
    classes = {}
    for x in objects:
        classes.setdefault(x.__type__, set()).add(type(x))
    assert classes and all(len(found) == 1 for found in classes.values()), classes
    for name, (cls,) in classes.items():
        assert cls.__name__ == name and cls.__base__ is module.Object
        published = getattr(module, name)
        if hasattr(published, "from_yaml_str"):
            continue  # a document class keeps its name over its root record's class
        assert published is cls
        assert all(isinstance(x, published) for x in objects if x.__type__ == name)


# The first call on a fresh document, by each way into its tree; `key` is
# the document's first field.
FIRST_CALLS = {
    "attribute": lambda doc, key: getattr(doc, key),
    "subscript": lambda doc, key: doc[key],
    "contains": lambda doc, key: key in doc,
    "keys": lambda doc, key: doc.keys(),
    "items": lambda doc, key: doc.items(),
    "len": lambda doc, key: len(doc),
    "iter": lambda doc, key: list(doc),
    "dir": lambda doc, key: dir(doc),
    "repr": lambda doc, key: repr(doc),
    "to_dict": lambda doc, key: doc.to_dict(),
}


@pytest.mark.parametrize("call", FIRST_CALLS.values(), ids=FIRST_CALLS.keys())
def test_racing_first_navigation_builds_one_tree(kind, call):
    cls, text, module = kind
    reference = cls.from_yaml_str(text)
    key = reference.keys()[0]  # taken here, so that the raced document is fresh
    expected = call(reference, key)
    for _ in range(ROUNDS):
        shared = cls.from_yaml_str(text)
        results = race(lambda slot: call(shared, key))
        assert all(result == expected for result in results)
        # All threads see the one tree that was kept: the same field values.
        fields = race(lambda slot: [shared[name] for name in shared])
        assert all(a is b for found in fields for a, b in zip(found, fields[0], strict=True))
        assert_one_class_per_type(objects_in(fields[0], module), module)


# Empty lists of records' fields are made when first read.
EMPTY_READS = [
    lambda x: x.categories,
    lambda x: x["categories"],
    lambda x: x.values()[1],
    lambda x: dict(x.items())["categories"],
]


def test_racing_first_reads_of_empty_lists_get_one_list_each():
    text = "categories: [{name: a}]\ncategorizations:\n" + "".join(
        f"- {{id: L-{i}, categories: []}}\n" for i in range(300))
    for _ in range(ROUNDS):
        records = LicenseClassifications.from_yaml_str(text).categorizations
        results = race(lambda slot: [EMPTY_READS[slot % len(EMPTY_READS)](x) for x in records])
        assert all(a is b for found in results for a, b in zip(found, results[0], strict=True))
        assert all(type(value) is list and value == [] for value in results[0])
        assert len({id(value) for value in results[0]}) == len(records)


def test_shared_and_own_documents_at_once(kind):
    cls, text, module = kind
    reference = cls.from_yaml_str(text)
    expected = [reference.to_json(), reference.to_dict(), repr(reference)]
    for _ in range(ROUNDS):
        shared = cls.from_yaml_str(text)

        def work(slot):
            own = cls.from_yaml_str(text)
            # Half of the threads start with the JSON, half with the tree.
            if slot % 2:
                json_text = shared.to_json()
                plain = shared.to_dict()
                text_form = repr(shared)
            else:
                text_form = repr(shared)
                plain = shared.to_dict()
                json_text = shared.to_json()
            got = [json_text, plain, text_form]
            fields = list(own)
            # By subscript: the probe has fields named like methods (items).
            equal = [shared[key] == own[key] for key in fields]
            unequal = [shared[key] != own[key] for key in fields]
            return got, own.to_json(), equal, unequal, objects_in([own[key] for key in fields], module)

        results = race(work)
        everything = objects_in([shared[key] for key in shared], module)
        for got, own_json, equal, unequal, own_objects in results:
            assert got == expected
            assert own_json == expected[0]
            assert all(equal) and not any(unequal)
            everything += own_objects
        assert_one_class_per_type(everything, module)


def test_threads_loading_distinct_documents_get_their_own():
    texts = [classifications_text(50 + slot) for slot in range(THREADS)]
    expected = [LicenseClassifications.from_yaml_str(text).to_json() for text in texts]
    for _ in range(ROUNDS):
        docs = race(lambda slot: LicenseClassifications.from_yaml_str(texts[slot]))
        assert [doc.to_json() for doc in docs] == expected
        assert [len(doc.categorizations) for doc in docs] == [50 + slot for slot in range(THREADS)]


def test_threads_failing_to_load_each_get_their_own_error():
    texts = [f"categories: [{{name: a}}]\ncategorizations: [{{id: X, categories: [b{slot}]}}]\n"
             for slot in range(THREADS)]
    messages = race(lambda slot: _error_of(texts[slot]))
    assert messages == [f"Field 'categorizations' is invalid: categorization 'X' references unknown "
                        f"category 'b{slot}'" for slot in range(THREADS)]


def _error_of(text):
    with pytest.raises(ValueError) as raised:
        LicenseClassifications.from_yaml_str(text)
    return str(raised.value)
