"""License, copyright and snippet findings, license sources and file lists,
read through the probe record (see tests/probe/records.hpp). Findings in a
set are told apart by all they hold, so that no place a scanner found
something at is lost."""

import json

import pytest

from conftest import PROBE_BASE as BASE
from conftest import probe_error as error
from conftest import read_probe as read


def loc(path="a.c", start=1, end=2):
    return f"{{path: {path}, start_line: {start}, end_line: {end}}}"


def test_license_findings_keep_every_place_and_score(probe):
    findings = [
        f"{{license: MIT, location: {loc()}}}",
        f"{{license: MIT, location: {loc(end=3)}}}",  # another place
        f"{{license: MIT, location: {loc()}, score: 100}}",  # a score where there was none
        f"{{license: MIT, location: {loc()}, score: 100.0}}",  # the same number
        f"{{license: Apache-2.0, location: {loc()}}}",
        f"{{license: MIT, location: {loc()}}}",  # a repeat
    ]
    out = read(probe, "licenses: [" + ", ".join(findings) + "]\n")["licenses"]
    assert [(f["license"], f["location"]["end_line"], f["score"]) for f in out] == [
        ("MIT", 2, None), ("MIT", 3, None), ("MIT", 2, 100.0), ("Apache-2.0", 2, None)]
    assert list(out[0]) == ["license", "location", "score"]


def test_copyright_findings_by_statement_and_place(probe):
    findings = [
        f"{{statement: (c) A, location: {loc()}}}",
        f"{{statement: (c) A, location: {loc('b.c')}}}",
        f"{{statement: (c) B, location: {loc()}}}",
        f"{{statement: (c) A, location: {loc()}}}",
    ]
    out = read(probe, "copyrights: [" + ", ".join(findings) + "]\n")["copyrights"]
    assert [(f["statement"], f["location"]["path"]) for f in out] == [
        ("(c) A", "a.c"), ("(c) A", "b.c"), ("(c) B", "a.c")]


def snippet(purl="pkg:npm/x@1", score=1.0, path="s.c", url="u", data=""):
    return (f"{{score: {score}, location: {loc(path)}, provenance: {{source_artifact: {{url: {url}}}}}, "
            f"purl: '{purl}', license: MIT{data}}}")


def test_snippets_by_all_they_hold(probe):
    snippets = [
        snippet(),
        snippet(path="t.c"),  # two matches in different files of one package
        snippet(score=2.0),
        snippet(url="v"),
        snippet(data=", additional_data: {k: v}"),
        snippet(),  # a repeat
        snippet(url="u2").replace("source_artifact: {url: u2}", "vcs_info: {url: u, revision: r}, resolved_revision: x"),
    ]
    findings = read(probe, f"snippet_findings: [{{source_location: {loc()}, snippets: [" + ", ".join(snippets)
                    + f"]}}, {{source_location: {loc()}, snippets: []}}, {{source_location: {loc(end=9)}, snippets: []}}]\n")
    out = findings["snippet_findings"]
    assert [f["source_location"]["end_line"] for f in out] == [2, 9]  # by source location alone
    kept = out[0]["snippets"]
    assert len(kept) == 6
    assert list(kept[0]) == ["score", "location", "provenance", "purl", "license", "additional_data"]
    assert kept[4]["additional_data"] == {"k": "v"}


@pytest.mark.parametrize(
    "key, text, message, at",
    [
        # `at` is where the error is reported: the text that starts there.
        ("licenses", "[{location: %s}]" % loc(), "licenses[0]: missing field `license`", "{location"),
        ("licenses", "[{license: MIT}]", "licenses[0]: missing field `location`", "{license"),
        ("licenses", "[{license: MIT, location: %s, x: 1}]" % loc(),
         "licenses[0]: unknown field `x`, expected one of `license`, `location`, `score`", "x: 1"),
        ("licenses", "[{license: MIT, location: %s, score: high}]" % loc(),
         'licenses[0].score: invalid type: string "high", expected f64', "high"),
        ("copyrights", "[{statement: s, location: %s, x: 1}]" % loc(),
         "copyrights[0]: unknown field `x`, expected `statement` or `location`", "x: 1"),
        ("snippet_findings", "[{source_location: %s}]" % loc(),
         "snippet_findings[0]: missing field `snippets`", "{source"),
        ("snippet_findings", "[{source_location: %s, snippets: [{location: %s}]}]" % (loc(), loc()),
         "snippet_findings[0].snippets[0]: missing field `score`", "{location"),
        ("snippet_findings",
         "[{source_location: %s, snippets: [%s]}]" % (loc(), snippet().replace("{source_artifact: {url: u}}", "5")),
         "snippet_findings[0].snippets[0]: data did not match any variant of untagged enum Provenance", "{score"),
        ("licenses", "[{license: MIT, location: {path: a, start_line: -1, end_line: 2}}]",
         "licenses[0].location.start_line: invalid type: integer `-1`, expected u32", "-1"),
        ("licenses", "[{license: MIT, location: {path: a, start_line: 4294967296, end_line: 2}}]",
         "licenses[0].location.start_line: invalid value: integer `4294967296`, expected u32", "4294967296"),
    ],
)
def test_finding_errors(probe, key, text, message, at):
    line = f"{key}: {text}"
    assert error(probe, line + "\n") == f"{message} at line 2 column {line.index(at) + 1}"


def test_locations_in_either_order(probe):
    out = read(probe, f"licenses: [{{license: MIT, location: {loc(start=10, end=5)}}}]\n")
    assert out["licenses"][0]["location"] == {"path": "a.c", "start_line": 10, "end_line": 5}


def test_license_sources(probe):
    assert read(probe, "license_sources: [DECLARED, 2, 3, CONCLUDED]\n")["license_sources"] == [
        "DECLARED", "DETECTED", "CONCLUDED"]


@pytest.mark.parametrize("text, rendering", [("'2'", "2"), ("declared", "declared"), ("true", "Bool(true)"),
                                             ("0", "0"), ("~", "Null")])
def test_license_source_errors(probe, text, rendering):
    assert error(probe, f"license_sources: [{text}]\n").startswith(
        f"license_sources[0]: invalid LicenseSource value: {rendering} at line 2 column ")


def test_file_lists(probe):
    repository = "{vcs_info: {url: u, revision: r}, resolved_revision: abc}"
    text = (f"files: [{{provenance: {repository}, files: [{{path: a, sha1: '1'}}, {{path: a, sha1: '2'}}, "
            f"{{path: b, sha1: '1'}}]}}, {{provenance: {repository}, files: []}}, "
            f"{{provenance: ~, files: []}}, {{provenance: , files: [{{path: c, sha1: 0123}}]}}]\n")
    out = read(probe, text)["files"]
    assert len(out) == 2 and out[1]["provenance"] is None
    assert out[0]["files"] == [{"path": "a", "sha1": "1"}, {"path": "b", "sha1": "1"}]
    assert list(out[0]) == ["provenance", "files"]
    sha = read(probe, "files: [{provenance: ~, files: [{path: c, sha1: 0123}]}]\n")["files"][0]["files"][0]
    assert sha == {"path": "c", "sha1": "0123"}


@pytest.mark.parametrize(
    "text, message, at",
    [
        ("[{files: []}]", "files[0]: missing field `provenance`", "{files"),
        ("[{provenance: ~}]", "files[0]: missing field `files`", "{prov"),
        ("[{provenance: ~, files: [], x: 1}]", "files[0]: unknown field `x`, expected `provenance` or `files`", "x: 1"),
        ("[{provenance: ~, files: [{path: a}]}]", "files[0].files[0]: missing field `sha1`", "{path"),
        ("[{provenance: ~, files: {a: b}}]", "files[0].files: invalid type: map, expected a sequence", "{a: b"),
        ("[{provenance: {}, files: []}]",
         "files[0]: data did not match any variant of untagged enum Provenance", "{prov"),
    ],
)
def test_file_list_errors(probe, text, message, at):
    line = f"files: {text}"
    assert error(probe, line + "\n") == f"{message} at line 2 column {line.index(at) + 1}"


def test_python_view(probe_module):
    doc = probe_module.Probe.from_yaml_str(
        BASE + f"licenses: [{{license: MIT, location: {loc()}}}]\n"
               f"files: [{{provenance: ~, files: [{{path: a, sha1: b}}]}}]\n")
    assert type(doc.licenses[0]).__name__ == "LicenseFinding"
    assert type(doc.licenses[0].location).__name__ == "TextLocation"
    assert type(doc.files[0]).__name__ == "FileList" and type(doc.files[0].files[0]).__name__ == "FileListEntry"
