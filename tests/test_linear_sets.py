"""Sets are read in linear time whatever their elements hold: identities
are hashed under a key drawn once per process, so elements chosen to share
a hash cannot pile up in one bucket, and a NaN is the same as a NaN, so
repeats of it are found. Each large document is read by a child process
with a time limit far above what a linear read needs."""

import json
import math
import os
import subprocess
import sys

import pytest

from ombrix.ort import OrtResult

VCS = '{type: Git, url: "https://x.org/r.git", revision: abc, path: ""}'
REPOSITORY = f"repository:\n  vcs: {VCS}\n  vcs_processed: {VCS}\n  config: {{}}\n"
ENVIRONMENT = "{ort_version: '57', build_jdk: '21', java_version: '21', os: Linux, processors: 8, max_memory: 8589934592}"

# Far above a linear read of the documents below (a second; fifteen under
# the sanitizers, which tools/sanitized runs with ASAN_OPTIONS set); reading
# them with all elements in one bucket takes more than a minute.
TIME_LIMIT = 90 if "ASAN_OPTIONS" in os.environ else 15
ELEMENTS = 300_000

MASK = (1 << 64) - 1
MULTIPLIER = 0xFF51AFD7ED558CCD


def colliding_integers(count):
    """Integers whose hashes under a fixed xorshift-multiply-xorshift mix
    agree in their low 32 bits: the mix is undone for chosen hashes."""
    inverse = pow(MULTIPLIER, -1, 1 << 64)
    values = []
    for i in range(1, count + 1):
        value = (i << 32) | 0x5EED
        value ^= value >> 33
        value = (value * inverse) & MASK
        value ^= value >> 33
        values.append(value - (1 << 64) if value >= 1 << 63 else value)
    return values


def read_in_child(text):
    """The JSON of the result, read by a child process within the time limit."""
    code = "import sys\nfrom ombrix.ort import OrtResult\n" \
           "sys.stdout.write(OrtResult.from_yaml_str(sys.stdin.read()).to_json())\n"
    try:
        done = subprocess.run([sys.executable, "-c", code], input=text.encode(), capture_output=True,
                              timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        pytest.fail(f"reading took more than {TIME_LIMIT} s")
    assert done.returncode == 0, done.stderr.decode()[-2000:]
    return json.loads(done.stdout)


def graph_result(graph):
    return (REPOSITORY + f"analyzer:\n  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n"
            f"  config: {{}}\n  result:\n    projects: []\n    packages: []\n    dependency_graphs:\n"
            f"      g:\n{graph}")


def edges(values):
    return "        edges:\n" + "".join(f"        - {{from: 0, to: {x}}}\n" for x in values)


def scope_roots(values):
    return "        scope_roots:\n" + "".join(
        f"        - {{pkg: 0, fragment: {x}, issues: []}}\n" for x in values)


def dependencies(values):
    return "        scope_roots:\n        - pkg: 0\n          issues: []\n          dependencies:\n" + "".join(
        f"          - {{pkg: 0, fragment: {x}, issues: []}}\n" for x in values)


def read_edges(graph):
    return [edge["to"] for edge in graph["edges"]]


def read_scope_roots(graph):
    return [root["fragment"] for root in graph["scope_roots"]]


def read_dependencies(graph):
    return [reference["fragment"] for reference in graph["scope_roots"][0]["dependencies"]]


@pytest.mark.parametrize(
    "write, read",
    [(edges, read_edges), (scope_roots, read_scope_roots), (dependencies, read_dependencies)],
    ids=["edges", "scope_roots", "dependencies"],
)
def test_integers_crafted_to_collide_read_in_linear_time(write, read):
    values = colliding_integers(ELEMENTS)
    # Repeats among them are still found, and the first of each stays where
    # it was read.
    text = graph_result(write(values + values[:1000] + values[-1000:]))
    graph = read_in_child(text)["analyzer"]["result"]["dependency_graphs"]["g"]
    assert read(graph) == values


def findings(scores):
    licenses = "".join(
        f"      - {{license: MIT, location: {{path: a.c, start_line: 1, end_line: 2}}{score}}}\n"
        for score in scores)
    return (REPOSITORY + f"scanner:\n  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n"
            "  config: {}\n  provenances: []\n  scanners: {}\n  files: []\n  scan_results:\n"
            "  - provenance: {source_artifact: {url: 'https://x.org/a.tgz'}}\n"
            "    scanner: {name: S, version: '1', configuration: c}\n"
            "    summary:\n      start_time: s\n      end_time: e\n      licenses:\n" + licenses)


def test_findings_with_a_nan_score_are_one_finding_and_read_in_linear_time():
    out = read_in_child(findings([", score: .nan"] * 150_000))
    # Not finite: written as null.
    assert out["scanner"]["scan_results"][0]["summary"]["licenses"] == [
        {"license": "MIT", "location": {"path": "a.c", "start_line": 1, "end_line": 2}, "score": None}]


def scores_of(scores):
    doc = OrtResult.from_yaml_str(findings(scores))
    return [finding.score for finding in doc.scanner.scan_results[0].summary.licenses]


def kind(score):
    if score is None:
        return None
    if math.isnan(score):
        return "nan"
    return math.copysign(1, score) * (abs(score) + 1)  # tells 0.0 from -0.0


@pytest.mark.parametrize(
    "scores, kept",
    [
        ([".nan", ".NaN", ".NAN"], ["nan"]),
        ([".nan", "1.0", ".nan", "1", None, ".nan"], ["nan", 2.0, None]),
        (["0.0", "-0.0", "0"], [1.0]),
        (["-0.0", "0.0"], [-1.0]),
        ([".inf", "-.inf", ".nan", ".inf"], [math.inf, -math.inf, "nan"]),
    ],
)
def test_scores_are_the_same_when_equal_or_both_nan(scores, kept):
    written = [", score: " + s if s else "" for s in scores]
    assert [kind(score) for score in scores_of(written)] == kept


def test_snippets_with_a_nan_score_are_one_snippet():
    snippet = ("{score: .nan, location: {path: s.c, start_line: 1, end_line: 2}, "
               "provenance: {source_artifact: {url: u}}, purl: 'pkg:npm/x@1', license: MIT}")
    text = findings([]).replace(
        "licenses:\n",
        f"snippets:\n      - source_location: {{path: a.c, start_line: 1, end_line: 2}}\n"
        f"        snippets: [{snippet}, {snippet.replace('.nan', '2.0')}, {snippet}]\n")
    snippets = OrtResult.from_yaml_str(text).scanner.scan_results[0].summary.snippets[0].snippets
    assert [kind(s.score) for s in snippets] == ["nan", 3.0]
