"""The advisor run (results per package and provider, capabilities,
vulnerabilities with their references, defects) and the evaluator run (rule
violations) of ORT results."""

import json
import math

import pytest

from ombrix.ort import OrtResult
from test_ort_result import ENVIRONMENT, REPOSITORY, error, json_of, load

RUN = f"  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n"
DETAILS = "{name: OSV, capabilities: [VULNERABILITIES]}"
SUMMARY = "{start_time: '2025-03-01T11:46:00Z', end_time: e}"


def advisor(body="  config: {}\n"):
    return REPOSITORY + "advisor:\n" + RUN + body


def advisor_result(text, package="Maven:g:a:1.0"):
    """A result whose advisor answered once for one package."""
    return advisor(f"  config: {{}}\n  results:\n    {package}:\n    - {text}\n")


def answer(**keys):
    keys.setdefault("advisor", DETAILS)
    keys.setdefault("summary", SUMMARY)
    return "{" + ", ".join(f"{k}: {v}" for k, v in keys.items()) + "}"


def first_answer(text):
    return json_of(advisor_result(text))["advisor"]["results"]["Maven:g:a:1.0"][0]


def evaluator(violations=None, extra=""):
    text = REPOSITORY + "evaluator:\n" + RUN + extra
    if violations is not None:
        text += "  violations:\n" + "".join(f"  - {v}\n" for v in violations)
    return text


def violation(**keys):
    keys.setdefault("rule", "R")
    keys.setdefault("severity", "ERROR")
    keys.setdefault("message", "m")
    keys.setdefault("how_to_fix", "h")
    return "{" + ", ".join(f"{k}: {v}" for k, v in keys.items()) + "}"


# ---- Advisor runs -----------------------------------------------------------


def test_an_advisor_run_with_only_its_config():
    document = load(advisor("  config: {}\n  foo: [1, 2]\n"))
    out = json.loads(document.to_json())["advisor"]
    assert list(out) == ["start_time", "end_time", "environment", "config", "provider_issues", "results"]
    assert out["provider_issues"] == [] and out["results"] == {}
    assert out["config"] == {"skip_excluded": False, "advisors": None}
    assert "foo" not in document.to_json()
    assert type(document.advisor).__name__ == "AdvisorRun"
    assert document.advisor.provider_issues == [] and document.advisor.results == {}


def test_an_answer_in_full():
    vulnerability = ("{id: CVE-1, summary: s, references: [{url: 'https://x.org/1', scoring_system: CVSS3,"
                     " severity: HIGH, score: 7.5, vector: 'AV:N'}], first_fixed_versions: [1.2, 1.2, '1.10']}")
    text = advisor_result(answer(vulnerabilities=f"[{vulnerability}]", defects="[{id: D1, url: u, labels: {a: 1}}]"))
    document = load(text)
    out = json.loads(document.to_json())["advisor"]["results"]["Maven:g:a:1.0"][0]
    assert list(out) == ["advisor", "summary", "vulnerabilities", "defects"]
    assert out["advisor"] == {"name": "OSV", "capabilities": ["VULNERABILITIES"]}
    assert out["summary"] == {"start_time": "2025-03-01T11:46:00Z", "end_time": "e", "issues": []}
    found = out["vulnerabilities"][0]
    assert list(found) == ["id", "summary", "description", "references", "first_fixed_versions"]
    assert found["description"] is None and sorted(found["first_fixed_versions"]) == ["1.10", "1.2"]
    assert found["references"] == [{"url": "https://x.org/1", "scoring_system": "CVSS3", "severity": "HIGH",
                                    "score": 7.5, "vector": "AV:N"}]
    assert out["defects"][0]["labels"] == {"a": "1"}

    answer_object = document.advisor.results["Maven:g:a:1.0"][0]
    assert [type(o).__name__ for o in (answer_object, answer_object.advisor, answer_object.summary,
                                       answer_object.vulnerabilities[0],
                                       answer_object.vulnerabilities[0].references[0], answer_object.defects[0])] == [
        "AdvisorResult", "AdvisorDetails", "AdvisorSummary", "Vulnerability", "VulnerabilityReference", "Defect"]
    assert OrtResult.from_yaml_str(document.to_json()).to_dict() == document.to_dict()


def test_an_answer_with_defaults():
    out = first_answer(answer(advisor="{name: OSV}"))
    assert out["advisor"]["capabilities"] is None
    assert out["vulnerabilities"] == [] and out["defects"] == []
    assert first_answer(answer(advisor="{name: OSV, capabilities: []}"))["advisor"]["capabilities"] == []


@pytest.mark.parametrize(
    "capabilities, held",
    [
        ("[VULNERABILITIES, 1]", {"VULNERABILITIES", "DEFECTS"}),
        ("[2, VULNERABILITIES, 0x2]", {"VULNERABILITIES"}),
        ("[!custom DEFECTS]", {"DEFECTS"}),  # tags do not change a free-form value
        ("~", None),
    ],
)
def test_capabilities(capabilities, held):
    out = first_answer(answer(advisor=f"{{name: OSV, capabilities: {capabilities}}}"))["advisor"]["capabilities"]
    assert (set(out) if out is not None else None) == held
    if held is not None:
        assert len(out) == len(held)


@pytest.mark.parametrize(
    "capability, shown",
    [
        ('"1"', "1"),
        ("defects", "defects"),
        ("~", "Null"),
        (".nan", "Null"),  # free-form: not a number is null
        ("true", "Bool(true)"),
        ("3", "3"),
        ("-1", "-1"),
        ("1.5", "1.5"),
        ("[DEFECTS]", "Sequence"),
        ("{a: 1}", "Mapping"),
    ],
)
def test_capability_errors(capability, shown):
    message = error(advisor_result(answer(advisor=f"{{name: OSV, capabilities: [{capability}]}}")))
    place = "advisor.results.Maven:g:a:1.0[0].advisor.capabilities[0]: "
    assert message.startswith(place + "invalid AdvisorCapability value: " + shown)
    assert message.endswith(" at line 12 column 44")


def test_a_capability_beyond_64_bits_is_out_of_range():
    message = error(advisor_result(answer(advisor="{name: OSV, capabilities: [123456789012345678901234567890]}")))
    assert "capabilities[0]: JSON number out of range" in message


def test_a_package_given_twice_keeps_its_later_answers():
    text = advisor(f"  config: {{}}\n  results:\n    'Maven:g:a:1': [{answer()}]\n"
                   f"    'Maven:g:a:1': [{answer(advisor='{name: Later}')}, {answer()}]\n")
    results = json_of(text)["advisor"]["results"]
    assert [r["advisor"]["name"] for r in results["Maven:g:a:1"]] == ["Later", "OSV"]


def test_a_reference_score():
    reference = lambda score: first_answer(answer(vulnerabilities=f"[{{id: V, references: [{{url: x, score: {score}}}]}}]"))  # noqa: E731
    out = reference(9)["vulnerabilities"][0]["references"][0]
    assert out == {"url": "x", "scoring_system": None, "severity": None, "score": 9.0, "vector": None}
    assert '"score": 9.0' in load(advisor_result(answer(vulnerabilities="[{id: V, references: [{url: x, score: 9}]}]"))).to_json()
    assert reference("~")["vulnerabilities"][0]["references"][0]["score"] is None

    nan = advisor_result(answer(vulnerabilities="[{id: V, references: [{url: x, score: .nan}]}]"))
    assert json.loads(load(nan).to_json())["advisor"]["results"]["Maven:g:a:1.0"][0]["vulnerabilities"][0][
        "references"][0]["score"] is None
    score = load(nan).advisor.results["Maven:g:a:1.0"][0].vulnerabilities[0].references[0].score
    assert isinstance(score, float) and math.isnan(score)


def test_a_defect_with_only_its_required_keys():
    out = first_answer(answer(defects="[{id: D, url: u}]"))["defects"][0]
    assert list(out) == ["id", "url", "title", "state", "severity", "description", "creation_time",
                         "modification_time", "closing_time", "fix_release_version", "fix_release_url", "labels"]
    assert [out[k] for k in list(out)[2:-1]] == [None] * 9 and out["labels"] == {}


def test_defect_labels_take_any_scalar_and_keep_the_last():
    out = first_answer(answer(defects="[{id: D, url: u, labels: {a: 1, b: true, a: x}}]"))["defects"][0]
    assert out["labels"] == {"a": "x", "b": "true"}


@pytest.mark.parametrize(
    "text, message",
    [
        (advisor("  results: {}\n"), "advisor: missing field `config`"),
        (advisor("  config: {}\n  config: {}\n"), "duplicate field `config`"),
        (advisor("  config: {}\n  results: {}\n  results: {}\n"), "duplicate field `results`"),
        (advisor("  config: {foo: 1}\n"), "unknown field `foo`, expected `skip_excluded` or `advisors`"),
        (REPOSITORY + "advisor:\n  config: {}\n", "advisor: missing field `start_time`"),
        (advisor("  config: {}\n  results: {'a:b': []}\n"), "Field 'identifier' is invalid"),
        (advisor_result(answer(foo="1")),
         "[0]: unknown field `foo`, expected one of `advisor`, `summary`, `vulnerabilities`, `defects`"),
        (advisor_result("{defects: []}"), "[0]: missing field `advisor`"),
        (advisor_result(f"{{advisor: {DETAILS}}}"), "[0]: missing field `summary`"),
        (advisor_result(answer(advisor="{capabilities: []}")), "[0].advisor: missing field `name`"),
        (advisor_result(answer(advisor="{name: n, x: 1}")), "unknown field `x`, expected `name` or `capabilities`"),
        (advisor_result(answer(summary="{end_time: e}")), "[0].summary: missing field `start_time`"),
        (advisor_result(answer(summary="{start_time: s}")), "[0].summary: missing field `end_time`"),
        (advisor_result(answer(summary="{start_time: s, end_time: e, x: 1}")),
         "unknown field `x`, expected one of `start_time`, `end_time`, `issues`"),
        (advisor_result(answer(vulnerabilities="[{id: V}]")),
         "advisor.results.Maven:g:a:1.0[0].vulnerabilities[0]: missing field `references`"),
        (advisor_result(answer(vulnerabilities="[{references: []}]")), "vulnerabilities[0]: missing field `id`"),
        (advisor_result(answer(vulnerabilities="[{id: V, references: [], cvss: 1}]")),
         "unknown field `cvss`, expected one of `id`, `summary`, `description`, `references`, `first_fixed_versions`"),
        (advisor_result(answer(vulnerabilities="[{id: V, references: [{score: 1}]}]")),
         "references[0]: missing field `url`"),
        (advisor_result(answer(vulnerabilities="[{id: V, references: [{url: x, score: '7.5'}]}]")),
         'references[0].score: invalid type: string "7.5", expected f64'),
        (advisor_result(answer(vulnerabilities="[{id: V, references: [{url: x, rating: 1}]}]")),
         "unknown field `rating`, expected one of `url`, `scoring_system`, `severity`, `score`, `vector`"),
        (advisor_result(answer(vulnerabilities="[{id: V, id: W, references: []}]")), "duplicate field `id`"),
        (advisor_result(answer(defects="[{url: u}]")), "defects[0]: missing field `id`"),
        (advisor_result(answer(defects="[{id: D}]")), "defects[0]: missing field `url`"),
        (advisor_result(answer(defects="[{id: D, url: u, tags: []}]")),
         "unknown field `tags`, expected one of `id`, `url`, `title`, `state`, `severity`, `description`, "
         "`creation_time`, `modification_time`, `closing_time`, `fix_release_version`, `fix_release_url`, `labels`"),
    ],
)
def test_advisor_errors(text, message):
    assert message in error(text)


# ---- Evaluator runs ---------------------------------------------------------


def test_an_evaluator_run_without_violations():
    document = load(evaluator(extra="  policy: x\n"))
    out = json.loads(document.to_json())["evaluator"]
    assert list(out) == ["start_time", "end_time", "environment", "violations"]
    assert out["violations"] == [] and "policy" not in document.to_json()
    assert type(document.evaluator).__name__ == "EvaluatorRun"


def test_violations_with_and_without_a_package():
    how_to_fix = "|\n      Remove the package:\n\n        * from `build.gradle`\n      \\n stays as written.\n"
    text = evaluator([violation(pkg="'Maven:g:a:1'", license="GPL-2.0-only OR MIT",
                                license_sources="[DECLARED, DETECTED, DECLARED]"),
                      violation(pkg="~", severity="WARNING")])
    text += "  - rule: MULTI\n    severity: HINT\n    message: \"a\\tb\"\n    how_to_fix: " + how_to_fix
    document = load(text)
    out = json.loads(document.to_json())["evaluator"]["violations"]
    assert list(out[0]) == ["rule", "pkg", "license", "license_sources", "severity", "message", "how_to_fix"]
    assert out[0]["pkg"] == "Maven:g:a:1" and out[0]["license"] == "GPL-2.0-only OR MIT"
    assert sorted(out[0]["license_sources"]) == ["DECLARED", "DETECTED"]
    assert out[1]["pkg"] is None and out[1]["license"] is None and out[1]["license_sources"] == []
    assert out[1]["severity"] == "WARNING"
    fix = "Remove the package:\n\n  * from `build.gradle`\n\\n stays as written.\n"
    assert out[2]["how_to_fix"] == fix and out[2]["message"] == "a\tb"
    assert '"how_to_fix": "Remove the package:\\n\\n  * from `build.gradle`\\n\\\\n stays as written.\\n"' in (
        document.to_json())
    violations = document.evaluator.violations
    assert type(violations[0]).__name__ == "RuleViolation"
    assert violations[2].how_to_fix == fix and violations[0].severity == "ERROR"
    assert OrtResult.from_yaml_str(document.to_json()).to_dict() == document.to_dict()


@pytest.mark.parametrize(
    "keys, message",
    [
        ({"rule": None}, "violations[0]: missing field `rule`"),
        ({"severity": None, "message": None}, "violations[0]: missing field `severity`"),
        ({"message": None}, "missing field `message`"),
        ({"how_to_fix": None}, "missing field `how_to_fix`"),
        ({"pkg": "'Maven:g:a'"}, "violations[0].pkg: "),
        ({"severity": "error"}, "invalid Severity value: error"),
        ({"license_sources": "[SCANNED]"}, "invalid LicenseSource value: SCANNED"),
        ({"license_source": "DECLARED"},
         "unknown field `license_source`, expected one of `rule`, `pkg`, `license`, `license_sources`, `severity`, "
         "`message`, `how_to_fix`"),
    ],
)
def test_violation_errors(keys, message):
    fields = {"rule": "R", "severity": "ERROR", "message": "m", "how_to_fix": "h"}
    fields.update(keys)
    text = "{" + ", ".join(f"{k}: {v}" for k, v in fields.items() if v is not None) + "}"
    assert message in error(evaluator([text]))


@pytest.mark.parametrize(
    "text, message",
    [
        (evaluator([]) + "  violations: []\n", "evaluator: duplicate field `violations`"),
        (evaluator(["{rule: R, rule: S, severity: HINT, message: m, how_to_fix: h}"]), "duplicate field `rule`"),
        (REPOSITORY + "evaluator:\n  violations: []\n", "evaluator: missing field `start_time`"),
    ],
)
def test_evaluator_errors(text, message):
    assert message in error(text)
