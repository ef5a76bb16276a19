"""What aliases replay is read once and shared, and what a document skips is
not kept: a load costs memory by its text and by what the model holds, not
by how often aliases repeat a node nor by how much the model drops. Values
read through shared replays are the same as written out, errors the same
as if every alias were read again."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import ROOT, probe_error, read_probe

VCS = '{type: Git, url: "https://x.org/r.git", revision: abc, path: ""}'
REPOSITORY = f"repository:\n  vcs: {VCS}\n  vcs_processed: {VCS}\n  config: {{}}\n"
ENVIRONMENT = "{ort_version: '57', build_jdk: '21', java_version: '21', os: Linux, processors: 8, max_memory: 8589934592}"
RUN = f"  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n"


@pytest.mark.parametrize(
    "aliased, written",
    [
        # Free-form values: a node shared by lists and maps, at several depths.
        ("defs: &x {k: [1, 'a', {m: ~}]}\nfree: {a: *x, b: [*x, [*x]]}",
         "free: {a: {k: [1, 'a', {m: ~}]}, b: [{k: [1, 'a', {m: ~}]}, [{k: [1, 'a', {m: ~}]}]]}"),
        # An anchor within a value that aliases replay, read first through an alias.
        ("defs: &o [&i {k: v}, *i]\nfree: [*o, *i, *o]",
         "free: [[{k: v}, {k: v}], {k: v}, [{k: v}, {k: v}]]"),
        # The keys a run sets aside: its common record from a shared value.
        ("defs: &m {os: l, cores: 2, variables: {A: b}}\n"
         "run: {config: c, start_time: s, end_time: e, machine: *m, junk: [*m, *m]}",
         "run: {config: c, start_time: s, end_time: e, machine: {os: l, cores: 2, variables: {A: b}}}"),
        # Tried forms read from a shared value.
        ("defs: &p {url: u, revision: r}\nsourced: {name: n, origin: *p}\nfree: *p",
         "sourced: {name: n, origin: {url: u, revision: r}}\nfree: {url: u, revision: r}"),
        # Tagged values and free-form values of the same anchored node.
        ("free: [&t !tag [1], *t, !!str 5]", "free: [[1], [1], '5']"),
    ],
)
def test_shared_replays_read_as_written_out(probe, aliased, written):
    assert read_probe(probe, aliased + "\n") == read_probe(probe, written + "\n")


@pytest.mark.parametrize(
    "text, message",
    [
        # A dropped run key is checked as it would be read.
        ("run: {config: c, start_time: s, end_time: e, machine: {os: l, cores: 2},\n"
         "      junk: [1, 340282366920938463463374607431768211455]}",
         "run.junk[1]: invalid type: integer `340282366920938463463374607431768211455` as u128, "
         "expected any YAML value at line 3 column 17"),
        # ... and so is a repeated common key, whose value is never read.
        ("defs: &big [1, 18446744073709551616]\n"
         "run: {config: c, start_time: s, start_time: *big, end_time: e, machine: {os: l, cores: 2}}",
         "run.start_time[1]: invalid type: integer `18446744073709551616` as u128, "
         "expected any YAML value at line 2 column 16"),
        ("run: {config: c, start_time: s, start_time: [t], end_time: e, machine: {os: l, cores: 2}}",
         "run: duplicate field `start_time` at line 2 column 6"),
        # The first value of a common key fails before a repeat of it is seen.
        ("run: {config: c, start_time: 5, start_time: s, end_time: e, machine: {os: l, cores: 2}}",
         "run: invalid type: integer `5`, expected a string at line 2 column 6"),
    ],
)
def test_dropped_and_repeated_run_keys_fail_as_before(probe, text, message):
    assert probe_error(probe, text + "\n") == message


def nested(depth, inner):
    return "[" * depth + inner + "]" * depth


@pytest.mark.parametrize(
    "holder, levels",
    [
        ("free: [*x, {}]", 123),  # the root, the list, 123 levels, then the node
        # A key that a run drops.
        ("run: {{config: c, start_time: s, end_time: e, machine: {{os: l, cores: 2}}, junk: [*x, {}]}}", 122),
    ],
)
def test_a_shared_replay_too_deep_for_its_place_fails_where_reading_it_would(probe, holder, levels):
    # The anchored node takes three levels. It is read first near the top,
    # then replayed deep down: it fits when its last level is the 128th,
    # and fails at its own third level when that would be the 129th.
    text = "defs: &x [[[1]]]\n" + holder.format(nested(levels, "*x")) + "\n"
    read_probe(probe, text)
    too_deep = "defs: &x [[[1]]]\n" + holder.format(nested(levels + 1, "*x")) + "\n"
    assert probe_error(probe, too_deep) == "recursion limit exceeded at line 2 column 12"


RUN_KEYS = "config: c, start_time: s, end_time: e"


@pytest.mark.parametrize(
    "use",
    [
        "free: [{}]",
        "run: {{" + RUN_KEYS + ", machine: {{os: l, cores: 2}}, junk: [{}]}}",  # checked, dropped
        "run: {{" + RUN_KEYS + ", machine: {{os: l, cores: 2, junk: [{}]}}}}",  # kept, then skipped
    ],
)
def test_shared_replays_count_toward_the_repetition_limit(probe, use):
    # Each use of a2 replays 10,018 events in a document of about 1,040:
    # ten uses fit the limit of a hundred times the document, eleven do not.
    lines = ["a0: &a0 [" + ", ".join(["s"] * 998) + "]",
             "a1: &a1 [" + ", ".join(["*a0"] * 5) + "]",
             "a2: &a2 [*a1, *a1]"]
    base = "\n".join(lines) + "\n"
    assert probe_error(probe, base + use.format(", ".join(["*a2"] * 11)) + "\n") == "repetition limit exceeded"
    read_probe(probe, base + use.format(", ".join(["*a2"] * 10)) + "\n")


def fan(items, aliases):
    """A node of `items` scalars, anchored, then aliased `aliases` times."""
    return "{a: &x [" + ", ".join(["a"] * items) + "], b: [" + ", ".join(["*x"] * aliases) + "]}"


# Each loads in a child process, which reports its peak resident memory;
# with every replay read again they took minutes and gigabytes.
LOADS = {
    "dropped run key": REPOSITORY + "analyzer:\n" + RUN + "  config: {}\n  junk: " + fan(300_000, 99) + "\n",
    "scanner options": REPOSITORY + "scanner:\n" + RUN + "  config: {scanners: {S: " + fan(300_000, 99)
    + "}}\n  provenances: []\n  scanners: {}\n  files: []\n",
    "environment variables": REPOSITORY + "analyzer:\n  start_time: s\n  end_time: e\n  config: {}\n"
    "  junk: " + fan(300_000, 0) + "\n  environment: {ort_version: '57', build_jdk: '21', java_version: '21',"
    " os: Linux, processors: 8, max_memory: 8, variables: {v: *x}}\n",
}

# The address space is capped too, so that a load that runs away fails fast
# instead of taking the machine; not under AddressSanitizer, which reserves
# terabytes of it. Its quarantine of freed memory is turned off, so that
# what is resident is what the load holds.
CHILD = textwrap.dedent("""
    import os, resource, sys
    if "ASAN_OPTIONS" not in os.environ:
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
    from ombrix.ort import OrtResult

    def resident():
        return int(open("/proc/self/statm").read().split()[1]) * 4096

    before = resident()
    try:
        doc = OrtResult.from_yaml_file(sys.argv[1])
        outcome = "loaded"
    except ValueError as error:
        outcome = "ValueError " + str(error)[:200]
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(peak - before, resident() - before, outcome)
""")


def load_in_child(path, timeout=120):
    """The growth of peak and of resident memory over the load, and how it
    ended."""
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":quarantine_size_mb=0"
    done = subprocess.run([sys.executable, "-c", CHILD, str(path)], capture_output=True, text=True,
                          timeout=timeout, cwd=ROOT, env=env)
    assert done.returncode == 0, done.stderr[-2000:]
    peak, kept, outcome = done.stdout.strip().split(" ", 2)
    return int(peak), int(kept), outcome


@pytest.mark.parametrize("name", ["dropped run key", "scanner options"])
def test_alias_fans_load_in_bounded_memory(tmp_path, name):
    path = tmp_path / "result.yml"
    path.write_text(LOADS[name])
    peak, _, outcome = load_in_child(path)
    assert outcome == "loaded"
    # The text is 0.6 MB: the load takes some 30 MB (under AddressSanitizer a
    # few hundred); read again, every replay took over two gigabytes.
    assert peak < 1_000_000_000, peak


def test_environment_variables_from_a_shared_node_still_fail_as_values(tmp_path):
    # Variables take only strings: the shared list is read, and refused.
    path = tmp_path / "result.yml"
    path.write_text(LOADS["environment variables"])
    _, _, outcome = load_in_child(path)
    assert outcome.startswith("ValueError analyzer: invalid type: sequence, expected a string")


def test_shared_options_are_independent_values():
    from ombrix.ort import OrtResult

    text = REPOSITORY + "scanner:\n" + RUN + "  config: {scanners: {S: " + fan(3, 2) + "}}\n" \
        "  provenances: []\n  scanners: {}\n  files: []\n"
    doc = OrtResult.from_yaml_str(text)
    options = doc.to_dict()["scanner"]["config"]["scanners"]["S"]
    assert options == {"a": ["a"] * 3, "b": [["a"] * 3] * 2}
    options["b"][0].append("changed")
    assert options["b"][1] == ["a"] * 3 and options["a"] == ["a"] * 3
    assert json.loads(doc.to_json())["scanner"]["config"]["scanners"]["S"]["b"][0] == ["a"] * 3


@pytest.mark.parametrize(
    "where",
    [
        "junk:\n{lines}",  # an unknown root key
        "analyzer:\n" + RUN + "  config: {}\n  junk:\n{lines}",  # a key a run drops
    ],
)
def test_skipped_content_is_not_kept(tmp_path, where):
    # 40 MB of text the model does not hold; what stays resident after the
    # load is far less than that (it used to be all of it).
    lines = "\n".join(f"  - {'x' * 1000} {i}" for i in range(40_000))
    path = tmp_path / "result.yml"
    path.write_text(REPOSITORY + where.replace("{lines}", lines) + "\n")
    _, kept, outcome = load_in_child(path)
    assert outcome == "loaded"
    # Some megabytes stay with the allocator (a few more under
    # AddressSanitizer); the skipped text was 40.
    assert kept < 20_000_000, kept
