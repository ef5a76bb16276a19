"""The limits that keep hostile documents from costing more than their size:
alias expansion, nesting depth and the room made for a list before its
elements are read. Checked on the probe record (see tests/probe/probe.cpp),
whose root skips the keys it does not declare, and on ORT results."""

import json
import os
import subprocess
import sys

import pytest

from ombrix.ort import OrtResult

BASE = "required_item: {name: x}\n"


def error(probe, text):
    with pytest.raises(ValueError) as caught:
        probe(text)
    return str(caught.value)


def laughs(width, levels, use):
    """A list of `width` scalars anchored as a0, then `levels` lists, each
    aliasing the one before ten times; `use` holds the lines that use them."""
    lines = [f"a0: &a0 [{', '.join(['lol'] * width)}]"]
    for level in range(1, levels + 1):
        lines.append(f"a{level}: &a{level} [{', '.join([f'*a{level - 1}'] * 10)}]")
    return BASE + "\n".join(lines) + "\n" + use + "\n"


@pytest.mark.parametrize(
    "width, levels",
    [
        (10, 3),  # 10,000 scalars from 61 events
        (10, 9),  # a billion
        (1000, 3),  # a large anchor aliased a thousand times: few aliases, much output
    ],
)
def test_alias_expansion_beyond_a_hundred_times_the_document_fails(probe, width, levels):
    assert error(probe, laughs(width, levels, f"free: *a{levels}")) == "repetition limit exceeded"


def test_honest_alias_use_loads(probe):
    # 1,332 events replayed from a document of 48.
    out = json.loads(probe(laughs(10, 2, "free: *a2")))
    assert out["free"] == [[["lol"] * 10] * 10] * 10


def test_aliases_in_skipped_values_cost_nothing(probe):
    # Values the probe skips unread are never replayed, however large.
    out = json.loads(probe(laughs(10, 9, "junk: [*a9, *a9]\ntext: t")))
    assert out["text"] == "t"


def flat_aliases(count):
    """One anchored list of 198 scalars (200 events) aliased `count` times:
    the document has count + 211 events, and replays 200 * count."""
    anchored = ", ".join(["s"] * 198)
    return BASE + f"a0: &a [{anchored}]\nfree: [{', '.join(['*a'] * count)}]\n"


def test_alias_expansion_limit_is_a_hundred_times_the_events(probe):
    # 200 * 211 == 100 * (211 + 211): exactly at the limit.
    assert len(json.loads(probe(flat_aliases(211)))["free"]) == 211
    assert error(probe, flat_aliases(212)) == "repetition limit exceeded"


def flow(depth, opener="["):
    closer = {"[": "]", "{a: ": "}"}[opener]
    return opener * depth + "x" + closer * depth


def block(depth):
    # A mapping {k: {k: ... v}} of `depth` levels, each one indented further.
    lines = [" " * level + "k:" for level in range(1, depth + 1)]
    return "\n" + "\n".join(lines) + " v"


# Each form, and where its 129th level starts when the key `free` or `junk`
# holds 128 levels below the root mapping.
FORMS = {
    "flow sequences": (flow, "line 2 column 134"),
    "flow mappings": (lambda depth: flow(depth, "{a: "), "line 2 column 515"),
    "block mappings": (block, "line 130 column 129"),
}


@pytest.mark.parametrize("key", ["free", "junk"])  # read, and skipped unread
@pytest.mark.parametrize("form", FORMS)
def test_nesting_limit_holds_while_parsing(probe, form, key):
    nested, position = FORMS[form]
    # The root mapping is the first level.
    assert json.loads(probe(BASE + f"{key}: {nested(127)}\n"))["required_item"]["name"] == "x"
    message = f"recursion limit exceeded at {position}"
    assert error(probe, BASE + f"{key}: {nested(128)}\n") == message
    # What follows the cut is not parsed, broken text included.
    assert error(probe, BASE + f"{key}: {nested(128)}\nbroken: [\n") == message


@pytest.mark.parametrize("form", ["flow sequences", "flow mappings"])
def test_deep_flow_nesting_fails_without_parsing_it_all(probe, form):
    # libyaml takes time quadratic in the depth of flow collections: 100,000
    # levels would hold the caller for most of a minute.
    nested, position = FORMS[form]
    assert error(probe, BASE + f"junk: {nested(100_000)}\n") == (
        f"recursion limit exceeded at {position}")


def empty_packages(count):
    """A valid ORT result but for its packages: `count` empty items, each
    read as a package without keys, so the first one fails."""
    vcs = '{type: Git, url: "https://x.org/r.git", revision: abc, path: ""}'
    environment = "{ort_version: '57', build_jdk: '21', java_version: '21', os: Linux, processors: 8, max_memory: 1}"
    return (f"repository: {{vcs: {vcs}, vcs_processed: {vcs}, config: {{}}}}\n"
            f"analyzer:\n start_time: s\n end_time: e\n environment: {environment}\n config: {{}}\n"
            " result:\n  projects: []\n  packages:\n" + "  -\n" * count)


LONG_LIST = """
import os, resource, sys
from ombrix.ort import OrtResult

text = sys.stdin.read()
# The sanitizer reserves terabytes of address space; it refuses (and
# reports) any single allocation beyond its own limit instead.
if "ASAN_OPTIONS" not in os.environ:
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
try:
    OrtResult.from_yaml_str(text)
except (ValueError, MemoryError) as failure:
    print(type(failure).__name__, failure)
"""


def test_a_long_list_of_failing_elements_fails_with_its_reading_error():
    assert OrtResult.from_yaml_str(empty_packages(0)).analyzer.result.packages == []
    with pytest.raises(ValueError) as caught:
        OrtResult.from_yaml_str(empty_packages(3))
    assert str(caught.value) == "analyzer.result.packages[0]: missing field `id` at line 10 column 4"
    # 15 MB of them: room for all before reading the first would take
    # gigabytes, a package's size for each.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":max_allocation_size_mb=1024"
    done = subprocess.run([sys.executable, "-c", LONG_LIST], input=empty_packages(4_000_000), capture_output=True,
                          text=True, env=env, timeout=120)
    assert (done.stdout, done.returncode) == (f"ValueError {caught.value}\n", 0), done.stderr
