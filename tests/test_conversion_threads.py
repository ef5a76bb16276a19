"""Conversion and plain forms while other threads collect garbage and change
the lists and dicts of a tree. On a free-threaded interpreter a long
conversion lets the collector's pauses through now and then: whatever the
collector sees meanwhile must be sound, and the tree built must be whole."""

import gc
import threading
import time

from ombrix.ort import LicenseClassifications

COUNT = 20000


def classifications_text(count):
    lines = ["categories:"] + [f"- {{name: c{i}, description: d{i}}}" for i in range(20)]
    lines.append("categorizations:")
    lines += [f"- {{id: L-{i}, categories: [c{i % 20}, c{i % 7}]}}" for i in range(count)]
    return "\n".join(lines) + "\n"


def run_together(workers, background, pause=0.0):
    """Runs the workers and, until they are done, `background` in a loop,
    `pause` seconds apart."""
    done = threading.Event()
    errors = []

    def guarded(work):
        try:
            work()
        except BaseException as error:  # reported below
            errors.append(error)

    def loop():
        while not done.is_set():
            guarded(background)
            time.sleep(pause)

    side = threading.Thread(target=loop)
    threads = [threading.Thread(target=guarded, args=(work,)) for work in workers]
    side.start()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    done.set()
    side.join(timeout=60)
    assert not side.is_alive() and not any(thread.is_alive() for thread in threads), "a thread hung"
    if errors:
        raise errors[0]


def test_trees_built_while_collecting_are_whole():
    text = classifications_text(COUNT)
    expected = LicenseClassifications.from_yaml_str(text).to_dict()
    results = []
    collections = []

    def collect():
        collections.append(gc.collect())

    def convert():
        for _ in range(3):
            doc = LicenseClassifications.from_yaml_str(text)
            results.append(doc.to_dict() == expected and len(doc.categorizations) == COUNT)

    # Back to back, collections would leave the workers a few microseconds
    # between pauses, as they would any Python thread; a millisecond apart
    # they still come by the dozen during the conversions.
    run_together([convert, convert], collect, pause=0.001)
    assert results == [True] * 6
    assert len(collections) >= 5


def test_plain_forms_while_the_tree_changes():
    doc = LicenseClassifications.from_yaml_str(classifications_text(2000))
    categories = doc.categorizations[0].categories
    before = list(categories)
    extra = {"k": [1, 2]}
    seen = []

    def change():
        categories.append(extra)
        doc.categorizations.append(categories)
        doc.categorizations.pop()
        categories.pop()

    def plain():
        for _ in range(20):
            first = doc.to_dict()["categorizations"][0]["categories"]
            seen.append(first in (before, before + [{"k": [1, 2]}]))

    run_together([plain, plain], change)
    assert seen == [True] * 40
    assert categories == before and len(doc.categorizations) == 2000
