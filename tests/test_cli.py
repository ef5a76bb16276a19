"""The ombrix command: check, json and summary, run in-process through
main() and, for the entry point, as `python -m ombrix`."""

import json
import os
import re
import subprocess
import sys

import pytest

import ombrix
from conftest import ROOT
from ombrix.cli import main
from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

SAMPLES = ROOT / "samples"
RESULT = SAMPLES / "ort-result.yml"
CONFIGURATION = SAMPLES / "repository-configuration.ort.yml"
CLASSIFICATIONS = SAMPLES / "license-classifications.yml"
SAMPLE_CLASSES = [(RESULT, OrtResult), (CONFIGURATION, RepositoryConfiguration), (CLASSIFICATIONS, LicenseClassifications)]


def run(capsys, *args):
    status = main([str(arg) for arg in args])
    out, err = capsys.readouterr()
    return status, out, err


def error_of(cls, text):
    with pytest.raises(ValueError) as caught:
        cls.from_yaml_str(text)
    return caught.value


def notes_of(path):
    """The notes ombrix.load adds to the error of a strict load of `path`."""
    with pytest.raises(ValueError) as caught:
        ombrix.load(path)
    return getattr(caught.value, "__notes__", [])


def expected_line(path, error):
    """PATH:LINE:COLUMN: message, the position the error's own (1:1 where
    it has none)."""
    return f"{path}:{error.line or 1}:{error.column or 1}: {error}"


def test_good_samples_print_nothing(capsys):
    assert run(capsys, "check", RESULT, CONFIGURATION, CLASSIFICATIONS) == (0, "", "")


def broken_result(text):
    return text.replace("\n  vcs:\n", "\n  vcsx:\n", 1)


def broken_scope_exclude(text):
    return text.replace('    - pattern: "test.*"', '    - name: "test.*"', 1)


def duplicate_category(text):
    return text.replace("categories:\n", "categories:\n  - name: permissive\n", 1)


def misindented_category(text):
    return text.replace("categories:\n", "categories:\n- name: permissive\n", 1)


@pytest.mark.parametrize(
    "sample, name, cls, breakage, position",
    [
        (RESULT, "result.yml", OrtResult, broken_result, "10:3"),
        # The 2019 form of a scope exclude: upgrade mode reads it, as the
        # note after the error line says.
        (CONFIGURATION, ".ort.yml", RepositoryConfiguration, broken_scope_exclude, "44:7"),
        # Validation: the position of the second category of the name.
        (CLASSIFICATIONS, "license-classifications.yml", LicenseClassifications, duplicate_category, "13:5"),
        # A libyaml syntax error: the problem's position, not the context's.
        (CLASSIFICATIONS, "license-classifications.yml", LicenseClassifications, misindented_category, "11:3"),
    ],
)
def test_broken_copies(capsys, tmp_path, sample, name, cls, breakage, position):
    text = breakage(sample.read_text(encoding="utf-8"))
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    error = error_of(cls, text)
    status, out, err = run(capsys, "check", path)
    hint = "".join(f"{path}: note: {note}\n" for note in notes_of(path))
    assert (status, out, err) == (1, expected_line(path, error) + "\n" + hint, "")
    assert out.startswith(f"{path}:{position}: ")
    assert bool(hint) == (breakage is broken_scope_exclude)


def json_form(sample, cls):
    return cls.from_yaml_file(str(sample)).to_json()


@pytest.mark.parametrize(
    "name, content, kind, cls",
    [
        # By name; the wrong class shows in the message.
        (".ort.yml", RESULT, None, RepositoryConfiguration),
        ("x.ort.yml", CLASSIFICATIONS, None, RepositoryConfiguration),
        ("license-classifications.yml", CONFIGURATION, None, LicenseClassifications),
        ("my-license-classifications.yaml", RESULT, None, LicenseClassifications),
        # By content: each loads only with its own class.
        ("x.yml", RESULT, None, None),
        ("x.json", "json-result", None, None),
        ("rules.yml", CLASSIFICATIONS, None, None),
        ("rules.json", "json-classifications", None, None),
        ("settings.yml", CONFIGURATION, None, None),
        ("settings.yml", "not a mapping", None, RepositoryConfiguration),
        # Said outright, also by an alias, and over the name.
        ("x.yml", RESULT, "license-classifications", LicenseClassifications),
        ("x.yml", RESULT, "classifications", LicenseClassifications),
        ("x.ort.yml", RESULT, "result", None),
        ("x.yml", CONFIGURATION, "result", OrtResult),
    ],
)
def test_kinds(capsys, tmp_path, name, content, kind, cls):
    texts = {
        "json-result": lambda: json_form(RESULT, OrtResult),
        "json-classifications": lambda: json_form(CLASSIFICATIONS, LicenseClassifications),
        "not a mapping": lambda: "- repository\n",
    }
    text = texts[content]() if isinstance(content, str) else content.read_text(encoding="utf-8")
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    status, out, err = run(capsys, "check", *(["--kind", kind] if kind else []), path)
    if cls is None:
        assert (status, out, err) == (0, "", "")
    else:
        assert (status, out, err) == (1, expected_line(path, error_of(cls, text)) + "\n", "")


@pytest.mark.parametrize(
    "text, kind",
    [
        ("# a comment\n---\nrepository: {}\n", "result"),
        ("\ufeff  'categories': []\n  x: 1\n", "classifications"),
        ('--- {"labels": {}, repository: {}}\n', "result"),
        ("{# the root\n  labels: {a#b: c},\n  repository: {}}", "result"),
        ('{"x": {"repository": 1}, "y": "repository", "categorizations": []}', "classifications"),
        # Lines that only look like keys at the root.
        ("analyzer:\n  repository: 1\nexcludes: |\n  categories: x\n", "configuration"),
        ("analyzer: {}\n---\nrepository: {}\n", "configuration"),
        # Inside a quoted scalar, a flow collection or a block scalar that
        # goes on at column 0, or past one that only seems to open.
        ('categories:\n- name: "a\nrepository: b"\ncategorizations: []\n', "classifications"),
        ("categories:\n- name: 'it''s\nrepository: b'\n", "classifications"),
        ('categories:\n- name: "a \\" b\\\nrepository: c"\n', "classifications"),
        ("categories: [{name: a,\nrepository: b}]\n", "classifications"),
        ("categories:\n- {name: a,\nrepository: b}\n", "classifications"),
        ("categories:\n- name: a\n  description: >-\n    x\n\n   y\n  z: \"q\nrepository: b\"\n", "classifications"),
        ("categories:\n- name: it's\n  description: |\n    x\n\nrepository: {}\n", "result"),
        ('categories: # "\n- name: a\nrepository: {}\n', "result"),
    ],
)
def test_kind_by_content(capsys, tmp_path, text, kind):
    """The kind shows in which message a document that no class reads gives,
    and a document that its class reads loads only with that class."""
    path = tmp_path / "doc.yml"
    path.write_text(text, encoding="utf-8")
    cls = {"result": OrtResult, "classifications": LicenseClassifications, "configuration": RepositoryConfiguration}
    try:
        cls[kind].from_yaml_str(text)
        expected = ""
    except ValueError as error:
        expected = expected_line(path, error) + "\n"
    status, out, _ = run(capsys, "check", path)
    assert out == expected


def test_github_format_escapes(capsys, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    name = "a,b:100%\r\n.ort.yml"
    text = "excludes:\n  paths:\n  - pattern: x\n    reason: 100%\n"
    (tmp_path / name).write_text(text, encoding="utf-8")
    message = str(error_of(RepositoryConfiguration, text))
    assert message.endswith("100% at line 4 column 13")
    status, out, err = run(capsys, "check", "--format", "github", name)
    escaped = message.replace("%", "%25")
    expected = f"::error file=a%2Cb%3A100%25%0D%0A.ort.yml,line=4,col=13::{escaped}\n"
    assert (status, out, err) == (1, expected, "")


def test_unreadable_files_and_order(capsys, tmp_path):
    """Lines come in the order of the arguments, whichever file is loaded
    first; a file that cannot be read is said on stderr and wins the exit
    status, and the files after it are still checked."""
    paths, lines = [], []
    for index in range(12):
        path = tmp_path / f"{index}.ort.yml"
        if index % 3 == 0:
            path.write_text(CONFIGURATION.read_text(encoding="utf-8"), encoding="utf-8")
        else:
            # Bad files of different sizes, each failing on its own line.
            text = "excludes:\n" + "  # padding\n" * (index * 2000) + f"  unknown{index}: 1\n"
            path.write_text(text, encoding="utf-8")
            lines.append(expected_line(path, error_of(RepositoryConfiguration, text)))
        paths.append(path)
    paths.reverse()
    lines.reverse()
    missing, below_a_file = tmp_path / "missing.ort.yml", tmp_path / "0.ort.yml" / "x.ort.yml"
    status, out, err = run(capsys, "check", missing, *paths, below_a_file)
    assert status == 2
    assert out.splitlines() == lines
    assert err.splitlines() == [f"ombrix: {missing}: No such file or directory", f"ombrix: {below_a_file}: Not a directory"]


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_permission_denied(capsys, tmp_path):
    path = tmp_path / "secret.ort.yml"
    path.write_text("{}\n")
    path.chmod(0)
    assert run(capsys, "check", path, CONFIGURATION) == (2, "", f"ombrix: {path}: Permission denied\n")


@pytest.mark.parametrize(
    "args",
    [[], ["frobnicate"], ["check"], ["check", "--bogus", CONFIGURATION], ["check", "--kind", "bogus", CONFIGURATION],
     ["json", CONFIGURATION, CLASSIFICATIONS], ["summary", "--format", "github", CONFIGURATION]],
)
def test_usage_errors(capsys, args):
    status, out, err = run(capsys, *args)
    assert (status, out) == (2, "")
    assert "usage: ombrix" in err


@pytest.mark.parametrize("args", [["--help"], ["check", "--help"], ["json", "--help"], ["summary", "--help"]])
def test_help(capsys, args):
    status, out, _ = run(capsys, *args)
    assert status == 0 and out.startswith("usage: ombrix")


@pytest.mark.parametrize("sample, cls", SAMPLE_CLASSES)
def test_json(capsys, tmp_path, sample, cls):
    expected = json.loads(cls.from_yaml_file(str(sample)).to_json())
    status, out, err = run(capsys, "json", sample)
    assert (status, err) == (0, "")
    assert out.endswith("}\n") and json.loads(out) == expected

    output = tmp_path / "out.json"
    assert run(capsys, "json", sample, "-o", output) == (0, "", "")
    written = output.read_bytes().decode("utf-8")
    assert written.endswith("}\n") and json.loads(written) == expected


@pytest.mark.parametrize("command", [["json"], ["summary"], ["summary", "--json"]])
def test_one_file_commands_fail_on_stderr(capsys, tmp_path, command):
    text = broken_result(RESULT.read_text(encoding="utf-8"))
    path = tmp_path / "result.yml"
    path.write_text(text, encoding="utf-8")
    assert run(capsys, *command, path) == (1, "", expected_line(path, error_of(OrtResult, text)) + "\n")
    missing = tmp_path / "missing.yml"
    assert run(capsys, *command, missing) == (2, "", f"ombrix: {missing}: No such file or directory\n")


def leaves(value):
    """The scalars of a figures dict, as the text shows them."""
    if isinstance(value, dict):
        for key, item in value.items():
            if key.endswith("_more") and key.removesuffix("_more") in value:
                yield f"and {item} more"
                continue
            yield str(key)
            yield from leaves(item)
    elif isinstance(value, list):
        for item in value:
            yield from leaves(item)
    elif value is None:
        yield "none"
    else:
        yield str(value)


@pytest.mark.parametrize("sample, cls", SAMPLE_CLASSES)
@pytest.mark.parametrize("every", [[], ["--all"]])
def test_summary_text_and_json_agree(capsys, sample, cls, every):
    status, text, _ = run(capsys, "summary", *every, sample)
    assert status == 0
    status, out, _ = run(capsys, "summary", "--json", *every, sample)
    assert status == 0
    figures = json.loads(out)
    missing = [leaf for leaf in leaves(figures) if leaf not in text and leaf.replace("_", " ") not in text]
    assert missing == []
    shown = [key for key in figures if not key.endswith("_more")]
    assert len(shown) == sum(1 for line in text.splitlines() if not line.startswith(" "))
    assert ("_more" in out) == ("more" in text) == (not every and cls is LicenseClassifications)


ISSUE = "{timestamp: t, source: s, message: m, severity: %s}"
ENVIRONMENT = "{ort_version: '1', build_jdk: j, java_version: '21', os: Linux, processors: 2, max_memory: 1}"
LOCATION = "{path: f, start_line: 1, end_line: 2}"
HAND_MADE = f"""\
repository:
  vcs: &vcs {{type: Git, url: "https://example.org/r.git", revision: main, path: ""}}
  vcs_processed: *vcs
  config: {{}}
analyzer:
  start_time: t0
  end_time: t1
  environment: {ENVIRONMENT}
  config: {{}}
  result:
    projects:
    - id: "Gradle:g:p1:1"
      definition_file_path: build.gradle
      declared_licenses: []
      declared_licenses_processed: {{}}
      vcs: *vcs
      vcs_processed: *vcs
      homepage_url: ""
      scopes:
      - name: compile
        dependencies:
        - id: "Maven:g:a:1"
          linkage: DYNAMIC
          dependencies:
          - {{id: "Maven:g:b:1", linkage: DYNAMIC, issues: [{ISSUE % "WARNING"}]}}
      - name: test
        dependencies: [{{id: "NPM::c:1", linkage: DYNAMIC}}]
    - id: "NPM::p2:1"
      definition_file_path: package.json
      declared_licenses: []
      declared_licenses_processed: {{}}
      vcs: *vcs
      vcs_processed: *vcs
      homepage_url: ""
      scopes: [{{name: dependencies}}]
    packages:
    - {{id: "Maven:g:a:1", purl: "pkg:maven/g/a@1", declared_licenses: [MIT], declared_licenses_processed: {{spdx_expression: MIT}},
       description: "", homepage_url: "", binary_artifact: {{url: ""}}, source_artifact: {{url: ""}}, vcs: *vcs, vcs_processed: *vcs}}
    - {{id: "Maven:g:b:1", purl: "pkg:maven/g/b@1", declared_licenses: [MIT], declared_licenses_processed: {{spdx_expression: MIT}},
       description: "", homepage_url: "", binary_artifact: {{url: ""}}, source_artifact: {{url: ""}}, vcs: *vcs, vcs_processed: *vcs}}
    - {{id: "NPM::c:1", purl: "pkg:npm/c@1", declared_licenses: [ASL], declared_licenses_processed: {{spdx_expression: Apache-2.0}},
       description: "", homepage_url: "", binary_artifact: {{url: ""}}, source_artifact: {{url: ""}}, vcs: *vcs, vcs_processed: *vcs}}
    issues:
      "Gradle:g:p1:1": [{ISSUE % "ERROR"}]
    dependency_graphs:
      NPM:
        packages: ["NPM::c:1"]
        nodes: [{{pkg: 0, issues: [{ISSUE % "HINT"}]}}]
        scopes: {{s: [{{root: 0}}]}}
scanner:
  start_time: t0
  end_time: t1
  environment: {ENVIRONMENT}
  config: {{}}
  provenances:
  - {{id: "Maven:g:a:1", package_provenance_resolution_issue: {ISSUE % "ERROR"}}}
  scan_results:
  - provenance: {{source_artifact: {{url: "https://example.org/a.jar"}}}}
    scanner: {{name: ScanCode, version: "32", configuration: ""}}
    summary:
      start_time: t0
      end_time: t1
      licenses:
      - {{license: MIT, location: {LOCATION}}}
      - {{license: Apache-2.0, location: {LOCATION}}}
      - {{license: MIT, location: {{path: g, start_line: 5, end_line: 6}}}}
      copyrights: [{{statement: "(c) A", location: {LOCATION}}}]
      snippets:
      - source_location: {LOCATION}
        snippets:
        - {{score: 1, location: {LOCATION}, provenance: {{source_artifact: {{url: u}}}}, purl: "pkg:npm/x@1", license: MIT}}
        - {{score: 1, location: {LOCATION}, provenance: {{source_artifact: {{url: u}}}}, purl: "pkg:npm/y@1", license: MIT}}
      issues: [{ISSUE % "WARNING"}]
  scanners: {{}}
  files: []
advisor:
  start_time: t0
  end_time: t1
  environment: {ENVIRONMENT}
  config: {{}}
  results:
    "Maven:g:a:1":
    - advisor: {{name: OSV}}
      summary: {{start_time: t0, end_time: t1}}
      vulnerabilities:
      - {{id: V1, references: [{{url: u, severity: HIGH, score: 8}}, {{url: v, severity: LOW, score: 2}}]}}
      - {{id: V2, references: []}}
    - advisor: {{name: VulnerableCode}}
      summary: {{start_time: t0, end_time: t1, issues: [{ISSUE % "ERROR"}]}}
      vulnerabilities: [{{id: V3, references: []}}]
      defects: [{{id: D1, url: d}}]
evaluator:
  start_time: t0
  end_time: t1
  environment: {ENVIRONMENT}
  violations:
  - {{rule: R1, severity: ERROR, message: m, how_to_fix: h}}
  - {{rule: R2, severity: WARNING, message: m, how_to_fix: h}}
  - {{rule: R2, pkg: "Maven:g:a:1", severity: WARNING, message: m, how_to_fix: h}}
"""


def test_summary_of_a_hand_made_result(capsys, tmp_path):
    path = tmp_path / "hand-made.yml"
    path.write_text(HAND_MADE, encoding="utf-8")
    status, out, _ = run(capsys, "summary", "--json", path)
    assert status == 0
    figures = json.loads(out)
    assert figures["kind"] == "result"
    analyzer, scanner, advisor = figures["analyzer"], figures["scanner"], figures["advisor"]
    assert {key: analyzer[key] for key in ("projects", "scopes", "packages", "dependency_graphs")} == {
        "projects": 2, "scopes": 3, "packages": 3, "dependency_graphs": 1,
    }
    assert analyzer["packages_by_purl_type"] == {"maven": 2, "npm": 1}
    assert analyzer["declared_licenses"] == {"MIT": 2, "Apache-2.0": 1}
    assert sorted(list(project["dependencies_by_scope"].items()) for project in analyzer["project_list"]) == [
        [("compile", 2), ("test", 1)], [("dependencies", 0)],
    ]
    assert {key: scanner[key] for key in ("scan_results", "license_findings", "copyright_findings",
                                           "snippet_findings", "snippets", "files")} == {
        "scan_results": 1, "license_findings": 3, "copyright_findings": 1, "snippet_findings": 1, "snippets": 2,
        "files": 0,
    }
    assert advisor["vulnerabilities"] == 3 and advisor["defects"] == 1
    assert advisor["vulnerabilities_by_provider"] == {"OSV": 2, "VulnerableCode": 1}
    assert advisor["vulnerabilities_by_severity"] == {"unrated": 2, "HIGH": 1}
    assert figures["evaluator"]["by_severity"] == {"ERROR": 1, "WARNING": 2, "HINT": 0}
    assert figures["issues"] == {
        "by_severity": {"ERROR": 3, "WARNING": 2, "HINT": 1},
        "by_stage": {"analyzer": 3, "scanner": 2, "advisor": 1},
    }

    status, text, _ = run(capsys, "summary", path)
    for line in [
        r"  vulnerabilities by provider: +3 \(OSV 2, VulnerableCode 1\)",
        r"  by severity: +3 \(ERROR 1, WARNING 2, HINT 0\)",
        r"  by stage: +6 \(analyzer 3, scanner 2, advisor 1\)",
        r"  license findings by license: +3 \(MIT 2, Apache-2.0 1\)",
    ]:
        assert re.search("^" + line + "$", text, re.M), line


def test_summary_of_a_result_without_runs(capsys, tmp_path):
    path = tmp_path / "bare.yml"
    path.write_text('repository: {vcs: &v {type: "", url: "", revision: "", path: ""}, vcs_processed: *v, config: {}}')
    status, out, _ = run(capsys, "summary", "--json", path)
    figures = json.loads(out)
    assert [figures[run] for run in ("analyzer", "scanner", "advisor", "evaluator")] == [None] * 4
    assert figures["issues"]["by_stage"] == {"analyzer": 0, "scanner": 0, "advisor": 0}
    assert run(capsys, "summary", path)[0] == 0


def test_entry_point(tmp_path):
    """`python -m ombrix` runs the command and exits with its status."""
    bad = tmp_path / "bad.ort.yml"
    bad.write_text("excludes: {paths: 1}\n")
    done = subprocess.run(
        [sys.executable, "-m", "ombrix", "check", str(CONFIGURATION), str(bad)],
        capture_output=True, text=True, timeout=120,
    )
    error = error_of(RepositoryConfiguration, bad.read_text())
    assert (done.returncode, done.stdout, done.stderr) == (1, expected_line(bad, error) + "\n", "")


CORPUS_CLASSES = {"results": OrtResult, "repo-configs": RepositoryConfiguration,
                  "classifications": LicenseClassifications}


def test_corpus(capsys, corpus):
    """Over the real documents, check reports exactly the files that fail to
    load, each with the message its own class gives."""
    paths, expected = [], []
    for folder, cls in CORPUS_CLASSES.items():
        for path in sorted((corpus / folder).iterdir()):
            paths.append(path)
            try:
                cls.from_yaml_file(str(path))
            except ValueError as error:
                expected.append(expected_line(path, error))
                expected += [f"{path}: note: {note}" for note in notes_of(path)]
    status, out, err = run(capsys, "check", *paths)
    assert (status, err) == (1, "")
    assert out.splitlines() == expected
