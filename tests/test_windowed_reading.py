"""Tapes read as they are written: a load reads its events a window at a
time and lets the ones it has read go. The outcome must be the one of a
read of whole tapes, whatever the window: results, messages and routes,
with anchors, aliases, merged keys and tried forms on either side of a
window's edge. Tiny windows (two events) put an edge everywhere."""

import pytest

from conftest import PROBE_BASE, ROOT

# Small windows cross an edge at every event or two; the default one is the
# tape's own.
WINDOWS = [2, 4, 64]

PACKAGE = (
    "    - id: \"Maven:org.example:lib{n}:1.{n}\"\n"
    "      purl: \"pkg:maven/org.example/lib{n}@1.{n}\"\n"
    "      declared_licenses:\n"
    "      - \"MIT\"\n"
    "      declared_licenses_processed:\n"
    "        spdx_expression: \"MIT\"\n"
    "      description: \"escaped \\t text {n}\"\n"
    "      homepage_url: \"\"\n"
    "      binary_artifact:\n"
    "        url: \"\"\n"
    "      source_artifact:\n"
    "        url: \"\"\n"
    "      vcs:\n"
    "        type: \"Git\"\n"
    "        url: \"https://x.org/{n}.git\"\n"
    "        revision: \"r{n}\"\n"
    "        path: \"\"\n"
    "      vcs_processed:\n"
    "        type: \"Git\"\n"
    "        url: \"https://x.org/{n}.git\"\n"
    "        revision: \"r{n}\"\n"
    "        path: \"\"\n"
)


def result_with_packages(count, last=""):
    """The sample result with `count` packages first in its analyzer run,
    and `last` after them."""
    text = (ROOT / "samples/ort-result.yml").read_text()
    marker = "\n    packages:\n"
    assert marker in text
    packages = "".join(PACKAGE.format(n=n) for n in range(count)) + last
    return text.replace(marker, marker + packages, 1)


PROBE_DOCUMENTS = [
    # Anchored nodes read through aliases, before and after the edges.
    "defs: &x {k: [1, 'a', {m: ~}]}\nfree: {a: *x, b: [*x, [*x]]}\n",
    "defs: &o [&i {k: v}, *i]\nfree: [*o, *i, *o]\n",
    # Merged keys: the common record from keys set aside across the mapping.
    "run: {config: c, start_time: s, end_time: e, machine: {os: l, cores: 2, variables: {A: b}},"
    " junk: [1, 2, 3, 4, 5, 6]}\n",
    "defs: &m {os: l, cores: 2, variables: {A: b}}\n"
    "run: {config: c, start_time: s, end_time: e, machine: *m, junk: [*m, *m]}\n",
    # Tried forms, on values long enough to hold edges.
    "sourced: {name: n, origin: {url: u, revision: r}}\nfree: {url: u, revision: r}\n",
    # Tags, free-form values, nested lists of records.
    "free: [&t !tag [1], *t, !!str 5, [[[a, b], [c, d]], {x: [y, z]}]]\n",
    # The block style ORT writes, then a line the fast front end declines late.
    "free:\n" + "".join(f"  - key{n}: \"value {n}\"\n    other: [a, b]\n" for n in range(40))
    + "  - &late {k: v}\n  - *late\n",
    # Failures, early and late, and a document cut short.
    "free: [1, 2]\nrun: {config: 5}\n",
    "free:\n" + "".join(f"  - {n}\n" for n in range(60)) + "run: {unknown: 1}\n",
    "free: [1, 2, [3, 4\n",
    "free: *nowhere\n",
    "free: [a]\n---\nfree: [b]\n",
]


@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("front_end", ["fast", "libyaml"])
@pytest.mark.parametrize("text", PROBE_DOCUMENTS, ids=range(len(PROBE_DOCUMENTS)))
def test_windows_read_what_whole_tapes_read(probe_module, text, front_end, window):
    whole = probe_module.load("Probe", PROBE_BASE + text, front_end, 0)
    assert probe_module.load("Probe", PROBE_BASE + text, front_end, window) == whole


@pytest.mark.parametrize(
    "text, route",
    [
        (result_with_packages(50), "fast"),
        # Declined at the last package, after hundreds of windows were read.
        (result_with_packages(50, PACKAGE.format(n=99).replace("- id", "- &late\n      id")), "libyaml"),
        # Failing in the last package: libyaml reads it again for the message.
        (result_with_packages(50, "    - id: \"Maven:a:b:1\"\n      unknown: 5\n"), "fallback"),
        # Failing in the first package, while the front end is far from done.
        (result_with_packages(50).replace("      - \"MIT\"\n", "        a: b\n", 1), "fallback"),
    ],
    ids=["taken", "declined late", "failing late", "failing early"],
)
def test_a_result_read_in_windows(probe_module, text, route):
    whole = probe_module.load("OrtResult", text, "fast", 0)
    assert whole[2] == route
    assert (whole[0] is None) == (route == "fallback")
    for window in [2, 16, 4096]:
        assert probe_module.load("OrtResult", text, "fast", window) == whole
    assert probe_module.load("OrtResult", text, "libyaml", 2) == probe_module.load(
        "OrtResult", text, "libyaml", 0)


KINDS = {"results": "OrtResult", "repo-configs": "RepositoryConfiguration",
         "classifications": "LicenseClassifications"}


def test_samples_and_corpus_read_in_windows(probe_module):
    from conftest import corpus_dir

    documents = [(ROOT / "samples/ort-result.yml", "OrtResult"),
                 (ROOT / "samples/repository-configuration.ort.yml", "RepositoryConfiguration"),
                 (ROOT / "samples/license-classifications.yml", "LicenseClassifications")]
    folder = corpus_dir()
    if folder.is_dir():
        for name, kind in KINDS.items():
            documents += [(path, kind) for path in sorted((folder / name).iterdir())]
    for path, kind in documents:
        text = path.read_bytes().decode("utf-8", "replace")
        whole = probe_module.load(kind, text, "fast", 0)
        assert probe_module.load(kind, text, "fast", 2) == whole, path.name


@pytest.mark.parametrize(
    "last",
    [
        "",
        PACKAGE.format(n=99).replace("- id", "- &late\n      id"),  # declined late
        "    - id: \"Maven:a:b:1\"\n      unknown: 5\n",  # failing late
    ],
    ids=["taken", "declined late", "failing late"],
)
def test_a_large_file_read_as_its_text_goes(tmp_path, last):
    # Megabytes of text, most of it given back while the tape is read: a
    # second reading, after a decline or for a message, reads the file again.
    from ombrix.ort import OrtResult

    text = result_with_packages(8000, last)
    assert len(text) > 4 << 20
    path = tmp_path / "result.yml"
    path.write_text(text)
    try:
        expected = OrtResult.from_yaml_str(text).to_json()
    except ValueError as error:
        with pytest.raises(ValueError) as caught:
            OrtResult.from_yaml_file(str(path))
        assert str(caught.value) == str(error)
        assert (caught.value.line, caught.value.column) == (error.line, error.column)
    else:
        assert OrtResult.from_yaml_file(str(path)).to_json() == expected


def test_a_validation_failure_late_in_a_windowed_read(probe_module):
    # The error is placed at the element that fails, found from the start
    # of the tape, whose events had gone: the text is read again whole.
    from ombrix.ort import LicenseClassifications

    count = 40_000
    text = "categories:\n" + "".join(f"- name: c{i}\n" for i in range(count)) + "categorizations:\n" + "".join(
        f"- id: L{i}\n  categories: [c{i}]\n" for i in range(count)) + "- id: late\n  categories: [unknown]\n"
    assert len(text) > 1 << 20  # read in windows
    with pytest.raises(ValueError) as caught:
        LicenseClassifications.from_yaml_str(text)
    assert "'late' references unknown category 'unknown'" in str(caught.value)
    assert (caught.value.line, caught.value.column) == (2 + 3 * count + 1, 3)
    for front_end in ["fast", "libyaml"]:
        whole = probe_module.load("LicenseClassifications", text, front_end, 0)
        assert probe_module.load("LicenseClassifications", text, front_end, 2) == whole


def test_windowed_loads_in_threads(probe_module):
    # Each load switches between its reader and its front end on a stack of
    # its own; loads in threads side by side do not meet.
    from concurrent.futures import ThreadPoolExecutor

    from ombrix.ort import OrtResult

    small = result_with_packages(20)
    large = result_with_packages(2500)
    whole = probe_module.load("OrtResult", small, "fast", 0)
    expected = OrtResult.from_yaml_str(large).to_json()

    def load(n):
        if n % 2:
            return probe_module.load("OrtResult", small, "fast", 8) == whole
        return OrtResult.from_yaml_str(large).to_json() == expected

    with ThreadPoolExecutor(8) as pool:
        assert all(pool.map(load, range(16)))
