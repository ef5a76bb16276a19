"""ORT results: the root, the repository, the runs' shared keys and their
environment, the analyzer run and result, projects and packages,
dependency trees and dependency graphs."""

import json

import pytest

from ombrix.ort import Object, OrtResult

VCS = '{type: Git, url: "https://x.org/r.git", revision: abc, path: ""}'
REPOSITORY = f"repository:\n  vcs: {VCS}\n  vcs_processed: {VCS}\n  config: {{}}\n"
ENVIRONMENT = "{ort_version: '57', build_jdk: '21', java_version: '21', os: Linux, processors: 8, max_memory: 8589934592}"
PACKAGE_KEYS = {
    "id": "'Maven:g:a:1'", "purl": "'pkg:maven/g/a@1'", "declared_licenses": "[MIT]",
    "declared_licenses_processed": "{}", "description": "d", "homepage_url": "h",
    "binary_artifact": "{url: ''}", "source_artifact": "{url: ''}", "vcs": VCS, "vcs_processed": VCS,
}
PROJECT_KEYS = {
    "id": "'Gradle:g:p:1'", "definition_file_path": "build.gradle", "declared_licenses": "[]",
    "declared_licenses_processed": "{}", "vcs": VCS, "vcs_processed": VCS, "homepage_url": "h",
}


def flow(keys, without=None):
    return "{" + ", ".join(f"{k}: {v}" for k, v in keys.items() if k != without) + "}"


PACKAGE = flow(PACKAGE_KEYS)
PROJECT = flow(PROJECT_KEYS)


def load(text):
    return OrtResult.from_yaml_str(text)


def error(text):
    with pytest.raises(ValueError) as caught:
        load(text)
    return str(caught.value)


def analyzer(run="", result=None):
    """A result with an analyzer run: its own keys and the given ones."""
    text = REPOSITORY + f"analyzer:\n  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n  config: {{}}\n"
    if result is not None:
        text += f"  result: {result}\n"
    return text + run


def result_with(**keys):
    keys.setdefault("projects", "[]")
    keys.setdefault("packages", "[]")
    return analyzer(result="{" + ", ".join(f"{k}: {v}" for k, v in keys.items()) + "}")


def json_of(text):
    return json.loads(load(text).to_json())


# ---- Root, repository, runs ------------------------------------------------


def test_a_repository_alone():
    out = json_of(REPOSITORY)
    assert list(out) == ["repository", "analyzer", "scanner", "advisor", "evaluator", "labels"]
    assert [out[run] for run in ("analyzer", "scanner", "advisor", "evaluator")] == [None] * 4
    assert out["labels"] == {}
    assert list(out["repository"]) == ["vcs", "vcs_processed", "nested_repositories", "config"]


def test_undeclared_keys_are_skipped_at_the_root_and_refused_in_the_repository():
    assert json_of("extra: [1, {a: b}]\nresolved_configuration: {anything: 1}\n" + REPOSITORY)["labels"] == {}
    assert error(REPOSITORY + "  extra: 1\n") == (
        "repository: unknown field `extra`, expected one of `vcs`, `vcs_processed`, "
        "`nested_repositories`, `config` at line 5 column 3")


@pytest.mark.parametrize(
    "text, message",
    [
        ("labels: {}\n", "missing field `repository`"),
        ("repository: {config: {}}\n", "repository: missing field `vcs` at line 1 column 13"),
        (f"repository: {{vcs: {VCS}, config: {{}}}}\n",
         "repository: missing field `vcs_processed` at line 1 column 13"),
        (f"repository: {{vcs: {VCS}, vcs_processed: {VCS}}}\n",
         "repository: missing field `config` at line 1 column 13"),
        ("repository: [1]\n", "repository: invalid type: sequence, expected struct Repository at line 1 column 13"),
        ("- 1\n", "invalid type: sequence, expected struct OrtResult"),
        (REPOSITORY + "labels: {}\nlabels: {}\n", "duplicate field `labels`"),
    ],
)
def test_root_and_repository_errors(text, message):
    assert error(text) == message


def test_labels_take_any_scalar_as_text():
    assert json_of(REPOSITORY + "labels: {a: true, b: 42, c: 1.10}\n")["labels"] == {"a": "true", "b": "42", "c": "1.10"}


def test_a_run_is_written_flat_common_keys_first():
    text = REPOSITORY + f"analyzer:\n  config: {{}}\n  extra: [x]\n  environment: {ENVIRONMENT}\n  end_time: e\n  start_time: 2024-01-01T10:00:00Z\n"
    out = json_of(text)["analyzer"]
    assert list(out) == ["start_time", "end_time", "environment", "config", "result"]
    assert out["start_time"] == "2024-01-01T10:00:00Z" and out["result"] is None
    assert out["environment"] == {"ort_version": "57", "build_jdk": "21", "java_version": "21", "os": "Linux",
                                  "processors": 8, "max_memory": 8589934592, "variables": {}}
    doc = load(text)
    assert type(doc.analyzer).__name__ == "AnalyzerRun" and isinstance(doc.analyzer, Object)
    assert doc.analyzer.keys() == ["start_time", "end_time", "environment", "config", "result"]
    assert type(doc.analyzer.environment).__name__ == "Environment"


RUN_START = "analyzer: missing field `{}` at line 6 column 3"


@pytest.mark.parametrize(
    "run, message",
    [
        # The run's own keys are tested before the shared ones.
        ("  start_time: s\n", RUN_START.format("config")),
        ("  config: {}\n", RUN_START.format("start_time")),
        ("  config: {}\n  start_time: s\n", RUN_START.format("end_time")),
        ("  config: {}\n  start_time: s\n  end_time: e\n", RUN_START.format("environment")),
        ("  config: {}\n  start_time: 2024\n  end_time: e\n  environment: {}\n",
         "analyzer: invalid type: integer `2024`, expected a string at line 6 column 3"),
        ("  config: {}\n  start_time: s\n  start_time: t\n", "analyzer: duplicate field `start_time` at line 6 column 3"),
        ("  config: {}\n  config: {}\n", "analyzer: duplicate field `config` at line 6 column 3"),
        ("  config: {}\n  start_time: s\n  end_time: e\n  environment: {ort_version: '1', build_jdk: j, java_version: j, processors: 1, max_memory: 1}\n",
         "analyzer: missing field `os` at line 6 column 3"),
        ("  config: {}\n  start_time: s\n  end_time: e\n  environment: [a, b, c, d, 1]\n",
         "analyzer: invalid length 5, expected struct Environment with 7 elements at line 6 column 3"),
        ("  config: {}\n  start_time: s\n  end_time: e\n  environment: {ort_version: '1', build_jdk: j, java_version: j, os: l, processors: 4294967296, max_memory: 1}\n",
         "analyzer: invalid value: integer `4294967296`, expected u32 at line 6 column 3"),
        ("  config: {}\n  start_time: s\n  end_time: e\n  environment: {ort_version: '1', build_jdk: j, java_version: j, os: l, processors: '4', max_memory: 1}\n",
         'analyzer: invalid type: string "4", expected u32 at line 6 column 3'),
        ("  config: {}\n  start_time: s\n  end_time: e\n  environment: {ort_version: 1, build_jdk: j, java_version: j, os: l, processors: 4, max_memory: 1}\n",
         "analyzer: invalid type: integer `1`, expected a string at line 6 column 3"),
        ("  config: {}\n  start_time: s\n  end_time: e\n  environment: 5\n",
         "analyzer: invalid type: integer `5`, expected struct Environment at line 6 column 3"),
    ],
)
def test_run_errors_are_placed_at_the_run(run, message):
    assert error(REPOSITORY + "analyzer:\n" + run) == message


def test_environment_forms():
    base = REPOSITORY + "analyzer:\n  config: {}\n  start_time: '2024'\n  end_time: e\n  environment: "
    mapping = json_of(base + "{ort_version: '1', build_jdk: j, java_version: j, os: l, processors: 4294967295, "
                      "max_memory: 8589934592, variables: {A: b}, extra: 1}\n")["analyzer"]
    sequence = json_of(base + "['1', j, j, l, 4294967295, 8589934592, {A: b}]\n")["analyzer"]
    assert mapping == sequence
    assert mapping["start_time"] == "2024" and mapping["environment"]["processors"] == 4294967295
    assert json_of(base + "['1', j, j, l, 1, 2]\n")["analyzer"]["environment"]["variables"] == {}


@pytest.mark.parametrize("written", ["2024-01-01T10:00:00Z", "'2024-01-01T10:00:00Z'", '"2024-01-01T10:00:00Z"'])
def test_a_time_stamp_is_kept_as_text_quoted_or_not(written):
    text = REPOSITORY + f"analyzer:\n  config: {{}}\n  start_time: {written}\n  end_time: {written}\n  environment: {ENVIRONMENT}\n"
    out = json_of(text)["analyzer"]
    assert out["start_time"] == out["end_time"] == "2024-01-01T10:00:00Z"


ENVIRONMENT_WITH = "{ort_version: '1', build_jdk: j, java_version: j, os: l, processors: 1, %s}"


@pytest.mark.parametrize(
    "keys, message",
    [
        ("max_memory: -1", "invalid type: integer `-1`, expected u64"),
        ("max_memory: 18446744073709551616", "integer `18446744073709551616` as u128"),
        ("max_memory: 1, variables: {A: true}", "invalid type: boolean `true`, expected a string"),
        ("max_memory: 1, variables: {5: x}", "invalid type: integer `5`, expected a string"),
    ],
)
def test_environment_numbers_and_variables_are_checked(keys, message):
    run = f"  config: {{}}\n  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT_WITH % keys}\n"
    assert message in error(REPOSITORY + "analyzer:\n" + run)


def test_the_largest_max_memory_loads():
    run = f"  config: {{}}\n  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT_WITH % 'max_memory: 18446744073709551615'}\n"
    assert json_of(REPOSITORY + "analyzer:\n" + run)["analyzer"]["environment"]["max_memory"] == 18446744073709551615


# ---- Analyzer result -------------------------------------------------------


def test_an_analyzer_result_with_empty_sets():
    out = json_of(result_with())["analyzer"]["result"]
    assert out == {"projects": [], "packages": [], "issues": {}, "dependency_graphs": {}}


@pytest.mark.parametrize(
    "result, message",
    [
        ("{packages: []}", "missing field `projects`"),
        ("{projects: []}", "missing field `packages`"),
        ("{projects: [], packages: [], scopes: []}",
         "unknown field `scopes`, expected one of `projects`, `packages`, `issues`, `dependency_graphs`"),
        ("{projects: [], packages: [], issues: {'a:b:c': []}}",
         "Field 'identifier' is invalid: must be in the format 'type:namespace:name:version'"),
    ],
)
def test_analyzer_result_errors(result, message):
    assert message in error(analyzer(result=result))


def test_issues_by_identifier_and_packages_by_id():
    second = PACKAGE.replace("description: d", "description: second")
    other = PACKAGE.replace("Maven:g:a:1", "Maven:g:b:1")
    out = json_of(result_with(packages=f"[{PACKAGE}, {second}, {other}]",
                              issues="{'NPM::x:1': [{timestamp: t, source: s, message: m, severity: ERROR}]}"))
    result = out["analyzer"]["result"]
    assert [(p["id"], p["description"]) for p in result["packages"]] == [("Maven:g:a:1", "d"), ("Maven:g:b:1", "d")]
    assert result["issues"]["NPM::x:1"][0]["severity"] == "ERROR"


# ---- Projects and packages ---------------------------------------------------


def test_serialized_forms_of_project_and_package():
    out = json_of(result_with(projects=f"[{PROJECT}]", packages=f"[{PACKAGE}]"))["analyzer"]["result"]
    project, package = out["projects"][0], out["packages"][0]
    assert list(project) == ["id", "cpe", "definition_file_path", "authors", "declared_licenses",
                             "declared_licenses_processed", "vcs", "vcs_processed", "description",
                             "homepage_url", "scopes", "scope_names"]
    assert project["description"] == "" and project["scope_names"] is None and project["scopes"] == []
    assert list(package) == ["id", "purl", "cpe", "authors", "declared_licenses", "declared_licenses_processed",
                             "concluded_license", "description", "homepage_url", "binary_artifact",
                             "source_artifact", "vcs", "vcs_processed", "is_metadata_only", "is_modified",
                             "source_code_origins", "labels"]
    assert package["is_modified"] is False and package["is_metadata_only"] is False
    assert package["declared_licenses_processed"] == {"spdx_expression": None, "mapped": {}, "unmapped": []}


@pytest.mark.parametrize("written, expected", [(None, None), ("~", None), ("[]", []), ("[VCS, ARTIFACT]", ["VCS", "ARTIFACT"])])
def test_source_code_origins_absent_or_present_in_every_view(written, expected):
    keys = dict(PACKAGE_KEYS)
    if written is not None:
        keys["source_code_origins"] = written
    document = load(result_with(packages=f"[{flow(keys)}, {flow(keys | {'id': 'other:g:a:1'})}]"))
    assert [p["source_code_origins"] for p in json_of(result_with(packages=f"[{flow(keys)}]"))["analyzer"]["result"]["packages"]] == [expected]
    assert [p["source_code_origins"] for p in document.to_dict()["analyzer"]["result"]["packages"]] == [expected] * 2
    assert [p.source_code_origins for p in document.analyzer.result.packages] == [expected] * 2


@pytest.mark.parametrize("key", ["id", "definition_file_path", "declared_licenses", "declared_licenses_processed",
                                 "vcs", "vcs_processed", "homepage_url"])
def test_required_keys_of_a_project(key):
    assert f"missing field `{key}`" in error(result_with(projects=f"[{flow(PROJECT_KEYS, without=key)}]"))


@pytest.mark.parametrize("key", ["id", "purl", "declared_licenses", "declared_licenses_processed", "description",
                                 "homepage_url", "binary_artifact", "source_artifact", "vcs", "vcs_processed"])
def test_required_keys_of_a_package(key):
    assert f"missing field `{key}`" in error(result_with(packages=f"[{flow(PACKAGE_KEYS, without=key)}]"))


@pytest.mark.parametrize(
    "where, record, message",
    [
        ("projects", PROJECT.replace("homepage_url: h", "homepage_url: h, x: 1"),
         "unknown field `x`, expected one of `id`, `cpe`, `definition_file_path`, `authors`, `declared_licenses`, "
         "`declared_licenses_processed`, `vcs`, `vcs_processed`, `description`, `homepage_url`, `scopes`, `scope_names`"),
        ("packages", PACKAGE.replace("description: d", "description: d, x: 1"),
         "unknown field `x`, expected one of `id`, `purl`, `cpe`, `authors`, `declared_licenses`, "
         "`declared_licenses_processed`, `concluded_license`, `description`, `homepage_url`, `binary_artifact`, "
         "`source_artifact`, `vcs`, `vcs_processed`, `is_metadata_only`, `is_modified`, `source_code_origins`, `labels`"),
        ("packages", PACKAGE.replace("declared_licenses_processed: {}", "declared_licenses_processed: {x: 1}"),
         "unknown field `x`, expected one of `spdx_expression`, `mapped`, `unmapped`"),
    ],
)
def test_undeclared_keys_of_projects_and_packages(where, record, message):
    assert message in error(result_with(**{where: f"[{record}]"}))


def test_sets_of_strings_drop_repeats():
    record = PROJECT.replace("declared_licenses: []", "declared_licenses: [MIT, Apache-2.0, MIT], authors: [a, a]")
    project = json_of(result_with(projects=f"[{record}]"))["analyzer"]["result"]["projects"][0]
    assert project["declared_licenses"] == ["MIT", "Apache-2.0"] and project["authors"] == ["a"]


def numbered_package(number):
    return PACKAGE.replace("g:a:1", f"g:a{number}:1").replace("g/a@1", f"g/a{number}@1")


@pytest.mark.parametrize("source", ["str", "file"])
def test_long_lists_keep_their_order_whatever_repeats_they_hold(source, tmp_path):
    """Lists of far more elements than their first block holds, read as
    their text is parsed: each element is followed by a repeat of an earlier
    one, so repeats fall on every place, the first of each further block
    among them. A set keeps the first of each, a map the place of a key's
    first entry with its last value."""
    packages = 8000
    order = [n for i in range(packages) for n in (i, i // 2)]
    labels = [(f"k{n}", f"v{i}") for i in range(60000) for n in (i, i // 3)]
    text = result_with(packages="[" + ", ".join(numbered_package(n) for n in order) + "]")
    text += "labels: {" + ", ".join(f"{key}: {value}" for key, value in labels) + "}\n"
    if source == "file":
        path = tmp_path / "result.yml"
        path.write_text(text)
        document = OrtResult.from_yaml_file(str(path))
    else:
        document = load(text)
    out = json.loads(document.to_json())
    ids = [package["id"] for package in out["analyzer"]["result"]["packages"]]
    assert ids == [f"Maven:g:a{n}:1" for n in range(packages)]
    assert out["labels"] == dict(labels) and list(out["labels"]) == list(dict(labels))


# ---- Dependency trees --------------------------------------------------------


def scopes(text):
    record = PROJECT.replace("homepage_url: h", f"homepage_url: h, scopes: {text}")
    return result_with(projects=f"[{record}]")


def scopes_of(text):
    return json_of(scopes(text))["analyzer"]["result"]["projects"][0]["scopes"]


def test_scopes_and_references():
    out = scopes_of("[{name: compile, dependencies: [{id: not-an-identifier, linkage: STATIC}, "
                    "{id: not-an-identifier, linkage: DYNAMIC, dependencies: [{id: b, linkage: 1}]}]}, "
                    "{name: compile}, {name: test}]")
    assert [s["name"] for s in out] == ["compile", "test"]
    assert out[0]["dependencies"] == [{"id": "not-an-identifier", "linkage": "STATIC", "dependencies": [], "issues": []}]
    assert out[1] == {"name": "test", "dependencies": []}


def test_a_reference_without_linkage_is_dynamic():
    # ORT leaves the default linkage out of the results it writes.
    out = scopes_of("[{name: s, dependencies: [{id: a}]}]")
    assert out[0]["dependencies"][0]["linkage"] == "DYNAMIC"


def test_references_nest_deeply():
    nested = "{id: leaf, linkage: DYNAMIC}"
    for level in range(12):
        nested = f"{{id: r{level}, linkage: DYNAMIC, dependencies: [{nested}]}}"
    reference = scopes_of(f"[{{name: s, dependencies: [{nested}]}}]")[0]["dependencies"][0]
    depth = 0
    while reference["dependencies"]:
        reference, depth = reference["dependencies"][0], depth + 1
    assert depth == 12 and reference["id"] == "leaf"


@pytest.mark.parametrize(
    "text, message",
    [
        ("[{dependencies: []}]", "missing field `name`"),
        ("[{name: s, x: 1}]", "unknown field `x`, expected `name` or `dependencies`"),
        ("[{name: s, dependencies: [{linkage: STATIC}]}]", "missing field `id`"),
        ("[{name: s, dependencies: [{id: a, linkage: DYNAMIC, x: 1}]}]",
         "unknown field `x`, expected one of `id`, `linkage`, `dependencies`, `issues`"),
        ("[{name: s, dependencies: [{id: a, linkage: dynamic}]}]", "invalid PackageLinkage value: dynamic"),
    ],
)
def test_dependency_tree_errors(text, message):
    assert message in error(scopes(text))


# ---- Dependency graphs ---------------------------------------------------------


def graph(text):
    return json_of(result_with(dependency_graphs=f"{{g: {text}}}"))["analyzer"]["result"]["dependency_graphs"]["g"]


def graph_error(text):
    return error(result_with(dependency_graphs=f"{{g: {text}}}"))


def test_an_empty_graph_and_defaults_written_out():
    assert graph("{}") == {"packages": [], "scope_roots": [], "scopes": {}, "nodes": [], "edges": []}
    assert graph("{nodes: [{pkg: 3}, {}]}")["nodes"] == [
        {"pkg": 3, "fragment": 0, "linkage": "DYNAMIC", "issues": []},
        {"pkg": None, "fragment": 0, "linkage": "DYNAMIC", "issues": []},
    ]


def test_numbers_are_kept_as_written():
    out = graph("{packages: ['Maven:g:a:1'], nodes: [{pkg: 99, fragment: -1, linkage: 3}], "
                "edges: [{from: 0, to: -5}, {from: 0, to: -5}, {from: -5, to: 0}], "
                "scopes: {':p:compile': [{root: 7, fragment: 2, extra: x}, {root: 7}]}, "
                "scope_roots: [{pkg: 1, issues: [], dependencies: [{pkg: 2, issues: []}]}, "
                "{pkg: 1, issues: [], linkage: STATIC}, {pkg: 1, fragment: 1, issues: []}]}")
    assert out["nodes"][0] == {"pkg": 99, "fragment": -1, "linkage": "PROJECT_DYNAMIC", "issues": []}
    assert out["edges"] == [{"from": 0, "to": -5}, {"from": -5, "to": 0}]
    assert out["scopes"] == {":p:compile": [{"root": 7, "fragment": 2}, {"root": 7, "fragment": 0}]}
    assert [(r["pkg"], r["fragment"], len(r["dependencies"])) for r in out["scope_roots"]] == [(1, 0, 1), (1, 1, 0)]
    assert list(out["scope_roots"][0]) == ["pkg", "fragment", "dependencies", "linkage", "issues"]


@pytest.mark.parametrize(
    "text, message",
    [
        ("{nodes: [{linkage: '3'}]}", "invalid PackageLinkage value: 3"),
        ("{nodes: [{linkage: 0}]}", "invalid PackageLinkage value: 0"),
        ("{nodes: [{linkage: ~}]}", "invalid PackageLinkage value: Null"),
        ("{nodes: [{x: 1}]}", "unknown field `x`, expected one of `pkg`, `fragment`, `linkage`, `issues`"),
        ("{edges: [{from: 1, to: 2, x: 3}]}", "unknown field `x`, expected `from` or `to`"),
        ("{edges: [{to: 2}]}", "missing field `from`"),
        ("{edges: [{from: 2}]}", "missing field `to`"),
        ("{scopes: {s: [{fragment: 1}]}}", "missing field `root`"),
        ("{scope_roots: [{pkg: 1}]}", "missing field `issues`"),
        ("{scope_roots: [{issues: []}]}", "missing field `pkg`"),
        ("{scope_roots: [{pkg: 1, issues: [], x: 1}]}",
         "unknown field `x`, expected one of `pkg`, `fragment`, `dependencies`, `linkage`, `issues`"),
        ("{packages: ['a:b']}", "Field 'identifier' is invalid"),
        ("{x: 1}", "unknown field `x`, expected one of `packages`, `scope_roots`, `scopes`, `nodes`, `edges`"),
        ("{nodes: [{pkg: 9223372036854775808}]}", "invalid type: integer `9223372036854775808`, expected i64"),
    ],
)
def test_dependency_graph_errors(text, message):
    assert message in graph_error(text)


# ---- The document as a whole ---------------------------------------------------


def test_the_sample_reads_back_equal(tmp_path):
    import pathlib

    sample = pathlib.Path(__file__).resolve().parent.parent / "samples/ort-result.yml"
    doc = OrtResult.from_yaml_file(str(sample))
    text = doc.to_json()
    again = OrtResult.from_yaml_str(text)
    assert again.to_json() == text
    assert doc.to_dict() == json.loads(text)
    package = doc.analyzer.result.packages[0]
    assert type(package).__name__ == "Package" and isinstance(package.purl, str)
    assert len(doc) == 6 and list(doc) == doc.keys() == list(doc.to_dict())
    assert all(doc[run] is not None for run in ("analyzer", "scanner", "advisor", "evaluator"))


@pytest.mark.parametrize("config", ["", "{}"])
def test_an_empty_analyzer_configuration_takes_the_defaults(config):
    text = REPOSITORY + f"analyzer:\n  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n  config: {config}\n"
    out = json_of(text)["analyzer"]["config"]
    assert out["allow_dynamic_versions"] is False and out["skip_excluded"] is False
    assert out["enabled_package_managers"][:3] == ["Bazel", "Bower", "Bundler"]
    assert len(out["enabled_package_managers"]) == 26
    assert out["disabled_package_managers"] is None and out["package_managers"] is None
    assert type(load(text).analyzer.config).__name__ == "AnalyzerConfiguration"


# ---- Scanner runs ------------------------------------------------------------

PROVENANCE = "{source_artifact: {url: 'https://x.org/a.tgz'}}"


def scanner(run="", **keys):
    keys.setdefault("config", "{}")
    keys.setdefault("provenances", "[]")
    keys.setdefault("scanners", "{}")
    keys.setdefault("files", "[]")
    body = "".join(f"  {key}: {value}\n" for key, value in keys.items())
    return REPOSITORY + f"scanner:\n  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n" + body + run


def scan_result(name="ScanCode", summary="{start_time: 2024, end_time: e}", provenance=PROVENANCE):
    return f"{{provenance: {provenance}, scanner: {{name: {name}, version: '1', configuration: c}}, summary: {summary}}}"


def test_a_scanner_run():
    out = json_of(scanner(extra="[1]"))["scanner"]
    assert list(out) == ["start_time", "end_time", "environment", "config", "provenances", "scan_results",
                         "issues", "scanners", "files"]
    assert out["scan_results"] is None and out["issues"] == {}
    assert json_of(scanner(scan_results="[]"))["scanner"]["scan_results"] == []
    assert type(load(scanner()).scanner).__name__ == "ScannerRun"


def test_scan_results_of_two_scanners_over_one_source_are_both_kept():
    results = [scan_result(), scan_result(name="Licensee"), scan_result(),
               scan_result(provenance="{source_artifact: {url: 'https://x.org/a.tgz', hash: {value: h, algorithm: MD5}}}")]
    out = json_of(scanner(scan_results="[" + ", ".join(results) + "]"))["scanner"]["scan_results"]
    assert [r["scanner"]["name"] for r in out] == ["ScanCode", "Licensee"]
    summary = out[0]["summary"]
    assert summary == {"start_time": "2024", "end_time": "e", "licenses": [], "copyrights": [], "snippets": [],
                       "issues": []}


def test_scanners_by_identifier_hold_each_name_once():
    out = json_of(scanner(scanners="{'Maven:g:a:1': [ScanCode, ScanCode, Licensee]}"))["scanner"]
    assert out["scanners"] == {"Maven:g:a:1": ["ScanCode", "Licensee"]}


@pytest.mark.parametrize(
    "text, message",
    [
        (REPOSITORY + "scanner:\n  provenances: []\n", "scanner: missing field `config`"),
        (REPOSITORY + "scanner:\n  config: {}\n", "scanner: missing field `provenances`"),
        (REPOSITORY + "scanner:\n  config: {}\n  provenances: []\n", "scanner: missing field `scanners`"),
        (REPOSITORY + "scanner:\n  config: {}\n  provenances: []\n  scanners: {}\n", "scanner: missing field `files`"),
        (scanner(scan_results=f"[{scan_result()[:-1]}, x: 1}}]"),
         "unknown field `x`, expected one of `provenance`, `scanner`, `summary`, `additional_data`"),
        (scanner(scan_results=f"[{scan_result(summary='{end_time: e}')}]"), "missing field `start_time`"),
        (scanner(scanners="{'a:b': []}"), "Field 'identifier' is invalid"),
        (scanner(scan_results=f"[{scan_result(provenance='{}')}]"),
         "scanner.scan_results[0]: data did not match any variant of untagged enum Provenance"),
    ],
)
def test_scanner_run_errors(text, message):
    assert message in error(text)
