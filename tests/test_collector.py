"""The Object tree and the garbage collector: what a program can reach is
tracked (on the build with the GIL the rest of the tree stays out of the
collector's work), and a cycle made through anything a program can change
is collected."""

import gc
import pathlib
import sys
import weakref

import pytest

from ombrix.ort import LicenseClassifications, Object, OrtResult

SAMPLES = pathlib.Path(__file__).resolve().parent.parent / "samples"
FREE_THREADED = not getattr(sys, "_is_gil_enabled", lambda: True)()


class Marker:
    """Held by an Object that takes no weak reference, to watch it by."""


def watched(value, freed):
    """A weak reference that tells when `value` is freed (its callback
    appends to `freed`). Per-type instances take no weak reference on 3.11:
    there it refers to a marker that only the instance's __dict__ holds."""
    try:
        return weakref.ref(value, freed.append)
    except TypeError:
        marker = Marker()
        vars(value)["watched_by"] = marker
        return weakref.ref(marker, freed.append)


def collected(watch):
    """Whether the object of the weak reference is gone after a collection
    (or a few: on the free-threaded build a collection that another thread
    is running makes gc.collect() return at once)."""
    for _ in range(5):
        gc.collect()
        if watch() is None:
            return True
    return False


@pytest.fixture
def doc():
    return OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml"))


def containers_reached(value):
    """Every list, dict and Object reachable from value the way a program
    walks the tree: fields by items(), lists by iteration, dicts by values()."""
    found, pending = [], [value]
    while pending:
        value = pending.pop()
        if isinstance(value, list):
            pending.extend(value)
        elif isinstance(value, dict):
            pending.extend(value.values())
        elif isinstance(value, Object):
            pending.extend(v for _, v in value.items())
        else:
            continue
        found.append(value)
    return found


def test_whatever_a_program_reaches_is_tracked(doc):
    reached = [doc.analyzer, doc["scanner"], *(v for _, v in doc.items())]
    reached += doc.analyzer.result.packages + list(doc.advisor.results.values())
    reached += containers_reached([v for _, v in doc.items()])
    assert len(reached) > 200
    # Where the interpreter leaves dicts of atoms untracked (it tracks them
    # as soon as they get a container), so does the tree.
    atoms_only = lambda x: isinstance(x, dict) and not any(gc.is_tracked(v) for v in x.values())  # noqa: E731
    untracked = [x for x in reached if not gc.is_tracked(x)]
    assert all(atoms_only(x) for x in untracked)
    assert gc.is_tracked({"a": 1}) or untracked


@pytest.mark.skipif(FREE_THREADED, reason="the free-threaded build keeps its trees tracked")
def test_tree_stays_out_of_the_collector_until_reached(doc):
    run = doc.analyzer
    assert gc.is_tracked(run)
    # Nothing below the analyzer run has been handed out: the collector
    # sees none of it, and neither does gc.get_referents.
    hidden = [x for x in gc.get_referents(run) if isinstance(x, (list, dict, Object))]
    assert hidden == []
    packages = run.result.packages
    assert gc.is_tracked(packages) and all(gc.is_tracked(p) for p in packages)
    assert any(r is run.result for r in gc.get_referrers(packages))
    assert not any(r is packages for r in gc.get_referents(packages[0]))
    referents = gc.get_referents(run)
    assert any(r is run.result for r in referents)


# Each closes a cycle from deep inside the analyzer run back to it, through
# something a program can change.
def set_attribute(run):
    run.result.packages[0].back = run


def set_in_instance_dict(run):
    vars(run.result.packages[-1])["back"] = run


def append_to_list(run):
    run.result.packages.append(run)


def assign_list_element(run):
    licenses = run.result.packages[0].declared_licenses
    licenses[0] = [run]


def set_dict_item(run):
    run.environment.variables["back"] = {"run": run}


def through_get_referents(run):
    run.result.packages  # handed out: from here on the collector sees it
    found, pending = [], gc.get_referents(run)
    while pending:
        x = pending.pop()
        if isinstance(x, (list, dict, Object)):
            found.append(x)
            pending.extend(gc.get_referents(x))
    assert any(isinstance(x, list) for x in found)
    for x in found:
        if isinstance(x, list):
            x.append(run)
        elif isinstance(x, dict):
            x["back"] = run
        else:
            x.back = run


class AppendOnEqual:
    """Equal to anything but a list, to which it appends what it holds."""

    def __init__(self, held):
        self.held = held

    def __eq__(self, other):
        if isinstance(other, list):
            other.append(self.held)
            return False
        return True


def through_equality(run):
    first = run.result.packages[0]
    twin = type(first)(first.__type__, {name: AppendOnEqual(run) for name in first.keys()})
    assert twin != first


@pytest.mark.parametrize(
    "close_cycle",
    [set_attribute, set_in_instance_dict, append_to_list, assign_list_element, set_dict_item,
     through_get_referents, through_equality],
)
def test_cycle_through_the_tree_is_collected(close_cycle):
    doc = OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml"))
    run = doc.analyzer
    freed = []
    watch = watched(run, freed)
    close_cycle(run)
    del run, doc
    assert collected(watch) and len(freed) == 1


def test_cycle_through_advisor_results_is_collected():
    doc = OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml"))
    advisor = doc.advisor
    freed = []
    watch = watched(advisor, freed)
    next(iter(advisor.results.values())).append(advisor)
    del advisor, doc
    assert collected(watch) and len(freed) == 1


def test_values_a_constructor_kept_can_close_a_cycle():
    text = "categories:\n- name: a\n- name: b\ncategorizations: []\n"
    LicenseClassifications.from_yaml_str(text).categories  # the class exists from here on
    cls = type(LicenseClassifications.from_yaml_str(text).categories[0])
    kept = []

    def init(self, type_name, fields):
        kept.append(self)

    cls.__init__ = init
    try:
        doc = LicenseClassifications.from_yaml_str(text)
        doc.categories
    finally:
        del cls.__init__
    assert len(kept) == 2 and all(gc.is_tracked(x) for x in kept)
    freed = []
    watch = watched(kept[0], freed)
    kept[0].back = doc.categories
    del doc
    kept.clear()
    assert collected(watch) and len(freed) == 1


def test_tree_without_cycles_is_freed_by_reference_counts():
    doc = OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml"))
    packages = doc.analyzer.result.packages
    freed = []
    watch = watched(packages[0], freed)
    gc.disable()
    try:
        del packages, doc
        assert watch() is None and len(freed) == 1
    finally:
        gc.enable()
