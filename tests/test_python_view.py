"""The Python view of every kind of value, on the probe record (see
tests/probe/records.hpp): the same keys and order as the JSON output, with
the view's own rules for records with merged keys, sets, maps, enumerations
and free-form values."""

import json

import pytest

BASE = "required_item: {name: x}\n"
RUN = "{config: c, start_time: s, end_time: e, machine: {os: l, cores: 2}, extra: 1}"


@pytest.fixture
def load(probe_module):
    return lambda text: probe_module.Probe.from_yaml_str(BASE + text)


@pytest.mark.parametrize(
    "text",
    [
        "",
        "text: 1.10\nmaybe: ~\nflag: true\nu8: 255\nu32: 7\ni64: -5\nf64: 2.5\n",
        "list: [b, a, b]\nset: [b, a, b]\nmap: {z: 1, a: 2, z: 3}\nomitted: here\n",
        "free: {b: 1, a: [true, ~, 2.5, '5', -0, 18446744073709551615, {y: 1, x: 2}]}\n",
        "item: {name: i, note: n}\nitems: [{name: a}, {name: b, flag: false}]\nitem_set: [{name: a}, {name: a}]\n",
        "maybe_list: [a]\nmaybe_map: {k: {name: v}}\nlenient: {a: 1, b: 2}\nsingle: {}\nempty: {}\n",
        "level: HIGH\nlevels: [1, 2]\n",
        f"run: {RUN}\nruns: [{RUN}, {RUN}]\n",
        "sourced: {name: n, origin: {url: u, revision: r}}\n",
        "sourced: {name: n, origin: [a]}\n",
        "sourced: {name: n, origin: ~}\n",
        "storage: {type: x, b: 5, a: [true, 5.0, '5']}\nstorages: {s1: {z: 1, a: 2}, s0: }\n",
        "issues: {'Maven:a:b:1': [{timestamp: t, source: s, message: m, severity: 2}], 'NPM::c:2': []}\n"
        "ids: ['x:y:z:1', 'x:y:z:1']\nvcs_info: {type: GIT, revision: r}\nartifact: {url: u}\n",
    ],
)
def test_view_matches_json(load, text):
    doc = load(text)
    plain = doc.to_dict()
    assert plain == json.loads(doc.to_json())
    assert doc.keys() == list(plain)
    for key, value in plain.items():
        if isinstance(value, dict):
            assert list(value) == list(json.loads(doc.to_json())[key])


def test_records_become_per_type_objects(load, probe_module):
    doc = load("item: {name: i}\nitems: [{name: a}]\nmaybe_map: {k: {name: v}}\n")
    Object = probe_module.Object
    assert type(doc.item).__name__ == "Item" and isinstance(doc.item, Object)
    assert callable(doc.items)  # the method wins; the field is reached by subscript
    assert doc["items"][0].__type__ == "Item" and doc.maybe_map["k"].name == "v"
    assert type(doc["items"][0]) is type(doc.item)
    assert doc.item.keys() == ["name", "flag", "note"] and doc.item.note is None
    assert doc.lenient is None


def test_absent_values_and_omitted_keys(load):
    doc = load("")
    assert doc.maybe is None and doc.item is None
    assert "omitted" not in doc and "omitted" not in doc.keys()
    assert load("omitted: x\n").omitted == "x"


def test_scalars_and_collections(load):
    doc = load("u64: 18446744073709551615\ni64: -9223372036854775808\nset: [b, a, b]\n"
               "map: {z: 1, a: 2, z: 3}\nlevel: 3\nlevels: [LOW, 2]\nf64: .inf\n")
    assert doc.u64 == 2**64 - 1 and doc.i64 == -(2**63)
    assert doc.set == ["b", "a"] and doc.map == {"z": "3", "a": "2"} and list(doc.map) == ["z", "a"]
    assert doc.level == "HIGH" and doc.levels == ["LOW", "MEDIUM"]
    assert doc.f64 == float("inf") and '"f64": null' in doc.to_json()


def test_free_form_values(load):
    doc = load("free: {b: 1, a: [true, ~, 2.5, '5', -3, 18446744073709551615]}\n")
    assert doc.free == {"a": [True, None, 2.5, "5", -3, 18446744073709551615], "b": 1}
    assert list(doc.free) == ["a", "b"]


def test_records_with_merged_keys(load, probe_module):
    doc = load(f"run: {RUN}\nruns: [{RUN}]\n")
    run = doc.run
    assert isinstance(run, probe_module.Object) and run.__type__ == "Run"
    assert run.keys() == ["start_time", "end_time", "machine", "config", "level"]
    assert run.machine.__type__ == "Machine"
    assert type(doc.runs[0]) is dict
    assert list(doc.runs[0]) == ["start_time", "end_time", "machine", "config", "level"]
    assert doc.runs[0]["machine"].__type__ == "Machine"


def test_free_map_records(load, probe_module):
    doc = load("storage: {type: x, b: 5, a: [true, 5.0, '5']}\nstorages: {s1: {z: 1, a: 2}, s0: }\n")
    assert doc.storage.__type__ == "Storage" and doc.storage.keys() == ["a", "b", "type"]
    assert doc.storage.a == [True, 5.0, "5"]
    assert type(doc.storages["s1"]) is dict and list(doc.storages["s1"]) == ["a", "z"]
    assert doc.storages == {"s1": {"a": 2, "z": 1}, "s0": {}}


def test_forms_tried_in_order(load):
    assert load("sourced: {name: n, origin: {url: u, revision: r}}\n").sourced.origin.__type__ == (
        "RepositoryForm")
    assert load("sourced: {name: n, origin: [a]}\n").sourced.origin.__type__ == "ArtifactForm"
    assert load("sourced: {name: n, origin: ~}\n").sourced.origin is None


def test_identifiers_are_text(load):
    doc = load("issues: {'Maven:a:b:1': []}\nids: ['x:y:z:1', 'x:y:z:1', 'X:y:z:1']\nmaybe_id: ':::'\n")
    assert doc.issues == {"Maven:a:b:1": []} and doc.ids == ["x:y:z:1", "X:y:z:1"] and doc.maybe_id == ":::"


def test_a_failed_conversion_leaves_the_view_empty(probe_module):
    # Publishing a new per-type class fails here; the error reaches every
    # kind of navigation call, and the next call converts again.
    code = """
import sys, _ombrix_probe
class Refusing:
    def __setattr__(self, name, value):
        raise RuntimeError("read-only")
real = sys.modules["_ombrix_probe"]
sys.modules["_ombrix_probe"] = Refusing()
doc = _ombrix_probe.Probe.from_yaml_str("required_item: {name: x}")
for call in (len, repr, list, lambda d: d.keys(), lambda d: d["text"], lambda d: "text" in d):
    try:
        call(doc)
    except RuntimeError as error:
        print("raised", error)
sys.modules["_ombrix_probe"] = real
print(len(doc) > 0, doc.required_item.name)
"""
    import os
    import subprocess
    import sys

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0] == "raised read-only" and lines[-1] == "True x"
