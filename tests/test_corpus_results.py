"""The real ORT results of the corpus: those in the current format load and
write JSON that reads back equal; each of the others fails with a message
that says where (path and position) and why."""

import json
import re

import pytest

from conftest import corpus_dir
from ombrix.ort import OrtResult

# File name (without the common prefix) -> what the failure says. Each of
# these is in an older ORT format, or holds ORT's test placeholders.
OLD_FORMATS = {
    "PixxzR__licence_non_conventional__output__scan-result.yml": "scanner.config: unknown field `config`",
    "PixxzR__license-copyleft__output__scan-result.yml": "scanner.config: unknown field `config`",
    "PixxzR__license-copyleft__output__evaluation-result.yml":
        "evaluator.violations[0]: unknown field `license_source`",
    "boschcrank__ort-scan-test__results__analyzer-result.yml":
        "analyzer.config: unknown field `ignore_tool_versions`",
    "dineshr93__ort-getting-started__analyzer-result.yml": "packages[0]: unknown field `metadata`",
    "dineshr93__ort-getting-started__evaluation-result.yml": "packages[0]: unknown field `metadata`",
    "dineshr93__ort-getting-started__scan-result.yml": "packages[0]: unknown field `metadata`",
    "nnobelis__GradleTest2__ort__analyzer-result.yml": "analyzer: missing field `build_jdk`",
    "nnobelis__GradleTest__ort__analyzer-result.yml":
        "repository.config: unknown field `package_snippet_choices`",
    "oss-review-toolkit__ort__cli-helper__src__funTest__resources__create-analyzer-result-from-pkg-list-expected-output.yml":
        "analyzer: missing field `build_jdk`",
    "oss-review-toolkit__ort__cli__src__funTest__resources__semver4j-ort-result.yml":
        "analyzer: missing field `build_jdk`",
    "oss-review-toolkit__ort__model__src__test__resources__analyzer-result-with-dependency-graph.yml":
        "scope_roots[0].dependencies[0]: missing field `issues`",
    "oss-review-toolkit__ort__model__src__test__resources__gradle-all-dependencies-expected-result.yml":
        "analyzer: missing field `build_jdk`",
    "oss-review-toolkit__ort__model__src__test__resources__result-with-issues-graph-old.yml":
        "scope_roots[0].dependencies[0]: missing field `issues`",
    "oss-review-toolkit__ort__model__src__test__resources__sbt-multi-project-example-expected-output.yml":
        'analyzer: invalid type: string "<REPLACE_PROCESSORS>", expected u32',
    "oss-review-toolkit__ort__model__src__test__resources__sbt-multi-project-example-graph-old.yml":
        "scope_roots[0].dependencies[0]: missing field `issues`",
    "oss-review-toolkit__ort__model__src__test__resources__sbt-multi-project-example-graph.yml":
        'analyzer: invalid type: string "<REPLACE_PROCESSORS>", expected u32',
    "oss-review-toolkit__ort__plugins__advisors__vulnerable-code__src__test__resources__ort-analyzer-result.yml":
        "analyzer: missing field `build_jdk`",
    "oss-review-toolkit__ort__plugins__commands__compare__src__funTest__resources__semver4j-analyzer-result-linux.yml":
        "analyzer: missing field `build_jdk`",
    "oss-review-toolkit__ort__plugins__commands__compare__src__funTest__resources__semver4j-analyzer-result-windows.yml":
        "analyzer: missing field `build_jdk`",
    "oss-review-toolkit__ort__plugins__reporters__evaluated-model__src__funTest__resources__reporter-test-input.yml":
        "advisor.config: unknown field `config`",
    "oss-review-toolkit__ort__plugins__reporters__opossum__src__funTest__resources__reporter-test-input.yml":
        "advisor.config: unknown field `config`",
    "oss-review-toolkit__ort__plugins__reporters__static-html__src__funTest__resources__reporter-test-input.yml":
        "advisor.config: unknown field `config`",
    "oss-review-toolkit__ort__plugins__reporters__web-app__src__funTest__resources__scan-result-for-synthetic-gradle-lib.yml":
        'analyzer: invalid type: string "<REPLACE_PROCESSORS>", expected u32',
    "oss-review-toolkit__ort__scanner__src__funTest__resources__scanner-integration-all-pkgs-expected-ort-result.yml":
        "packages[0].purl: URL scheme must be pkg",
    "oss-review-toolkit__ort__scanner__src__funTest__resources__scanner-integration-subset-pkgs-expected-ort-result.yml":
        "packages[0].purl: URL scheme must be pkg",
}


def results():
    folder = corpus_dir() / "results"
    return sorted(folder.glob("*.yml")) if folder.is_dir() else []


@pytest.mark.parametrize("path", results(), ids=lambda path: path.name[:60])
def test_real_results(path):
    expected = OLD_FORMATS.get(path.name)
    if expected is None:
        document = OrtResult.from_yaml_file(str(path))
        text = document.to_json()
        again = OrtResult.from_yaml_str(text)
        assert json.loads(again.to_json()) == json.loads(text)
        assert document.to_dict() == json.loads(text)
    else:
        with pytest.raises(ValueError) as caught:
            OrtResult.from_yaml_file(str(path))
        message = str(caught.value)
        assert expected in message and " at line " in message


def test_the_list_of_old_formats_names_real_files(corpus):
    names = {path.name for path in results()}
    assert set(OLD_FORMATS) <= names
    assert len(names) - len(OLD_FORMATS) >= 11


def distinct(items, key):
    return len({key(item) for item in items or []})


def finding_counts(summary):
    location = lambda item: tuple(item["location"][k] for k in ("path", "start_line", "end_line"))  # noqa: E731
    return (
        distinct(summary.get("licenses"), lambda f: (f["license"], location(f), f.get("score"))),
        distinct(summary.get("copyrights"), lambda f: (f["statement"], location(f))),
    )


def sections(text):
    """The document's top-level keys and their texts, as written."""
    parts = re.split(r"^(?=[a-z_]+:)", text, flags=re.MULTILINE)
    return {part.split(":", 1)[0]: part for part in parts if part}


# Why the scanner section of a file fails on its own, where it does.
SCANNER_SECTION_FAILS = {
    "PixxzR__licence_non_conventional__output__scan-result.yml": "scanner.config: unknown field `config`",
    "PixxzR__license-copyleft__output__scan-result.yml": "scanner.config: unknown field `config`",
    "oss-review-toolkit__ort__cli__src__funTest__resources__semver4j-ort-result.yml":
        "scanner.config: unknown field `config`",
    "oss-review-toolkit__ort__plugins__reporters__web-app__src__funTest__resources__scan-result-for-synthetic-gradle-lib.yml":
        "location.start_line: invalid type: integer `-1`, expected u32",
    "oss-review-toolkit__ort__scanner__src__funTest__resources__scanner-integration-all-pkgs-expected-ort-result.yml":
        "location.start_line: invalid type: integer `-1`, expected u32",
    "oss-review-toolkit__ort__scanner__src__funTest__resources__scanner-integration-subset-pkgs-expected-ort-result.yml":
        "location.start_line: invalid type: integer `-1`, expected u32",
}


def with_scan_results(path):
    return "\n  scan_results:\n  - " in path.read_text(encoding="utf-8-sig")


# The scanner section of every result that lists scan results, read with the
# repository alone: whatever the other sections hold, a scanner section in the
# current format keeps every license and copyright finding, also once its
# JSON text is read again.
@pytest.mark.parametrize("path", [p for p in results() if with_scan_results(p)], ids=lambda p: p.name[:60])
def test_scan_results_keep_every_finding(path):
    import yaml

    text = path.read_text(encoding="utf-8-sig")
    loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
    whole = sections(text)
    section = whole["repository"] + whole["scanner"]
    if path.name in SCANNER_SECTION_FAILS:
        with pytest.raises(ValueError, match=re.escape(SCANNER_SECTION_FAILS[path.name])):
            OrtResult.from_yaml_str(section)
        return
    raw = yaml.load(section, Loader=loader)
    expected = [finding_counts(result["summary"]) for result in raw["scanner"]["scan_results"]]
    assert sum(licenses for licenses, _ in expected) > 0
    document = OrtResult.from_yaml_str(section)
    for _ in range(2):
        text = document.to_json()
        loaded = json.loads(text)["scanner"]["scan_results"]
        assert [finding_counts(result["summary"]) for result in loaded] == expected
        document = OrtResult.from_yaml_str(text)
