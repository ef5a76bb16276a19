"""Documents nested as deep as the nesting limit allows load, convert and
write on a thread with a small stack (64 KiB): reading, the JSON writer and
the Python conversion each go down once per level. Each case runs in a
child process, so that a stack overflow fails the test rather than pytest."""

import json
import os
import subprocess
import sys

import pytest

VCS = '{type: Git, url: "https://x.org/r.git", revision: abc, path: ""}'
REPOSITORY = f"repository:\n  vcs: {VCS}\n  vcs_processed: {VCS}\n  config: {{}}\n"
ENVIRONMENT = "{ort_version: '57', build_jdk: '21', java_version: '21', os: Linux, processors: 8, max_memory: 8589934592}"
PROJECT = ("id: 'Gradle:g:p:1', definition_file_path: b, declared_licenses: [], declared_licenses_processed: {}, "
           f"vcs: {VCS}, vcs_processed: {VCS}, homepage_url: h")
LIMIT = 128

# The sanitizers put room around every variable of every frame: their build
# (which tools/sanitized runs with ASAN_OPTIONS set) needs about 128 KiB
# here, and gets twice that. Everywhere else, 64 KiB.
STACK = (256 if "ASAN_OPTIONS" in os.environ else 64) * 1024


def analyzer_result(result):
    return (REPOSITORY + f"analyzer:\n  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n"
            f"  config: {{}}\n  result: {result}\n")


class Shape:
    """References nesting in references: the document around them, the path
    from the root to the outermost one, how deep that one's mapping is, the
    fields of a reference and the value that tells which reference it is."""

    def __init__(self, document, path, first, fields, name):
        self.document, self.path, self.first, self.fields, self.name = document, path, first, fields, name

    def nested(self, levels):
        """The document nested exactly `levels` deep, and its number of
        references: one on every other level, the innermost holding an empty
        list of dependencies when a level is left."""
        count = (levels - self.first) // 2 + 1
        inner = "{" + self.fields(count - 1) + (", dependencies: []" if (levels - self.first) % 2 else "") + "}"
        for n in reversed(range(count - 1)):
            inner = "{" + self.fields(n) + f", dependencies: [{inner}]}}"
        return self.document(inner), count


SHAPES = {
    "dependency tree": Shape(
        lambda refs: analyzer_result(
            f"{{projects: [{{{PROJECT}, scopes: [{{name: s, dependencies: [{refs}]}}]}}], packages: []}}"),
        ["analyzer", "result", "projects", 0, "scopes", 0, "dependencies", 0], 9,
        lambda n: f"id: r{n}", lambda leaf: leaf["id"]),
    # `issues` left empty: an empty value is an empty list, and no level.
    "dependency graph": Shape(
        lambda refs: analyzer_result(
            f"{{projects: [], packages: [], dependency_graphs: {{g: {{scope_roots: [{refs}]}}}}}}"),
        ["analyzer", "result", "dependency_graphs", "g", "scope_roots", 0], 7,
        lambda n: f"pkg: {n}, issues: ", lambda leaf: f"r{leaf['pkg']}"),
}


CHILD = r"""
import json, sys, threading
from ombrix.ort import OrtResult

text, path, stack = sys.stdin.read(), json.loads(sys.argv[1]), int(sys.argv[2])

def deepest(node):
    for step in path:
        node = node[step]
    hops = 0
    while node["dependencies"]:
        node, hops = node["dependencies"][0], hops + 1
    return hops, node

def work(out):
    try:
        doc = OrtResult.from_yaml_str(text)
    except ValueError as error:
        out["error"] = str(error)
        return
    out["json"] = doc.to_json()
    out["plain"] = doc.to_dict()
    hops, leaf = deepest(doc)
    out["object"] = [hops, leaf.to_dict()]
    out["dict"] = list(deepest(out["plain"]))
    del doc, leaf  # the model and its objects go on this thread too

threading.stack_size(stack)
out = {}
thread = threading.Thread(target=work, args=(out,))
thread.start()
thread.join()
if "json" in out:
    out["same"] = json.loads(out.pop("json")) == out.pop("plain")
print(json.dumps(out))
"""


def run_on_small_stack(text, path):
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(path), str(STACK)], input=text.encode(),
                          capture_output=True, timeout=120)
    assert done.returncode == 0, f"exit status {done.returncode}: {done.stderr.decode()[-2000:]}"
    return json.loads(done.stdout)


@pytest.mark.parametrize("levels", [LIMIT - 1, LIMIT])
@pytest.mark.parametrize("shape", SHAPES)
def test_a_document_as_deep_as_the_limit_on_a_small_stack(shape, levels):
    text, count = SHAPES[shape].nested(levels)
    out = run_on_small_stack(text, SHAPES[shape].path)
    assert "error" not in out, out["error"]
    hops, leaf = out["object"]
    assert hops == count - 1 and SHAPES[shape].name(leaf) == f"r{count - 1}"
    assert out["dict"] == out["object"]
    assert out["same"]


@pytest.mark.parametrize("shape", SHAPES)
def test_one_level_more_fails_on_a_small_stack(shape):
    text, _ = SHAPES[shape].nested(LIMIT + 1)
    out = run_on_small_stack(text, SHAPES[shape].path)
    assert out["error"].startswith("recursion limit exceeded at line ")


def test_an_error_at_the_deepest_level_on_a_small_stack():
    # The error's path is made where the stack has the least room left.
    text, count = SHAPES["dependency graph"].nested(LIMIT)
    out = run_on_small_stack(text.replace(", issues: ", ""), SHAPES["dependency graph"].path)
    steps = "".join(".dependencies[0]" for _ in range(count - 1))
    assert out["error"].startswith(
        f"analyzer.result.dependency_graphs.g.scope_roots[0]{steps}: missing field `issues` at line ")


RUN = f"  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n"

# Values read whole (free-form, set aside, or only checked) go down once per
# level too. Each holds a list nested so that the document is `levels` deep;
# `above` counts the levels around the list.
WHOLE_VALUES = {
    "free-form options": (lambda value: REPOSITORY + "scanner:\n" + RUN + f"  config: {{scanners: {{S: {value}}}}}\n"
                          "  provenances: []\n  scanners: {}\n  files: []\n", 4),
    "a key a run drops": (lambda value: REPOSITORY + "analyzer:\n" + RUN + f"  config: {{}}\n  junk: {value}\n", 2),
    "a key a run sets aside": (lambda value: REPOSITORY + "analyzer:\n  start_time: s\n  end_time: e\n  config: {}\n"
                               f"  environment: {value}\n", 2),
    "a tried form": (lambda value: REPOSITORY + "scanner:\n" + RUN + "  config: {}\n  provenances: [{id: 'A:b:c:d', "
                     "package_provenance: {source_artifact: {url: u, hash: {value: h, algorithm: MD5}}, "
                     f"junk: {value}}}}}]\n  scanners: {{}}\n  files: []\n", 5),
}

WHOLE_CHILD = r"""
import sys, threading
from ombrix.ort import OrtResult

text, stack = sys.stdin.read(), int(sys.argv[1])

def work(out):
    try:
        doc = OrtResult.from_yaml_str(text)
        out.append(len(doc.to_json()) > 0)
    except ValueError as error:
        out.append(str(error))

threading.stack_size(stack)
out = []
thread = threading.Thread(target=work, args=(out,))
thread.start()
thread.join()
print(out[0])
"""


@pytest.mark.parametrize("levels", [LIMIT, LIMIT + 1])
@pytest.mark.parametrize("where", WHOLE_VALUES)
def test_values_read_whole_as_deep_as_the_limit_on_a_small_stack(where, levels):
    document, above = WHOLE_VALUES[where]
    # Aliased as well: a shared replay goes as deep as the node it shares.
    depth = levels - above
    text = "defs: &deep " + "[" * depth + "x" + "]" * depth + "\n" + document("*deep")
    done = subprocess.run([sys.executable, "-c", WHOLE_CHILD, str(STACK)], input=text.encode(),
                          capture_output=True, timeout=120)
    assert done.returncode == 0, f"exit status {done.returncode}: {done.stderr.decode()[-2000:]}"
    out = done.stdout.decode().strip()
    if levels > LIMIT:
        assert out.startswith("recursion limit exceeded at line 1 ")
    elif where == "a key a run sets aside":
        # Read whole, then refused: a sequence gives the fields in order.
        assert out == "analyzer: invalid type: sequence, expected a string at line 7 column 3"
    else:
        assert out == "True"


UPGRADE_CHILD = r"""
import sys, threading, ombrix

text, stack = sys.stdin.read(), int(sys.argv[1])

def work(out):
    try:
        document, conversions = ombrix.upgrade(text, kind="result")
        out.append(len(conversions))
    except ValueError as error:
        out.append(str(error))

threading.stack_size(stack)
out = []
thread = threading.Thread(target=work, args=(out,))
thread.start()
thread.join()
print(out[0])
"""


@pytest.mark.parametrize("levels", [LIMIT, LIMIT + 1])
@pytest.mark.parametrize("shape", SHAPES)
def test_upgrade_mode_as_deep_as_the_limit_on_a_small_stack(shape, levels):
    # An older environment, and graph references without their `issues`:
    # rules fire at the top and at every level.
    text, count = SHAPES[shape].nested(levels)
    text = text.replace("build_jdk: '21', ", "").replace(", issues: ", "")
    done = subprocess.run([sys.executable, "-c", UPGRADE_CHILD, str(STACK)], input=text.encode(),
                          capture_output=True, timeout=120)
    assert done.returncode == 0, f"exit status {done.returncode}: {done.stderr.decode()[-2000:]}"
    out = done.stdout.decode().strip()
    if levels > LIMIT:
        assert out.startswith("recursion limit exceeded at line ")
    else:
        assert out == str(1 + (count if shape == "dependency graph" else 0))
