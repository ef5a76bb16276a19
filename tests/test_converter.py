"""The document view is built by the converter over the record descriptors;
the Serializer's walk over the codecs, which the JSON writer takes too,
stays reachable through the probe module (`view(kind, text, how)`). Both must
give the same tree: equal, the same field order, the same classes (by name)
and types of every value, records with merged keys as Object or dict alike."""

import pathlib
import subprocess
import sys

import pytest

from conftest import PROBE_BASE, ROOT, corpus_dir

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
