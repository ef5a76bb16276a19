"""What a loaded result holds, as `ombrix_model_bytes` counts it: the walk
reaches every member (the program fails on a value it cannot measure), and
lists, sets and maps end without room for elements they do not hold: where
a list outgrows what is reserved before reading, where a set drops repeated
elements and where a map takes a repeated key."""

import os
import pathlib
import re
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "samples/ort-result.yml"


@pytest.fixture
def model_bytes():
    probe = os.environ.get("OMBRIX_PROBE") or str(ROOT / "build/release/ombrix_probe")
    path = pathlib.Path(probe).with_name("ombrix_model_bytes")
    if not path.exists():
        pytest.skip("ombrix_model_bytes is built by `make build`")

    def run(document):
        done = subprocess.run([str(path), str(document)], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run


def aliased_nodes_and_repeats(text):
    """The sample with 3000 more graph nodes, each an alias of the first (one
    event for a record of several words: more than is reserved before
    reading), an edge given twice and a label key given twice."""
    nodes = "        nodes:\n        - &node {pkg: 0}\n" + "        - *node\n" * 3000
    text = text.replace("        nodes:\n        - pkg: 0\n", nodes)
    text = text.replace("        edges: []\n", "        edges: [{from: 0, to: 0}, {from: 0, to: 0}]\n")
    return text.replace('  trigger: "nightly"\n', '  trigger: "nightly"\n  job_id: "again"\n')


def row(out, kind):
    line = next(line for line in out.splitlines() if line.split()[:1] == [kind])
    return [int(field) for field in line.split()[1:-1]]


def totals(out):
    model, malloc = re.search(r"^model (\d+) .*malloc's count (\d+)$", out, re.M).groups()
    room = re.search(r"room for elements not held (\d+)", out).group(1)
    return int(model), int(malloc), int(room)


@pytest.mark.parametrize("variant", ["sample", "aliases and repeats"])
def test_lists_hold_no_room_beyond_their_elements(model_bytes, tmp_path, variant):
    document = SAMPLE
    if variant != "sample":
        document = tmp_path / "result.yml"
        document.write_text(aliased_nodes_and_repeats(SAMPLE.read_text()))
    out = model_bytes(document)
    assert totals(out)[2] == 0
    count = row(out, "DependencyGraphNode")[0]
    assert count == (1 if variant == "sample" else 3001)
    if variant != "sample":
        assert row(out, "DependencyGraphEdge")[0] == 1


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="the sanitizer's allocator keeps no malloc counts")
def test_the_model_counted_is_what_the_allocator_handed_out(model_bytes, corpus):
    document = corpus / "results/YaseenBabaShaik__ort__analyzer-result.yml"
    if not document.exists():
        pytest.skip("the corpus has no such result")
    out = model_bytes(document)
    model, malloc, room = totals(out)
    assert room == 0
    assert abs(model - malloc) < malloc / 100
    assert row(out, "Package")[0] == 639
