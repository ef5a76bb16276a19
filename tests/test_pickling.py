"""Documents and Objects pickle and copy: a document as its JSON text, back to
a document of the same class and the same JSON; an Object as its type name
and fields, back to an instance of the same per-type class that compares
equal. Process pools return them under every start method, and a
dask.distributed cluster of worker processes gathers them back."""

import concurrent.futures
import copy
import json
import multiprocessing
import os
import pathlib
import pickle
import re
import subprocess
import sys

import pytest

from conftest import import_or_skip
from ombrix import ort
from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

SAMPLES = pathlib.Path(__file__).resolve().parent.parent / "samples"
DOCUMENTS = [
    (LicenseClassifications, "license-classifications.yml"),
    (RepositoryConfiguration, "repository-configuration.ort.yml"),
    (OrtResult, "ort-result.yml"),
]

COPIES = {
    **{f"pickle protocol {p}": (lambda x, p=p: pickle.loads(pickle.dumps(x, protocol=p)))
       for p in range(2, pickle.HIGHEST_PROTOCOL + 1)},
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


def same_document(a, b):
    return type(a) is type(b) and json.loads(a.to_json()) == json.loads(b.to_json())


@pytest.mark.parametrize("how", COPIES.values(), ids=COPIES.keys())
@pytest.mark.parametrize("cls, name", DOCUMENTS, ids=[name for _, name in DOCUMENTS])
def test_documents_round_trip(cls, name, how):
    doc = cls.from_yaml_file(str(SAMPLES / name))
    back = how(doc)
    assert back is not doc
    assert same_document(back, doc)
    assert back.to_dict() == doc.to_dict()


def test_documents_pickle_as_json_read_back_exactly():
    # Text that JSON writes raw but YAML refuses or folds: DEL, C1 controls
    # (U+0085 is a line break to YAML), U+FFFE, U+FFFF.
    name = "a\x7f\x80\x85\x9f\ufffe\uffff\u2028é😀\t\"\\b"
    written = re.sub("[\x7f-\x9f\ufffe\uffff]", lambda m: f"\\u{ord(m.group()):04x}",
                     json.dumps(name, ensure_ascii=False))
    doc = LicenseClassifications.from_yaml_str('{"categories": [{"name": %s}]}' % written)
    assert doc.categories[0].name == name
    back = pickle.loads(pickle.dumps(doc))
    assert back.categories[0].name == name
    assert back.to_json() == doc.to_json()


def test_a_navigated_document_pickles_the_same():
    doc = OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml"))
    doc.analyzer  # noqa: B018 - builds the tree
    assert same_document(pickle.loads(pickle.dumps(doc)), doc)


@pytest.mark.parametrize("how", COPIES.values(), ids=COPIES.keys())
def test_objects_round_trip_to_their_own_class(how):
    doc = OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml"))
    packages = doc.analyzer.result.packages
    back = how(packages)
    assert back == packages
    for original, copied in zip(packages, back):
        assert type(copied) is type(original) is ort.Package
        assert type(copied.vcs) is ort.VcsInfo
        assert copied.keys() == original.keys()
    whole = how(doc.analyzer)
    assert type(whole) is ort.AnalyzerRun and whole == doc.analyzer


def test_deepcopy_copies_values_and_copy_shares_them():
    package = OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml")).analyzer.result.packages[0]
    assert copy.copy(package).declared_licenses is package.declared_licenses
    deep = copy.deepcopy(package)
    assert deep.declared_licenses == package.declared_licenses
    assert deep.declared_licenses is not package.declared_licenses


@pytest.mark.parametrize("how", COPIES.values(), ids=COPIES.keys())
def test_plain_objects_stay_plain(how):
    obj = ort.Object("Made", {"a": [1, ort.Object("Inner", {"b": None})], "keys": 2})
    back = how(obj)
    assert type(back) is ort.Object and back == obj
    assert back["keys"] == 2 and back.a[1].__type__ == "Inner"


def test_an_object_unpickles_where_no_document_made_its_class():
    package = OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml")).analyzer.result.packages[0]
    code = ("import pickle, sys; from ombrix import ort; p = pickle.loads(sys.stdin.buffer.read()); "
            "print(type(p) is ort.Package, isinstance(p.vcs, ort.VcsInfo), p.id)")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], input=pickle.dumps(package),
                         capture_output=True, env=env, check=True)
    assert out.stdout.decode().split() == ["True", "True", package.id]


# Children of spawn and forkserver import the test module and the package
# from the parent's sys.path, which multiprocessing hands over.
def load_with_packages(path):
    doc = OrtResult.from_yaml_file(path)
    return doc, doc.analyzer.result.packages


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
def test_process_pools_return_documents_and_packages(method):
    if method not in multiprocessing.get_all_start_methods():
        pytest.skip(f"no {method} start method here")
    path = str(SAMPLES / "ort-result.yml")
    mine = OrtResult.from_yaml_file(path)
    context = multiprocessing.get_context(method)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        results = list(pool.map(load_with_packages, [path] * 3))
    for doc, packages in results:
        assert same_document(doc, mine)
        assert packages == mine.analyzer.result.packages
        assert all(type(p) is ort.Package for p in packages)
        assert doc.analyzer.result.packages == packages


def test_a_dask_cluster_of_worker_processes_gathers_documents_and_packages(tmp_path):
    distributed = import_or_skip("distributed")
    text = (SAMPLES / "ort-result.yml").read_text(encoding="utf-8")
    paths = []
    for i in range(4):
        path = tmp_path / f"result-{i}.yml"
        path.write_text(text, encoding="utf-8")
        paths.append(str(path))
    mine = OrtResult.from_yaml_str(text)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        docs = client.gather(client.map(OrtResult.from_yaml_file, paths))
        packages = client.gather(client.map(load_with_packages, paths))
    assert len(docs) == 4 and all(same_document(doc, mine) for doc in docs)
    assert all(found == mine.analyzer.result.packages for _, found in packages)
