"""Provenances: the three forms told apart by trying the value, the
provenance identity of sets, and provenance resolution results. Read
through the probe record (see tests/probe/records.hpp)."""

import json

import pytest

from conftest import PROBE_BASE as BASE
from conftest import probe_error as error
from conftest import read_probe as read

VCS = "{type: Git, url: u, revision: r, path: p}"
ARTIFACT = "{url: a, hash: {value: h, algorithm: SHA-1}}"


def provenance(probe, text):
    return read(probe, f"scanned: [{{name: n, provenance: {text}}}]\n")["scanned"][0]["provenance"]


REPOSITORY_OUT = {"vcs_info": {"type": "Git", "url": "u", "revision": "r", "path": "p"}, "resolved_revision": "abc"}
ARTIFACT_OUT = {"source_artifact": {"url": "a", "hash": {"value": "h", "algorithm": "SHA1"}}}


@pytest.mark.parametrize(
    "text, expected",
    [
        ("~", None),
        ("null", None),
        ("", None),
        (f"{{vcs_info: {VCS}, resolved_revision: abc}}", REPOSITORY_OUT),
        (f"{{resolved_revision: abc, extra: 1, vcs_info: {VCS}}}", REPOSITORY_OUT),
        (f"{{source_artifact: {ARTIFACT}}}", ARTIFACT_OUT),
        (f"{{source_artifact: {ARTIFACT}, vcs_info: {VCS}, resolved_revision: abc}}", REPOSITORY_OUT),
        (f"{{vcs_info: {{url: u}}, resolved_revision: abc, source_artifact: {ARTIFACT}}}", ARTIFACT_OUT),
        (f"{{vcs_info: {VCS}, resolved_revision: 1234567, source_artifact: {ARTIFACT}}}", ARTIFACT_OUT),
        (f"[{VCS}, abc]", REPOSITORY_OUT),
        (f"{{0: {VCS}, 1: abc}}", REPOSITORY_OUT),
        (f"[{ARTIFACT}]", ARTIFACT_OUT),
        ("{vcs_info: [Git, u, r, p], resolved_revision: abc}", REPOSITORY_OUT),
        (f"{{vcs_info: {VCS}, resolved_revision: '1234567'}}",
         {**REPOSITORY_OUT, "resolved_revision": "1234567"}),
    ],
)
def test_forms(probe, text, expected):
    assert provenance(probe, text) == expected


@pytest.mark.parametrize(
    "text",
    [
        "{}",
        f"{{vcs_info: {VCS}, resolved_revision: 1234567}}",
        f"{{vcs_info: {VCS}, resolved_revision: 1e5}}",
        "{vcs_info: {url: u}, resolved_revision: abc}",
        f"[{VCS}, abc, x]",
        "[]",
        "5",
        "'~'",
        f"{{source_artifact: {{hash: {{value: h, algorithm: SHA-1}}, url: 5}}}}",
    ],
)
def test_no_form_fits(probe, text):
    # Reported at the record holding the provenance, like a missing key.
    assert error(probe, f"scanned:\n- name: n\n  provenance: {text}\n") == (
        "scanned[0]: data did not match any variant of untagged enum Provenance at line 3 column 3")


def test_written_forms_read_back_as_the_same_forms(probe):
    text = f"[{{name: a, provenance: {{vcs_info: {VCS}, resolved_revision: abc}}}}, " \
           f"{{name: b, provenance: {{source_artifact: {ARTIFACT}}}}}, {{name: c, provenance: ~}}]"
    first = read(probe, f"scanned: {text}\n")["scanned"]
    again = read(probe, "scanned: " + json.dumps(first) + "\n")["scanned"]
    assert again == first
    assert list(first[0]["provenance"]) == ["vcs_info", "resolved_revision"]


def test_provenance_identity(probe):
    entries = [
        ("a", "{vcs_info: {type: Git, url: u, revision: r1, path: x}, resolved_revision: abc}"),
        ("b", "{vcs_info: {type: Hg, url: u, revision: r2, path: y}, resolved_revision: abc}"),  # same
        ("c", "{vcs_info: {url: u, revision: r}, resolved_revision: other}"),
        ("d", "{vcs_info: {url: v, revision: r}, resolved_revision: abc}"),
        ("e", "{source_artifact: {url: abc}}"),  # another form, even with the same text
        ("f", "{source_artifact: {url: abc, hash: {value: h, algorithm: MD5}}}"),  # same as e
        ("g", "~"),
        ("h", ""),  # unknown provenances are all the same
    ]
    text = ", ".join(f"{{name: {name}, provenance: {value}}}" for name, value in entries)
    assert [s["name"] for s in read(probe, f"scanned: [{text}]\n")["scanned"]] == ["a", "c", "d", "e", "g"]


def test_provenance_identity_in_large_sets(probe):
    # Past the linear scan of small sets, the hash index must agree.
    entries = [f"{{name: n{i}, provenance: {{source_artifact: {{url: u{i % 25}}}}}}}" for i in range(60)]
    entries += [f"{{name: m{i}, provenance: {{vcs_info: {{url: u{i % 25}, revision: r}}, resolved_revision: x}}}}"
                for i in range(60)]
    names = [s["name"] for s in read(probe, "scanned: [" + ", ".join(entries) + "]\n")["scanned"]]
    assert names == [f"n{i}" for i in range(25)] + [f"m{i}" for i in range(25)]


RESOLUTION = "{id: 'Maven:g:a:1', package_provenance: {source_artifact: {url: u}}}"


def test_resolution_results(probe):
    out = read(probe, f"resolutions: [{RESOLUTION}, {{id: 'Maven:g:a:1'}}, {{id: 'maven:g:a:1', package_provenance: ~}}]\n")
    results = out["resolutions"]
    assert [r["id"] for r in results] == ["Maven:g:a:1", "maven:g:a:1"]
    assert list(results[0]) == ["id", "package_provenance", "sub_repositories",
                                "package_provenance_resolution_issue", "nested_provenance_resolution_issue"]
    assert results[0]["package_provenance"] == {"source_artifact": {"url": "u", "hash": None}}
    assert results[1]["package_provenance"] is None and results[1]["sub_repositories"] == {}


def test_resolution_issues_absent_or_present(probe):
    issue = "{timestamp: t, source: s, message: m, severity: WARNING}"
    out = read(probe, "resolutions: [{id: 'Maven:g:a:1', package_provenance_resolution_issue: %s, "
                      "nested_provenance_resolution_issue: ~}, {id: 'Maven:g:b:1', "
                      "nested_provenance_resolution_issue: %s}]\n" % (issue, issue))
    written = {"timestamp": "t", "source": "s", "message": "m", "severity": "WARNING", "affected_path": None}
    assert [(r["package_provenance_resolution_issue"], r["nested_provenance_resolution_issue"])
            for r in out["resolutions"]] == [(written, None), (None, written)]


@pytest.mark.parametrize(
    "text, message",
    [
        ("[{package_provenance: ~}]", "resolutions[0]: missing field `id` at line 2 column 15"),
        ("[{id: 'a:b:c:d', comment: x}]",
         "resolutions[0]: unknown field `comment`, expected one of `id`, `package_provenance`, `sub_repositories`, "
         "`package_provenance_resolution_issue`, `nested_provenance_resolution_issue` at line 2 column 31"),
        ("[{id: 'a:b'}]",
         "resolutions[0].id: Field 'identifier' is invalid: must be in the format 'type:namespace:name:version' "
         "at line 2 column 20"),
        ("[{id: 'a:b:c:d', package_provenance: {}}]",
         "resolutions[0]: data did not match any variant of untagged enum Provenance at line 2 column 15"),
    ],
)
def test_resolution_result_errors(probe, text, message):
    assert error(probe, f"resolutions: {text}\n") == message


def test_python_view(probe_module):
    doc = probe_module.Probe.from_yaml_str(
        BASE + f"scanned: [{{name: a, provenance: {{vcs_info: {VCS}, resolved_revision: abc}}}}, "
               f"{{name: b, provenance: {{source_artifact: {ARTIFACT}}}}}, {{name: c, provenance: ~}}]\n")
    kinds = [None if s.provenance is None else type(s.provenance).__name__ for s in doc.scanned]
    assert kinds == ["RepositoryProvenance", "ArtifactProvenance", None]
