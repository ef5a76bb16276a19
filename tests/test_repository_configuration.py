"""Repository configuration documents: every record, its defaults, keys and
messages, and the real `.ort.yml` files of the corpus."""

import json
import re

import pytest

from ombrix.ort import Object, RepositoryConfiguration


def load(text):
    return json.loads(RepositoryConfiguration.from_yaml_str(text).to_json())


def failure(text):
    with pytest.raises(ValueError) as caught:
        RepositoryConfiguration.from_yaml_str(text)
    return str(caught.value)


def test_empty_configuration():
    assert load("{}") == {
        "analyzer": None, "includes": None, "excludes": None, "resolutions": None, "curations": None,
        "package_configurations": [], "license_choices": None, "snippet_choices": [],
    }


def test_analyzer_settings():
    assert load("analyzer: {}\n")["analyzer"] == {
        "allow_dynamic_versions": None, "enabled_package_managers": None, "disabled_package_managers": None,
        "package_managers": None, "skip_excluded": None,
    }
    assert load("analyzer: ~\n")["analyzer"] is None
    assert load("analyzer: {enabled_package_managers: ~}")["analyzer"]["enabled_package_managers"] is None
    assert load("package_configurations:\nsnippet_choices:\n")["snippet_choices"] == []
    out = load("analyzer:\n  enabled_package_managers: [Gradle, NPM]\n  disabled_package_managers:\n"
               "  package_managers:\n    NPM: {}\n    Gradle: {must_run_after: [NPM], options: {x: 1}}\n")
    assert out["analyzer"]["enabled_package_managers"] == ["Gradle", "NPM"]
    assert out["analyzer"]["disabled_package_managers"] is None
    assert out["analyzer"]["package_managers"] == {
        "NPM": {"must_run_after": None, "options": None},
        "Gradle": {"must_run_after": ["NPM"], "options": {"x": "1"}},
    }


def test_sections_given_as_empty_mappings():
    out = load("excludes: {}\nincludes: {}\nresolutions: {}\ncurations: {}\nlicense_choices: {}\n")
    assert out["excludes"] == {"paths": [], "scopes": []}
    assert out["includes"] == {"paths": []}
    assert out["resolutions"] == {"issues": [], "rule_violations": [], "vulnerabilities": []}
    assert out["curations"] == {"packages": [], "license_findings": []}
    assert out["license_choices"] == {"repository_license_choices": [], "package_license_choices": []}


@pytest.mark.parametrize(
    "text, path, expected",
    [
        ("excludes: {paths: [{pattern: a, reason: TEST_OF}, {pattern: a, reason: 8, comment: 12}]}",
         ("excludes", "paths"),
         [{"pattern": "a", "reason": "TEST_OF", "comment": ""}, {"pattern": "a", "reason": "TEST_OF", "comment": "12"}]),
        ("excludes: {scopes: [{pattern: test*, reason: 7}, {pattern: x, reason: 9}]}", ("excludes", "scopes"),
         [{"pattern": "test*", "reason": "TEST_TOOL_OF", "comment": ""},
          {"pattern": "x", "reason": "RUNTIME_DEPENDENCY_OF", "comment": ""}]),
        ("includes: {paths: [{pattern: src/**, reason: 1, comment: c}]}", ("includes", "paths"),
         [{"pattern": "src/**", "reason": "SOURCE_OF", "comment": "c"}]),
        ("resolutions: {vulnerabilities: [{id: CVE-1, reason: 3, comment: c}]}", ("resolutions", "vulnerabilities"),
         [{"id": "CVE-1", "reason": "INVALID_MATCH_VULNERABILITY", "comment": "c"}]),
        ("resolutions: {issues: [{message: m, reason: 3, comment: ''}]}", ("resolutions", "issues"),
         [{"message": "m", "reason": "SCANNER_ISSUE", "comment": ""}]),
        ("resolutions: {rule_violations: [{message: m, reason: PATENT_GRANT_EXCEPTION, comment: c}]}",
         ("resolutions", "rule_violations"), [{"message": "m", "reason": "PATENT_GRANT_EXCEPTION", "comment": "c"}]),
    ],
)
def test_entries_with_reasons(text, path, expected):
    out = load(text)
    for key in path:
        out = out[key]
    assert out == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("exclude: {}", "unknown field `exclude`, expected one of `analyzer`, `includes`, `excludes`, "
                        "`resolutions`, `curations`, `package_configurations`, `license_choices`, `snippet_choices`"),
        ("analyzer: {skip: true}", "analyzer: unknown field `skip`, expected one of `allow_dynamic_versions`, "
                                   "`enabled_package_managers`, `disabled_package_managers`, `package_managers`, "
                                   "`skip_excluded` at line 1 column 12"),
        ("analyzer: {package_managers: {NPM: {x: 1}}}",
         "analyzer.package_managers.NPM: unknown field `x`, expected `must_run_after` or `options` at line 1 column 37"),
        ("analyzer: {allow_dynamic_versions: 'true'}",
         'analyzer.allow_dynamic_versions: invalid type: string "true", expected a boolean at line 1 column 36'),
        ("package_configurations: ~",
         "package_configurations: invalid type: unit value, expected a sequence at line 1 column 25"),
        ("analyzer: {package_managers: {NPM: {must_run_after: NPM}}}",
         'analyzer.package_managers.NPM.must_run_after: invalid type: string "NPM", expected a sequence '
         "at line 1 column 53"),
        ("excludes: {projects: []}", "excludes: unknown field `projects`, expected `paths` or `scopes` at line 1 column 12"),
        ("includes: {scopes: []}", "includes: unknown field `scopes`, expected `paths` at line 1 column 12"),
        ("excludes: {paths: [{comment: c}]}", "excludes.paths[0]: missing field `pattern` at line 1 column 20"),
        ("excludes: {paths: [{pattern: p}]}", "excludes.paths[0]: missing field `reason` at line 1 column 20"),
        ("excludes: {paths: [{pattern: p, reason: 10}]}",
         "excludes.paths[0].reason: invalid PathExcludeReason value: 10 at line 1 column 41"),
        ("excludes: {scopes: [{pattern: p, reason: test_tool_of}]}",
         "excludes.scopes[0].reason: invalid ScopeExcludeReason value: test_tool_of at line 1 column 42"),
        ("includes: {paths: [{pattern: p, reason: TEST_OF}]}",
         "includes.paths[0].reason: invalid PathIncludeReason value: TEST_OF at line 1 column 41"),
        ("excludes: {scopes: [{name: p, reason: 1}]}",
         "excludes.scopes[0]: unknown field `name`, expected one of `pattern`, `reason`, `comment` at line 1 column 22"),
        ("resolutions: {vulnerabilities: [{id: v, reason: 8, comment: c}]}",
         "resolutions.vulnerabilities[0].reason: invalid VulnerabilityResolutionReason value: 8 at line 1 column 49"),
        ("resolutions: {issues: [{message: m, reason: CANT_FIX_EXCEPTION, comment: c}]}",
         "resolutions.issues[0].reason: invalid IssueResolutionReason value: CANT_FIX_EXCEPTION at line 1 column 45"),
        ("resolutions: {issues: [{message: m, reason: 1}]}",
         "resolutions.issues[0]: missing field `comment` at line 1 column 24"),
        ("resolutions: {issues: [{comment: c}]}", "resolutions.issues[0]: missing field `message` at line 1 column 24"),
        ("resolutions: {rule_violations: [{message: m, reason: 1, comment: c, severity: ERROR}]}",
         "resolutions.rule_violations[0]: unknown field `severity`, expected one of `message`, `reason`, `comment` "
         "at line 1 column 69"),
        ("resolutions: {vulnerability: []}", "resolutions: unknown field `vulnerability`, expected one of `issues`, "
                                             "`rule_violations`, `vulnerabilities` at line 1 column 15"),
    ],
)
def test_configuration_errors(text, message):
    assert failure(text) == message


CURATION = "curations:\n  packages:\n  - id: %s\n    curations: %s\n"


def test_package_curations():
    out = load(CURATION % ("'Maven:org.example:lib:'", "{}"))["curations"]["packages"][0]
    assert out["id"] == "Maven:org.example:lib:"
    data = out["curations"]
    assert [key for key, value in data.items() if value is None] == [
        "comment", "purl", "cpe", "authors", "concluded_license", "description", "homepage_url",
        "binary_artifact", "source_artifact", "vcs", "is_metadata_only", "is_modified", "source_code_origins"]
    assert data["declared_license_mapping"] == {} and data["labels"] == {}
    full = load(CURATION % ("anything", "{vcs: {type: svn, branch: b}, declared_license_mapping: "
                                        "{a: MIT, b: 1, c: [x], d: {z: 1, y: 2}}, source_code_origins: [2, VCS], "
                                        "binary_artifact: {url: u, hash: {value: h, algorithm: SHA-1}}, "
                                        "is_modified: false, labels: {k: 1}}"))
    data = full["curations"]["packages"][0]["curations"]
    assert full["curations"]["packages"][0]["id"] == "anything"
    assert data["vcs"] == {"type": "svn", "url": None, "revision": None, "path": None}
    assert data["declared_license_mapping"] == {"a": "MIT", "b": 1, "c": ["x"], "d": {"y": 2, "z": 1}}
    assert data["source_code_origins"] == ["ARTIFACT", "VCS"]
    assert data["binary_artifact"] == {"url": "u", "hash": {"value": "h", "algorithm": "SHA1"}}
    assert data["is_modified"] is False and data["labels"] == {"k": "1"}
    assert load(CURATION % ("x", "{vcs: {type: cvs}}"))["curations"]["packages"][0]["curations"]["vcs"]["type"] == ""
    assert load(CURATION % ("x", "{vcs: {url: u}}"))["curations"]["packages"][0]["curations"]["vcs"]["type"] is None


@pytest.mark.parametrize(
    "text, message",
    [
        ("curations: {packages: [{curations: {}}]}", "curations.packages[0]: missing field `id` at line 1 column 24"),
        ("curations: {packages: [{id: x}]}", "curations.packages[0]: missing field `curations` at line 1 column 24"),
        ("curations: {packages: [{id: x, curations: {declared_licenses: []}}]}",
         "curations.packages[0].curations: unknown field `declared_licenses`, expected one of `comment`, `purl`, "
         "`cpe`, `authors`, `concluded_license`, `description`, `homepage_url`, `binary_artifact`, "
         "`source_artifact`, `vcs`, `is_metadata_only`, `is_modified`, `declared_license_mapping`, "
         "`source_code_origins`, `labels` at line 1 column 44"),
        ("curations: {license_findings: [{reason: CODE}]}",
         "curations.license_findings[0]: missing field `path` at line 1 column 32"),
        ("curations: {license_findings: [{path: p, reason: CODE}]}",
         "curations.license_findings[0]: missing field `concluded_license` at line 1 column 32"),
        ("curations: {license_findings: [{path: p, concluded_license: MIT, reason: not_detected}]}",
         "curations.license_findings[0].reason: invalid LicenseFindingCurationReason value: not_detected "
         "at line 1 column 74"),
        ("curations: {license_findings: [{path: p, concluded_license: MIT, reason: 5, line_count: '7'}]}",
         'curations.license_findings[0].line_count: invalid type: string "7", expected i64 at line 1 column 89'),
        ("curations: {package: []}", "curations: unknown field `package`, expected `packages` or `license_findings` "
                                     "at line 1 column 13"),
    ],
)
def test_curation_errors(text, message):
    assert failure(text) == message


def test_license_finding_curations():
    out = load("curations: {license_findings: [{path: p, concluded_license: MIT, reason: 5, line_count: 7}]}")
    assert out["curations"]["license_findings"][0] == {
        "path": "p", "start_lines": None, "line_count": 7, "detected_license": None,
        "concluded_license": "MIT", "reason": "NOT_DETECTED", "comment": None}


PACKAGE_CONFIGURATION = "package_configurations:\n- id: 'Maven:org.example:lib:1.0'\n%s"


def test_package_configurations():
    out = load(PACKAGE_CONFIGURATION % "")["package_configurations"][0]
    assert out == {"id": "Maven:org.example:lib:1.0", "source_artifact_url": None, "vcs": None,
                   "source_code_origin": None, "path_excludes": [], "license_finding_curations": []}
    out = load(PACKAGE_CONFIGURATION % "  vcs: {type: Git, url: 'https://x'}\n  source_code_origin: 2\n"
                                       "  path_excludes: [{pattern: p, reason: OTHER}]\n")["package_configurations"][0]
    assert out["vcs"] == {"type": "Git", "url": "https://x", "revision": None}
    assert out["source_code_origin"] == "ARTIFACT"
    assert out["path_excludes"] == [{"pattern": "p", "reason": "OTHER", "comment": ""}]
    assert load(PACKAGE_CONFIGURATION % "  vcs: {type: perforce, url: u}\n")["package_configurations"][0]["vcs"][
        "type"] == ""


@pytest.mark.parametrize(
    "text, message",
    [
        ("package_configurations:\n- id: 'org.example:lib:1.0'\n",
         "package_configurations[0].id: Field 'identifier' is invalid: must be in the format "
         "'type:namespace:name:version' at line 2 column 7"),
        ("package_configurations:\n- source_artifact_url: u\n", "package_configurations[0]: missing field `id` at line 2 column 3"),
        (PACKAGE_CONFIGURATION % "  vcs: {url: u}\n", "package_configurations[0].vcs: missing field `type` at line 3 column 8"),
        (PACKAGE_CONFIGURATION % "  vcs: {type: git}\n", "package_configurations[0].vcs: missing field `url` at line 3 column 8"),
        (PACKAGE_CONFIGURATION % "  source_code_origin: artifact\n",
         "package_configurations[0].source_code_origin: invalid SourceCodeOrigin value: artifact at line 3 column 23"),
        (PACKAGE_CONFIGURATION % "  excludes: []\n",
         "package_configurations[0]: unknown field `excludes`, expected one of `id`, `source_artifact_url`, `vcs`, "
         "`source_code_origin`, `path_excludes`, `license_finding_curations` at line 3 column 3"),
    ],
)
def test_package_configuration_errors(text, message):
    assert failure(text) == message


def test_license_and_snippet_choices():
    out = load("license_choices:\n  repository_license_choices: [{choice: MIT}]\n"
               "  package_license_choices: [{package_id: 'NPM::lodash:4.17.21'}]\n"
               "snippet_choices:\n- provenance: {url: 'https://x'}\n  choices:\n"
               "  - given: {source_location: {path: a.c, start_line: 10, end_line: 2}}\n"
               "    choice: {purl: not a purl, reason: 2}\n")
    assert out["license_choices"] == {
        "repository_license_choices": [{"given": None, "choice": "MIT"}],
        "package_license_choices": [{"package_id": "NPM::lodash:4.17.21", "license_choices": []}]}
    assert out["snippet_choices"] == [{
        "provenance": {"url": "https://x"},
        "choices": [{"given": {"source_location": {"path": "a.c", "start_line": 10, "end_line": 2}},
                     "choice": {"purl": "not a purl", "reason": "ORIGINAL_FINDING", "comment": None}}]}]
    assert load("snippet_choices: [{provenance: {url: u}, choices: []}]")["snippet_choices"][0]["choices"] == []


@pytest.mark.parametrize(
    "text, message",
    [
        ("license_choices: {repository_license_choices: [{given: a}]}",
         "license_choices.repository_license_choices[0]: missing field `choice` at line 1 column 48"),
        ("license_choices: {package_license_choices: [{license_choices: []}]}",
         "license_choices.package_license_choices[0]: missing field `package_id` at line 1 column 45"),
        ("license_choices: {choices: []}", "license_choices: unknown field `choices`, expected "
                                           "`repository_license_choices` or `package_license_choices` at line 1 column 19"),
        ("snippet_choices: [{provenance: {url: u}}]", "snippet_choices[0]: missing field `choices` at line 1 column 19"),
        ("snippet_choices: [{choices: []}]", "snippet_choices[0]: missing field `provenance` at line 1 column 19"),
        ("snippet_choices: [{provenance: {url: u, comment: c}, choices: []}]",
         "snippet_choices[0].provenance: unknown field `comment`, expected `url` at line 1 column 41"),
        ("snippet_choices: [{provenance: {url: u}, choices: [{given: {source_location: {path: p, start_line: 1, "
         "end_line: 2}}, choice: {reason: other}}]}]",
         "snippet_choices[0].choices[0].choice.reason: invalid SnippetChoiceReason value: other at line 1 column 135"),
        ("snippet_choices: [{provenance: {url: u}, choices: [{given: {}, choice: {reason: 1}}]}]",
         "snippet_choices[0].choices[0].given: missing field `source_location` at line 1 column 60"),
        ("snippet_choices: [{provenance: {url: u}, choices: [{given: {source_location: {path: p, start_line: -1, "
         "end_line: 2}}, choice: {reason: 1}}]}]",
         "snippet_choices[0].choices[0].given.source_location.start_line: invalid type: integer `-1`, expected u32 "
         "at line 1 column 100"),
        ("snippet_choices: [{provenance: {url: u}, choices: [{given: {source_location: {path: p, start_line: 1, "
         "end_line: 2, col: 3}}, choice: {reason: 1}}]}]",
         "snippet_choices[0].choices[0].given.source_location: unknown field `col`, expected one of `path`, "
         "`start_line`, `end_line` at line 1 column 116"),
    ],
)
def test_choice_errors(text, message):
    assert failure(text) == message


def test_python_view_of_a_configuration():
    doc = RepositoryConfiguration.from_yaml_str(
        "excludes:\n  paths:\n  - {pattern: docs/**, reason: DOCUMENTATION_OF}\n"
        "analyzer: {package_managers: {NPM: {options: {legacy: true}}}}\n")
    assert doc.keys() == list(load("{}"))
    entry = doc.excludes.paths[0]
    assert isinstance(entry, Object) and type(entry).__name__ == "PathExclude"
    assert entry.reason == "DOCUMENTATION_OF" and entry.comment == ""
    assert doc.analyzer.package_managers["NPM"].options == {"legacy": "true"}
    assert doc.includes is None and doc.package_configurations == []
    assert doc.to_dict() == json.loads(doc.to_json())


KNOWN_AUTHOR_MISTAKES = re.compile(
    r"unknown field `(name|projects|package-managers|ort|scopes|declared_licenses)`"
    r"|invalid (Path|Scope)ExcludeReason value"
    r"|Field 'identifier' is invalid")


def test_corpus_configurations(corpus):
    files = sorted((corpus / "repo-configs").glob("*"))
    assert files
    loaded = 0
    for path in files:
        try:
            doc = RepositoryConfiguration.from_yaml_file(str(path))
        except ValueError as error:
            assert KNOWN_AUTHOR_MISTAKES.search(str(error)), f"{path.name}: {error}"
            continue
        loaded += 1
        assert doc.to_dict() == json.loads(doc.to_json()), path.name
    assert loaded >= len(files) - 25
