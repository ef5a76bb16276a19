"""The document view: the cached tree of Objects behind each document, its
delegating methods, and its behaviour under threads."""

import json
import os
import pathlib
import threading

import pytest

from ombrix.ort import LicenseClassifications, Object

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOC = "categories: [{name: a, description: d}, {name: b}]\ncategorizations: [{id: MIT, categories: [a, b]}]\n"


def load(text=DOC):
    return LicenseClassifications.from_yaml_str(text)


def fixtures(corpus_path=None):
    texts = [DOC, "---\n", (ROOT / "samples/license-classifications.yml").read_text()]
    if corpus_path:
        for path in sorted((corpus_path / "classifications").glob("*.yml")):
            try:
                LicenseClassifications.from_yaml_file(str(path))
            except ValueError:
                continue
            texts.append(path.read_text(encoding="utf-8-sig"))
    return texts


def test_navigation():
    doc = load()
    assert len(doc) == 2 and list(doc) == ["categories", "categorizations"] == doc.keys()
    assert doc.items() == [("categories", doc.categories), ("categorizations", doc.categorizations)]
    assert doc.categories is doc["categories"] is doc.categories
    assert doc.categorizations[0].categories == ["a", "b"]
    assert "categories" in doc and "missing" not in doc
    assert repr(doc) == ("LicenseClassifications(categories=[LicenseCategory(name='a', description='d'), "
                         "LicenseCategory(name='b', description='')], categorizations=["
                         "LicenseCategorization(id='MIT', categories=['a', 'b'])])")
    assert doc.__dir__() == ["from_yaml_str", "from_yaml_file", "to_json", "to_dict", "keys", "items",
                             "categories", "categorizations"]
    assert dir(doc) == sorted(dir(doc))


def test_missing_names_and_wrong_types():
    doc = load()
    with pytest.raises(AttributeError, match="^'LicenseClassifications' object has no attribute 'missing'$"):
        doc.missing
    with pytest.raises(AttributeError, match="^'LicenseClassifications' object has no attribute '__type__'$"):
        doc.__type__
    with pytest.raises(AttributeError, match="'values'"):
        doc.values
    with pytest.raises(KeyError) as caught:
        doc["missing"]
    assert caught.value.args == ("missing",)
    for call in (lambda: doc[0], lambda: 0 in doc):
        with pytest.raises(TypeError) as caught:
            call()
        assert caught.value.__notes__ == ["while processing 'name'"]
    assert doc.from_yaml_str("{}").keys() == ["categories", "categorizations"]


def test_to_json_leaves_the_view_alone():
    doc = load()
    before = doc.to_json()
    root = doc.categories
    assert doc.to_json() == before and doc.categories is root


def test_two_conversions_give_equal_trees():
    a, b = load(), load()
    assert a != b and a.categories == b.categories
    assert a.to_dict() == b.to_dict()


def test_plain_form_matches_json_over_all_fixtures():
    corpus_path = pathlib.Path(os.environ.get("OMBRIX_CORPUS") or ROOT.parent / "shared/corpus")
    for text in fixtures(corpus_path if corpus_path.is_dir() else None):
        doc = load(text)
        plain = doc.to_dict()
        assert plain == json.loads(doc.to_json())
        assert doc.keys() == list(plain)
        assert json.dumps(plain, indent=2, ensure_ascii=False) == doc.to_json()


def test_first_navigation_from_many_threads_gives_one_root():
    for _ in range(20):
        doc = load()
        barrier = threading.Barrier(8)
        seen = [None] * 8

        def navigate(slot):
            barrier.wait()
            seen[slot] = doc["categories"]

        threads = [threading.Thread(target=navigate, args=(i,)) for i in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert all(value is seen[0] for value in seen)
        assert isinstance(seen[0][0], Object)


def test_parallel_loads_and_conversions_agree():
    text = (ROOT / "samples/license-classifications.yml").read_text()
    expected = load(text).to_dict()
    barrier = threading.Barrier(8)
    results = [None] * 8

    def work(slot):
        barrier.wait()
        out = []
        for _ in range(10):
            doc = load(text)
            out.append((doc.to_dict(), json.loads(doc.to_json()), repr(doc)))
        results[slot] = out

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    reference_repr = repr(load(text))
    for out in results:
        for plain, from_json, text_repr in out:
            assert plain == expected == from_json and text_repr == reference_repr


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_loading_and_converting_does_not_grow_memory():
    if "ASAN_OPTIONS" in os.environ:
        pytest.skip("the sanitizer's allocator keeps freed memory in quarantine")
    text = (ROOT / "samples/license-classifications.yml").read_text()
    big = "categories:\n" + "".join(f"- name: c{i}\n" for i in range(50)) + "categorizations:\n" + "".join(
        f"- id: L{i}\n  categories: [c{i % 50}, c{(i * 7) % 50}]\n" for i in range(3000))

    def cycle():
        for source in (text, big):
            doc = load(source)
            doc.to_dict(), repr(doc), doc.to_json(), list(doc.categories)
            try:
                load(source + "\nextra: 1\n")
            except ValueError:
                pass

    for _ in range(30):
        cycle()
    before = resident_bytes()
    for _ in range(200):
        cycle()
    grown = resident_bytes() - before
    assert grown < 8 * 1024 * 1024, f"resident size grew by {grown} bytes"


def test_a_cycle_through_the_view_is_collected():
    import gc
    import weakref

    class Marker:
        pass

    doc = load()
    marker = Marker()
    doc.categories[0].back = doc  # document -> view -> Object.__dict__ -> document
    doc.categories[1].marker = marker
    gone = weakref.ref(marker)
    assert gc.is_tracked(doc)
    del doc, marker
    gc.collect()
    assert gone() is None
