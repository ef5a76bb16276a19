"""Upgrade mode: each older ORT form read by its rule and reported where it
stands, the ambiguous forms failing; tolerance of unknown keys in results
only; strict reading first, so that a text it accepts upgrades to the same
document with no conversions; the note on strict failures."""

import copy
import gzip
import json
import re
from dataclasses import dataclass, field
from typing import Callable

import pytest

import ombrix
from conftest import ROOT
from ombrix.ort import OrtResult, RepositoryConfiguration

SAMPLES = ROOT / "samples"
RESULT_TEXT = (SAMPLES / "ort-result.yml").read_text(encoding="utf-8")
CONFIGURATION_TEXT = (SAMPLES / "repository-configuration.ort.yml").read_text(encoding="utf-8")
RESULT = OrtResult.from_yaml_str(RESULT_TEXT).to_dict()


def replaced(old, new, text=RESULT_TEXT):
    assert old in text, old
    return text.replace(old, new, 1)


def line_of(text, needle):
    """The 1-based line that first holds `needle`."""
    return text[: text.index(needle)].count("\n") + 1


def block(text, start, end):
    """The lines from the one starting with `start` up to the one starting with `end`."""
    first = text.index(start)
    return text[first : text.index(end, first + len(start))]


# Older forms made from the sample result.

PACKAGE = block(RESULT_TEXT, '\n    - id: "Maven:com.fasterxml', '\n    - id: ')[1:] + "\n"


def wrapped(key, curations):
    lines = PACKAGE.splitlines(keepends=True)
    inner = "".join(["        " + lines[0][len("    - ") :]] + ["  " + line for line in lines[1:]])
    return replaced(PACKAGE, f"    - {key}:\n" + inner + curations)


SCANNER = block(RESULT_TEXT, "  provenances:\n", "advisor:\n")
SCAN_RESULTS = block(RESULT_TEXT, "  - provenance:", "  scanners:\n")
BY_PACKAGE = '  scan_results:\n    "Maven:org.slf4j:slf4j-api:2.0.13":\n' + "".join(
    "    " + line for line in SCAN_RESULTS.splitlines(keepends=True)
)
EVALUATOR_ENVIRONMENT = block(RESULT_TEXT[RESULT_TEXT.index("evaluator:") :], "  environment:", "  violations:")


def with_result(change):
    def changed(result):
        change(result)
        return result

    return changed


@dataclass
class Case:
    rule: str
    old: str  # the older form
    # (path, line needle, column) of each entry the rule makes
    entries: list
    change: Callable = lambda result: result  # what the older form lacks, in the model's terms
    failing: str = ""  # an ambiguous or unconvertible text near the older form
    message: str = ""  # what it fails with
    cls: type = OrtResult
    model: dict = field(default_factory=lambda: RESULT)


def unknown_environment(result):
    result["evaluator"]["environment"] = {"ort_version": "", "build_jdk": "", "java_version": "", "os": "",
                                          "processors": 0, "max_memory": 0, "variables": {}}


CASES = [
    Case("env-build-jdk", replaced('    build_jdk: "21.0.7+6-LTS"\n', ""),
         [("analyzer.environment", '    ort_version: "57.0.0"', 5)],
         with_result(lambda r: r["analyzer"]["environment"].update(build_jdk="")),
         replaced('    build_jdk: "21.0.7+6-LTS"\n', "    build_jdk: [21]\n"), "expected a string"),
    Case("env-counts", replaced("    processors: 8\n    max_memory: 8589934592\n", ""),
         [("analyzer.environment", '    ort_version: "57.0.0"', 5)] * 2,
         with_result(lambda r: r["analyzer"]["environment"].update(processors=0, max_memory=0)),
         # A placeholder is no older form: only an absent key reads as 0.
         replaced("    processors: 8\n", '    processors: "<REPLACE_PROCESSORS>"\n'),
         'invalid type: string "<REPLACE_PROCESSORS>", expected u32'),
    Case("evaluator-environment", replaced(EVALUATOR_ENVIRONMENT + "  violations:", "  violations:"),
         [("evaluator", '  start_time: "2025-06-02T08:30:20', 3)], with_result(unknown_environment),
         replaced(EVALUATOR_ENVIRONMENT + "  violations:", "  violations:",
                  replaced('  start_time: "2025-06-02T08:30:20.000000Z"\n', "")), "missing field `start_time`"),
    Case("analyzer-ignore-tool-versions",
         replaced("    allow_dynamic_versions: false\n", "    ignore_tool_versions: true\n    allow_dynamic_versions: false\n"),
         [("analyzer.config.ignore_tool_versions", "ignore_tool_versions", 5)],
         failing=replaced("    allow_dynamic_versions: false\n", "    ignore_tool_versions: no way\n"),
         message="analyzer.config.ignore_tool_versions: invalid type: string \"no way\", expected a boolean"),
    Case("analyzer-result-flags", replaced("    dependency_graphs:\n", "    has_errors: false\n    dependency_graphs:\n"),
         [("analyzer.result.has_errors", "has_errors", 5)],
         failing=replaced("    dependency_graphs:\n", "    has_issues: [x]\n    dependency_graphs:\n"),
         message="expected a boolean"),
    Case("package-wrapper", wrapped("metadata", "      curations:\n      - {base: {}, curation: {}}\n"),
         [("analyzer.result.packages[0].metadata", "    - metadata:", 7)],
         # Anything beside the wrapper and its curations: no wrapper, and the
         # keys a package does not declare are skipped.
         failing=wrapped("package", "      curations: []\n      extra: 1\n"),
         message="analyzer.result.packages[0]: missing field `id`"),
    Case("graph-reference-defaults",
         replaced("        - pkg: 0\n          issues: []\n", "        - dependencies: []\n"),
         [("analyzer.result.dependency_graphs.NPM.scope_roots[0]", "        - dependencies: []", 11)] * 2,
         failing=replaced("        - pkg: 0\n          issues: []\n", "        - pkg: ~\n"),
         message="scope_roots[0].pkg: invalid type: unit value, expected i64"),
    Case("scanner-config-config", replaced("    skip_concluded: false\n",
                                           "    skip_concluded: false\n    config:\n      ScanCode: {options: {}}\n"),
         [("scanner.config.config", "    config:", 5)],
         with_result(lambda r: r["scanner"]["config"].update(scanners={"ScanCode": {"options": {}}})),
         replaced("    skip_concluded: false\n", "    skip_concluded: false\n    config: {}\n    scanners: {}\n"),
         "scanner.config: unknown field `config`"),
    Case("advisor-config-config", replaced("    advisors:\n      OSV:", "    config:\n      OSV:"),
         [("advisor.config.config", "    config:\n      OSV:", 5)],
         failing=replaced("    advisors:\n      OSV:", "    config: {}\n    advisors:\n      OSV:"),
         message="advisor.config: unknown field `config`"),
    Case("scanner-config-2022", replaced("    skip_concluded: false\n",
                                         "    skip_concluded: false\n    create_missing_archives: false\n    options: {}\n"),
         [("scanner.config.create_missing_archives", "create_missing_archives", 5),
          ("scanner.config.options", "    options: {}", 5)],
         failing=replaced("    skip_concluded: false\n", "    skip_concluded: false\n    options: {ScanCode: {}}\n"),
         message="`options` holds entries, which scanner-config-2022 does not convert"),
    Case("scan-results-by-package", replaced(SCANNER, BY_PACKAGE),
         [("scanner.scan_results", "  scan_results:", 3)],
         with_result(lambda r: r["scanner"].update(files=[])),
         # With any key of the model's run beside it, the mapping is no older form.
         replaced(SCANNER, BY_PACKAGE + "  files: []\n"), "scanner.scan_results: invalid type: map, expected a sequence"),
    Case("violation-license-source", replaced('    license_sources:\n    - "DECLARED"\n', '    license_source: "DECLARED"\n'),
         [("evaluator.violations[2].license_source", "license_source:", 5)],
         failing=replaced('    license_sources:\n    - "DECLARED"\n',
                          '    license_source: "DETECTED"\n    license_sources:\n    - "DECLARED"\n'),
         message="`license_source` beside `license_sources` that does not hold its value"),
    Case("violation-license-source",  # written for old and new readers alike
         replaced('    license_sources:\n    - "DECLARED"\n',
                  '    license_source: "DECLARED"\n    license_sources:\n    - "DECLARED"\n'),
         [("evaluator.violations[2].license_source", "license_source:", 5)],
         failing=replaced('    license_sources:\n    - "DECLARED"\n', '    license_source: "CONCLUDED_OR_SO"\n'),
         message="invalid LicenseSource value: CONCLUDED_OR_SO"),
    Case("scope-exclude-name", replaced('      - pattern: "testRuntimeClasspath"', '      - name: "testRuntimeClasspath"'),
         [("repository.config.excludes.scopes[0].name", '      - name: "testRuntimeClasspath"', 9)],
         failing=replaced('      - pattern: "testRuntimeClasspath"',
                          '      - name: "testRuntimeClasspath"\n        pattern: "test"'),
         message="repository.config.excludes.scopes[0]: unknown field `name`"),
    Case("excludes-projects",
         replaced("      scopes:\n", '      projects:\n      - pattern: "tests/**"\n        reason: "TEST_OF"\n      scopes:\n'),
         [("repository.config.excludes.projects[0]", '      - pattern: "tests/**"', 9)],
         with_result(lambda r: r["repository"]["config"]["excludes"]["paths"].append(
             {"pattern": "tests/**", "reason": "TEST_OF", "comment": ""})),
         # The 2018 form held a regular expression: not a glob, not converted.
         replaced("      scopes:\n", '      projects:\n      - path: "tests/.*"\n        reason: "TEST_OF"\n      scopes:\n'),
         "repository.config.excludes.projects[0]: `path` is not converted by excludes-projects: "
         "a project exclude reads as a PathExclude only with its keys"),
    Case("package-snippet-choices", replaced("    resolutions:\n", "    package_snippet_choices: []\n    resolutions:\n"),
         [("repository.config.package_snippet_choices", "package_snippet_choices", 5)],
         failing=replaced("    resolutions:\n", "    package_snippet_choices: []\n    snippet_choices: []\n    resolutions:\n"),
         message="repository.config: unknown field `package_snippet_choices`"),
    # Repository configurations of their own: the same rules.
    Case("scope-exclude-name", replaced('    - pattern: "test.*"', '    - name: "test.*"', CONFIGURATION_TEXT),
         [("excludes.scopes[0].name", 'name: "test.*"', 7)],
         failing=replaced('    - pattern: "test.*"', '    - name: "test.*"\n      pattern: "x"', CONFIGURATION_TEXT),
         message="excludes.scopes[0]: unknown field `name`", cls=RepositoryConfiguration,
         model=RepositoryConfiguration.from_yaml_str(CONFIGURATION_TEXT).to_dict()),
]


def case_id(case):
    return case.rule


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_an_older_form_is_read_by_its_rule(case):
    with pytest.raises(ValueError):
        case.cls.from_yaml_str(case.old)
    document, conversions = ombrix.upgrade(case.old)
    assert type(document) is case.cls
    assert document.to_dict() == case.change(copy.deepcopy(case.model))
    found = [(c.rule, c.path, c.line, c.column) for c in conversions]
    assert found == [(case.rule, path, line_of(case.old, needle), column) for path, needle, column in case.entries]
    assert all(c.detail for c in conversions)


@pytest.mark.parametrize("case", [case for case in CASES if case.failing], ids=case_id)
def test_the_ambiguous_form_fails_in_upgrade_mode(case):
    with pytest.raises(ValueError, match=re.escape(case.message)):
        ombrix.upgrade(case.failing)


def case(rule):
    return next(case for case in CASES if case.rule == rule)


def test_details_say_what_was_dropped():
    _, conversions = ombrix.upgrade(case("package-wrapper").old)  # a wrapper with one curation
    assert conversions[0].detail == "`metadata` wrapper read as the Package, 1 curations dropped"
    _, conversions = ombrix.upgrade(case("analyzer-ignore-tool-versions").old)
    assert conversions[0].detail == "`ignore_tool_versions` dropped: true"


# Tolerance: results written by a newer ORT open; what people write does not.


def test_keys_a_result_does_not_declare_are_skipped_and_reported():
    text = replaced('      purl: "pkg:maven/com.fasterxml', '      future_field: {a: 1}\n      purl: "pkg:maven/com.fasterxml')
    document, conversions = ombrix.upgrade(text)
    assert document.to_dict() == RESULT
    assert [(c.rule, c.path, c.line, c.column) for c in conversions] == [
        ("unknown-key", "analyzer.result.packages[0].future_field", line_of(text, "future_field"), 7)]


def test_a_missing_required_set_of_a_result_reads_as_empty():
    files = block(RESULT_TEXT, "  files:\n", "advisor:\n")
    text = replaced(files, "")
    document, conversions = ombrix.upgrade(text)
    assert document.scanner.files == []
    assert [(c.rule, c.path, c.detail) for c in conversions] == [
        ("empty-default", "scanner", "absent `files` read as []")]


@pytest.mark.parametrize("text, message", [
    # The repository configuration inside a result, one of its own, license
    # classifications.
    (replaced("    resolutions:\n", "    resolution:\n"), "repository.config: unknown field `resolution`"),
    (CONFIGURATION_TEXT.replace("excludes:", "exclude:", 1), "unknown field `exclude`"),
    ("categories: []\ncategorisations: []\n", "unknown field `categorisations`"),
])
def test_what_people_write_rejects_unknown_keys_in_both_modes(text, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        ombrix.upgrade(text)


def test_no_value_is_invented_for_a_missing_text():
    text = replaced('    os: "Linux"\n', "")
    with pytest.raises(ValueError, match="analyzer: missing field `os`"):
        ombrix.upgrade(text)


# Strict first.


@pytest.mark.parametrize("path", sorted(SAMPLES.iterdir()), ids=lambda p: p.name)
def test_a_strict_text_upgrades_to_the_same_document(path):
    strict = ombrix.load(path)
    document, conversions = ombrix.upgrade(path)
    assert conversions == [] and document.to_json() == strict.to_json()
    assert ombrix.loads(path.read_text(encoding="utf-8"), upgrade=True).to_json() == strict.to_json()


def test_generated_results_upgrade_to_the_same_document(tmp_path):
    import subprocess
    import sys

    from conftest import corpus_dir

    generator = corpus_dir().parent / "tools/gen_ort_result.py"
    if not generator.is_file():
        pytest.skip("no generator of results here")
    for seed in range(1, 6):
        text = subprocess.run([sys.executable, str(generator), "30", str(seed)], capture_output=True,
                              text=True, check=True).stdout
        document, conversions = ombrix.upgrade(text)
        assert conversions == [] and document.to_json() == OrtResult.from_yaml_str(text).to_json()


# The package's API.


def test_load_reads_by_the_detected_or_given_kind(tmp_path):
    path = tmp_path / "old.yml"
    path.write_text(CASES[0].old, encoding="utf-8")
    assert type(ombrix.load(path, upgrade=True)) is OrtResult
    assert type(ombrix.load(str(path), kind="result", upgrade=True)) is OrtResult
    assert type(ombrix.loads(CONFIGURATION_TEXT)) is RepositoryConfiguration
    with pytest.raises(ValueError, match="unknown document kind 'nope'"):
        ombrix.load(path, kind="nope")
    with pytest.raises(TypeError):
        ombrix.loads(5)
    # Bytes, compressed or not, and file objects come in the same way.
    assert type(ombrix.loads(gzip.compress(CONFIGURATION_TEXT.encode()))) is RepositoryConfiguration
    with open(path, "rb") as stream:
        assert type(ombrix.load(stream, upgrade=True)) is OrtResult
    # A file that cannot be opened is its OSError, with its name.
    with pytest.raises(FileNotFoundError) as missing:
        ombrix.load(tmp_path / "missing.yml", upgrade=True)
    assert missing.value.filename == str(tmp_path / "missing.yml")


def test_a_strict_failure_on_an_older_form_says_how_to_read_it(tmp_path):
    path = tmp_path / "old.yml"
    path.write_text(CASES[0].old, encoding="utf-8")
    with pytest.raises(ValueError) as strict:
        OrtResult.from_yaml_file(str(path))
    with pytest.raises(ValueError) as loaded:
        ombrix.load(path)
    assert str(loaded.value) == str(strict.value)
    assert loaded.value.__notes__ == [
        "this is an older ORT form that upgrade mode reads: ombrix.load(path, upgrade=True), "
        "or `ombrix upgrade PATH` on the command line"]
    with pytest.raises(ValueError) as from_text:
        ombrix.loads(CASES[0].old)
    assert "ombrix.loads(text, upgrade=True)" in from_text.value.__notes__[0]


@pytest.mark.parametrize("text", [
    replaced('    os: "Linux"\n', ""),  # no rule reads it
    "repository: [",  # not YAML
])
def test_a_strict_failure_no_rule_reads_has_no_note(text):
    with pytest.raises(ValueError) as caught:
        ombrix.loads(text, kind="result")
    assert not getattr(caught.value, "__notes__", None)


def test_the_native_module_stays_as_it_was():
    from ombrix import _ombrix

    assert [name for name in dir(_ombrix) if not name.startswith("_")] == ["ort"]
    assert sorted(ombrix.ort.__all__) == ["LicenseClassifications", "Object", "OrtResult", "RepositoryConfiguration"]
    assert {"load", "loads", "upgrade", "Conversion"} <= set(ombrix.__all__)


# The corpus of real files.

# Results that do not load in upgrade mode either: none is an older form.
RESULTS_STILL_FAILING = {
    # ORT's test templates: "<REPLACE_...>" where a run writes its machine.
    "oss-review-toolkit__ort__model__src__test__resources__sbt-multi-project-example-expected-output.yml":
        'invalid type: string "<REPLACE_PROCESSORS>", expected u32',
    "oss-review-toolkit__ort__model__src__test__resources__sbt-multi-project-example-graph-old.yml":
        'invalid type: string "<REPLACE_PROCESSORS>", expected u32',
    "oss-review-toolkit__ort__model__src__test__resources__sbt-multi-project-example-graph.yml":
        'invalid type: string "<REPLACE_PROCESSORS>", expected u32',
    "oss-review-toolkit__ort__plugins__reporters__web-app__src__funTest__resources__scan-result-for-synthetic-gradle-lib.yml":
        'invalid type: string "<REPLACE_PROCESSORS>", expected u32',
    # `purl: ""`, which ORT writes in every generation for a package it could not map.
    "oss-review-toolkit__ort__scanner__src__funTest__resources__scanner-integration-all-pkgs-expected-ort-result.yml":
        "packages[0].purl: URL scheme must be pkg",
    "oss-review-toolkit__ort__scanner__src__funTest__resources__scanner-integration-subset-pkgs-expected-ort-result.yml":
        "packages[0].purl: URL scheme must be pkg",
}

# Repository configurations that do not load in upgrade mode either: their
# authors' mistakes, never a form of ORT's.
CONFIGURATIONS_STILL_FAILING = {
    "Bundesdruckerei-GmbH__egk-nfc-communicator__.ort.yml": "includes: unknown field `scopes`",  # never existed
    "Stamo-Gochev__test-ort__.ort.yml": "analyzer: unknown field `package-managers`",  # kebab-case: a typo
    "arkajyotibhattacharyay-ltts__scipy__.ort.yml": "unknown field `ort`",  # ORT's config.yml, not .ort.yml
    "christophebeling__git-proxy__.ort.yml": "invalid PathExcludeReason value: Circular Reference",
    "daniel-eder__tdosca-tc03a-simplhw-new__.ort.yml": "curations: unknown field `declared_licenses`",  # wrong level
    "epam__ai-dial-mind-map-backend__.ort.yml": "package_id: Field 'identifier' is invalid",  # three parts
}


@pytest.mark.parametrize("folder, still_failing, at_least", [
    ("results", RESULTS_STILL_FAILING, 31),
    ("repo-configs", CONFIGURATIONS_STILL_FAILING, 162),
])
def test_corpus_in_upgrade_mode(corpus, folder, still_failing, at_least):
    paths = sorted((corpus / folder).iterdir())
    failed = {}
    for path in paths:
        try:
            document, conversions = ombrix.upgrade(path)
        except ValueError as error:
            failed[path.name] = str(error)
            continue
        # A strict document: its JSON loads strictly and writes the same JSON.
        written = document.to_json()
        assert type(document).from_yaml_str(written).to_json() == written
        try:
            strict = type(document).from_yaml_file(str(path))
        except ValueError:
            assert conversions, path.name
        else:  # strict reading accepted it: the same document, no conversions
            assert conversions == [] and strict.to_json() == written, path.name
    assert failed.keys() == still_failing.keys()
    for name, message in failed.items():
        assert still_failing[name] in message, name
    assert len(paths) - len(failed) >= at_least


def test_corpus_conversions_name_catalogued_rules(corpus):
    rules = set()
    for path in sorted((corpus / "results").iterdir()):
        if path.name not in RESULTS_STILL_FAILING:
            rules |= {c.rule for c in ombrix.upgrade(path)[1]}
    assert rules == {"env-build-jdk", "env-counts", "evaluator-environment", "analyzer-ignore-tool-versions",
                     "analyzer-result-flags", "package-wrapper", "graph-reference-defaults", "scanner-config-config",
                     "advisor-config-config", "scanner-config-2022", "scan-results-by-package",
                     "violation-license-source", "package-snippet-choices"}


# The command line.


def run(capsys, *args):
    from ombrix.cli import main

    status = main([str(arg) for arg in args])
    out, err = capsys.readouterr()
    return status, out, err


@pytest.fixture
def old_result(tmp_path):
    path = tmp_path / "analyzer-result.yml"
    path.write_text(case("env-build-jdk").old, encoding="utf-8")
    return path


def test_upgrade_writes_the_json_and_lists_the_conversions(capsys, tmp_path, old_result):
    document, conversions = ombrix.upgrade(old_result)
    status, out, err = run(capsys, "upgrade", old_result)
    assert (status, out) == (0, document.to_json() + "\n")
    assert err == f"{old_result}:{conversions[0].line}:{conversions[0].column}: env-build-jdk: absent `build_jdk` read as \"\"\n"
    output = tmp_path / "upgraded.json"
    assert run(capsys, "upgrade", "-o", output, old_result) == (0, "", err)
    assert output.read_text(encoding="utf-8") == out
    assert OrtResult.from_yaml_file(str(output)).to_json() == document.to_json()


def test_check_and_json_in_upgrade_mode(capsys, old_result):
    line = f"{old_result}:{line_of(old_result.read_text(), 'ort_version')}:5: env-build-jdk: absent `build_jdk` read as \"\"\n"
    assert run(capsys, "check", "--upgrade", old_result) == (0, "", "")
    assert run(capsys, "check", "--upgrade", "-v", old_result, SAMPLES / "ort-result.yml") == (0, line, "")
    status, out, err = run(capsys, "json", "--upgrade", old_result)
    assert (status, out, err) == (0, ombrix.upgrade(old_result)[0].to_json() + "\n", "")


def test_check_prints_the_hint_after_the_error_line(capsys, old_result):
    status, out, err = run(capsys, "check", old_result)
    message = out.splitlines()[0]
    assert status == 1 and message.endswith("analyzer: missing field `build_jdk` at line 42 column 3")
    assert out.splitlines()[1:] == [
        f"{old_result}: note: this is an older ORT form that upgrade mode reads: ombrix.load(path, upgrade=True), "
        "or `ombrix upgrade PATH` on the command line"]
    status, out, _ = run(capsys, "check", "--format", "github", old_result)
    assert out.splitlines()[1].startswith(f"::notice file={old_result}::this is an older ORT form")


def test_upgrade_of_a_file_it_cannot_read(capsys, tmp_path):
    path = tmp_path / "broken.yml"
    path.write_text(case("env-build-jdk").failing, encoding="utf-8")
    status, out, err = run(capsys, "upgrade", path)
    assert (status, out) == (1, "") and "analyzer: invalid type: sequence, expected a string" in err
