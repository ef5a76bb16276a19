"""The real ORT results of the corpus: those in the current format load and
write JSON that reads back equal; each of the others fails with a message
that says where (path and position) and why."""

import json

import pytest

from conftest import corpus_dir
from ombrix.ort import OrtResult

# File name (without the common prefix) -> what the failure says. Each of
# these is in an older ORT format, or holds ORT's test placeholders.
OLD_FORMATS = {
    "PixxzR__licence_non_conventional__output__scan-result.yml": "scanner.config: unknown field `config`",
    "PixxzR__license-copyleft__output__scan-result.yml": "scanner.config: unknown field `config`",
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
    assert len(names) - len(OLD_FORMATS) >= 15


def distinct(items, key):
    return len({key(item) for item in items or []})


def finding_counts(summary):
    location = lambda item: tuple(item["location"][k] for k in ("path", "start_line", "end_line"))  # noqa: E731
    return (
        distinct(summary.get("licenses"), lambda f: (f["license"], location(f), f.get("score"))),
        distinct(summary.get("copyrights"), lambda f: (f["statement"], location(f))),
    )


@pytest.mark.parametrize("path", [p for p in results() if p.name not in OLD_FORMATS], ids=lambda p: p.name[:60])
def test_scan_results_keep_every_finding(path):
    import yaml

    loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
    raw = yaml.load(path.read_text(encoding="utf-8-sig"), Loader=loader)
    scanner = (raw or {}).get("scanner") or {}
    expected = [finding_counts(result["summary"]) for result in scanner.get("scan_results") or []]
    # Results of one scanner over one provenance are kept once; none of these
    # files repeats one, so every summary is there with every finding, also
    # once the JSON text is read again.
    document = OrtResult.from_yaml_file(str(path))
    for _ in range(2):
        text = document.to_json()
        loaded = json.loads(text)["scanner"]
        assert [finding_counts(result["summary"]) for result in ((loaded or {}).get("scan_results") or [])] == expected
        document = OrtResult.from_yaml_str(text)
