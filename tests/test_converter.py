"""The document view is built by the converter over the record descriptors;
the probe module's reference Serializer, fed by its plain walk over the
same descriptors, builds it too (`view(kind, text, how)`). Both must
give the same tree: equal, the same field order, the same classes (by name)
and types of every value, records with merged keys as Object or dict alike."""

import json
import pathlib
import random
import subprocess
import sys

import pytest

from conftest import PROBE_BASE, ROOT, corpus_dir
from ombrix.ort import OrtResult

RUN = "{config: c, start_time: s, end_time: e, machine: {os: l, cores: 2, label: 7}, grade: GOOD}"
ISSUE = "{timestamp: t, source: s, message: m, severity: 2}"

PROBE_TEXTS = [
    "",
    "text: 1.10\nmaybe: ~\nflag: true\nu8: 255\nu32: 7\nu64: 18446744073709551615\ni64: -5\nf64: 2.5\n"
    "named: 'caf\u00e9 \u2603'\nomitted: here\n",
    "list: [b, a, b, '']\nset: [b, a, b]\nmap: {z: 1, a: 2, z: 3}\nlevel: HIGH\nlevels: [1, 2, LOW]\n",
    "free: {b: 1, a: [true, ~, 2.5, '5', -0, 18446744073709551615, {y: 1, x: 2}], c: .inf}\n",
    "item: {name: i, note: n}\nitems: [{name: a}, {name: b, flag: false}]\nitem_set: [{name: a}, {name: a}]\n"
    "maybe_list: [a]\nmaybe_map: {k: {name: v}}\nlenient: {a: 1, b: 2}\nsingle: {}\nempty: {}\n",
    # A record with merged keys: an Object as a field's value, a dict in a list.
    f"run: {RUN}\nruns: [{RUN}, {RUN}]\n",
    "sourced: {name: n, origin: {url: u, revision: r}}\nsources: [{name: a, origin: {artifact: x}}, {name: b, origin: ~}]\n",
    "storage: {type: x, b: 5, a: [true, 5.0, '5']}\nstorages: {s1: {z: 1, a: 2}, s0: }\n",
    f"issues: {{'Maven:a:b:1': [{ISSUE}], 'NPM::c:2': []}}\nids: ['x:y:z:1', 'x:y:z:1', 'a:b:c:2']\n"
    "maybe_id: 'q:r:s:t'\nvcs_info: {type: GIT, revision: r}\nartifact: {url: u, hash: {value: v, algorithm: sha1}}\n",
    "edges: [{from: 1, to: 2}, {from: 1, to: 2, note: again}, {from: 2, to: 1}]\n"
    "spans: [{path: p, start_line: 1, end_line: 2}]\npurl: 'pkg:maven/g/a@1'\ngrade: BAD\n",
]


def same_tree(a, b, path="root"):
    """Asserts that `a` and `b` are the same tree, value by value."""
    assert type(a).__name__ == type(b).__name__, path
    if hasattr(a, "__type__"):
        assert a.__type__ == b.__type__, path
        assert a.keys() == b.keys(), path
        for key in a.keys():
            same_tree(a[key], b[key], f"{path}.{key}")
    elif isinstance(a, dict):
        assert list(a) == list(b), path
        for key in a:
            same_tree(a[key], b[key], f"{path}[{key!r}]")
    elif isinstance(a, list):
        assert len(a) == len(b), path
        for i, (x, y) in enumerate(zip(a, b)):
            same_tree(x, y, f"{path}[{i}]")
    else:
        assert a == b or (a != a and b != b), path


def check_views(probe_module, kind, text):
    made = probe_module.view(kind, text, "converter")
    walked = probe_module.view(kind, text, "walk")
    same_tree(made, walked)
    assert made == walked
    return made


@pytest.mark.parametrize("text", PROBE_TEXTS)
def test_probe_documents(probe_module, text):
    root = check_views(probe_module, "Probe", PROBE_BASE + text)
    assert type(root).__name__ == "Probe"


def test_merged_records_direct_and_nested(probe_module):
    root = check_views(probe_module, "Probe", PROBE_BASE + f"run: {RUN}\nruns: [{RUN}]\n")
    assert type(root.run).__name__ == "Run" and root.run.keys()[:4] == ["start_time", "end_time", "machine", "grade"]
    assert type(root["runs"][0]) is dict and list(root["runs"][0]) == root.run.keys()


def test_strings_are_shared_not_confused(probe_module):
    # Short repeated values may share one str; values that differ, or that
    # collide in the cache, must not.
    values = [f"v{i % 50}" for i in range(3000)] + [f"w{i}" for i in range(5000)] + ["x" * 40] * 3
    text = PROBE_BASE + "list: [" + ", ".join(values) + "]\n"
    root = check_views(probe_module, "Probe", text)
    assert root.list == values


def unkeyed_collisions(count):
    """Texts of 15 printable bytes that all land in one run of slots of a
    table hashed the unkeyed way (a word at a time: xor, then multiply by an
    odd constant; then the rest), whatever its size up to 2**23 slots: the
    low 52 bits of the hash before its last mix are the same for all. Made
    at will, as the hash is invertible."""
    rng = random.Random(23)
    mask = (1 << 64) - 1
    target = rng.getrandbits(52)
    found = set()
    while len(found) < count:
        first = bytes(rng.randrange(0x20, 0x7f) for _ in range(8))
        state = ((15 * 0x9E3779B97F4A7C15) ^ int.from_bytes(first, "little")) * 0xFF51AFD7ED558CCD & mask
        rest = (target ^ state) & ((1 << 52) - 1)
        low = rest.to_bytes(7, "little")[:6]
        if all(0x20 <= b < 0x7f for b in low):
            found.update(first + (rest | top << 52).to_bytes(7, "little") for top in range(2, 8))
    return sorted(t.decode() for t in found)[:count]


def test_crafted_colliding_texts_take_no_more_probes_than_others(probe_module):
    # Texts that collide under an unkeyed hash, next to ordinary ones: the
    # table of shared strs is keyed, so they spread like any others, and a
    # lookup reads a few slots, not a run as long as the texts before it.
    crafted = unkeyed_collisions(1200)
    ordinary = [f"ordinary-{i}" for i in range(1200)]
    text = json.dumps({"categories": [{"name": "c"}], "categorizations": [
        {"id": name, "categories": ["c"]} for name in crafted + ordinary]})
    lookups, probes = probe_module.shared_string_counts("LicenseClassifications", text)
    assert lookups >= 2 * 2400 and probes <= 4 * lookups
    root = probe_module.view("LicenseClassifications", text, "converter")
    assert sorted(x.id for x in root.categorizations) == sorted(crafted + ordinary)
    # Still shared: the table is a cache, whose full sets give a slot to a
    # newcomer at random, so a value may now and then start a second str.
    assert len({id(c) for x in root.categorizations for c in x.categories}) < 10


@pytest.mark.skipif(not hasattr(sys, "_is_interned"), reason="sys._is_interned is new in 3.13")
def test_map_keys_are_not_interned_the_names_of_the_model_are(probe_module):
    # Interned strs live as long as the process on CPython 3.13: the keys of
    # a document's maps are its data and must go with the document.
    fresh = f"{random.getrandbits(64):x}"
    keys = [f"key-{fresh}-{i}" for i in range(50)]
    text = PROBE_BASE + "map: {" + ", ".join(f"{k}: {i}" for i, k in enumerate(keys)) + "}\n" + \
        f"issues: {{'Maven:g:a-{fresh}:1': []}}\nstorages: {{s-{fresh}: {{x-{fresh}: 1}}}}\n"
    root = probe_module.view("Probe", text, "converter")
    labels = OrtResult.from_yaml_str(
        "repository: {vcs: {type: Git, url: u, revision: r, path: ''}, "
        "vcs_processed: {type: Git, url: u, revision: r, path: ''}, config: {}}\n"
        f"labels: {{label-{fresh}: v}}\n").labels
    data_keys = [*root.map, *root.issues, *root.storages, *root.storages[f"s-{fresh}"], *labels]
    assert len(data_keys) == 54 and not any(sys._is_interned(key) for key in data_keys)
    assert all(sys._is_interned(name) for name in [root.__type__, *root.keys()])


@pytest.mark.parametrize("sample", sorted((ROOT / "samples").glob("*.yml")), ids=lambda p: p.name)
def test_samples(probe_module, sample):
    kind = {"ort-result.yml": "OrtResult", "license-classifications.yml": "LicenseClassifications"}.get(
        sample.name, "RepositoryConfiguration")
    check_views(probe_module, kind, sample.read_text())


KINDS = {"results": "OrtResult", "repo-configs": "RepositoryConfiguration",
         "classifications": "LicenseClassifications"}


def test_corpus(probe_module, corpus):
    checked = 0
    for folder, kind in KINDS.items():
        for path in sorted((corpus / folder).iterdir()):
            text = path.read_text(errors="replace")
            try:
                check_views(probe_module, kind, text)
            except ValueError:
                continue  # a document that does not load
            checked += 1
    if not checked:
        pytest.skip("no document of the corpus loads")


def test_generated_result(probe_module, tmp_path):
    generator = corpus_dir().parent / "tools/gen_ort_result.py"
    if not generator.exists():
        pytest.skip("no generator of results here")
    text = subprocess.run([sys.executable, str(generator), "60"], capture_output=True, text=True,
                          check=True).stdout
    root = check_views(probe_module, "OrtResult", text)
    assert type(root.analyzer).__name__ == "AnalyzerRun"
