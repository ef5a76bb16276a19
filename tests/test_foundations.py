"""Identifiers, hashes, VCS information, issues, coded enumerations and the
coercing readers, read through the probe record and repository
configurations."""

import json

import pytest

from ombrix.ort import RepositoryConfiguration

BASE = "required_item: {name: x}\n"


def probe_value(probe, key, text):
    return json.loads(probe(f"{BASE}{key}: {text}\n"))[key]


def probe_error(probe, text):
    with pytest.raises(ValueError) as caught:
        probe(BASE + text)
    return str(caught.value)


def config(text):
    return json.loads(RepositoryConfiguration.from_yaml_str(text).to_json())


def config_error(text):
    with pytest.raises(ValueError) as caught:
        RepositoryConfiguration.from_yaml_str(text)
    return str(caught.value)


IDENTIFIER_MESSAGE = "Field 'identifier' is invalid: must be in the format 'type:namespace:name:version'"


@pytest.mark.parametrize(
    "text",
    ["Maven:org.example:lib:1.0", "NPM::lodash:4.17.21", "':::'", "' Maven:a:b:1 '", "'maven:a:b:1'"],
)
def test_identifiers_read_and_write_back_unchanged(probe, text):
    assert probe_value(probe, "maybe_id", text) == text.strip("'")


@pytest.mark.parametrize("text", ["a:b:c", "a:b:c:d:e", "''", "Maven:g:a:1:2"])
def test_invalid_identifiers(probe, text):
    assert probe_error(probe, f"maybe_id: {text}\n") == f"maybe_id: {IDENTIFIER_MESSAGE} at line 2 column 11"


def test_required_identifier_null_is_text():
    # A required identifier given as null is its text, which does not parse.
    assert config_error("package_configurations:\n- id: ~\n") == (
        f"package_configurations[0].id: {IDENTIFIER_MESSAGE} at line 2 column 7")


def test_identifier_keys_and_sets(probe):
    out = json.loads(probe(
        BASE + "issues:\n  'Maven:a:b:1': [{timestamp: t, source: s, message: m, severity: ERROR}]\n"
               "  'maven:a:b:1': []\n"
               "ids: ['NPM::x:1', 'NPM::x:1', 'NPM::X:1']\n"))
    assert list(out["issues"]) == ["Maven:a:b:1", "maven:a:b:1"]
    assert out["ids"] == ["NPM::x:1", "NPM::X:1"]
    assert probe_error(probe, "issues: {'a:b': []}\n") == f"issues: {IDENTIFIER_MESSAGE} at line 2 column 10"


def test_maybe_identifier_null_is_absent(probe):
    assert probe_value(probe, "maybe_id", "~") is None
    assert probe_value(probe, "maybe_id", "") is None


@pytest.mark.parametrize(
    "algorithm, canonical",
    [("SHA-256", "SHA256"), ("sha256", "UNKNOWN"), ("SWHID", "SHA1GIT"), ("SHA1-GIT", "SHA1GIT"),
     ("SHA-1", "SHA1"), ("MD5", "MD5"), ("''", "UNKNOWN"), ("SHA-512", "SHA512"), ("SHA384", "SHA384")],
)
def test_hash_algorithms(probe, algorithm, canonical):
    artifact = probe_value(probe, "artifact", f"{{url: u, hash: {{value: '', algorithm: {algorithm}}}}}")
    assert artifact == {"url": "u", "hash": {"value": "", "algorithm": canonical}}


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", None),  # an optional record: the empty value is absent
        ("{}", {"url": "", "hash": None}),
        ("{url: u, hash: ~, extra: 1}", {"url": "u", "hash": None}),
    ],
)
def test_remote_artifacts(probe, text, expected):
    assert probe_value(probe, "artifact", text) == expected


def test_hash_requires_both_keys(probe):
    assert probe_error(probe, "artifact: {hash: {value: v}}\n") == (
        "artifact.hash: missing field `algorithm` at line 2 column 18")


@pytest.mark.parametrize(
    "vcs_type, held",
    [("GitHub", "GitHub"), ("Git", "Git"), ("GIT", "GIT"), ("git-repo", "git-repo"), ("Mercurial", "Mercurial"),
     ("cvs", ""), ("''", ""), ("'git '", "")],
)
def test_vcs_types(probe, vcs_type, held):
    assert probe_value(probe, "vcs_info", f"{{type: {vcs_type}, revision: r}}")["type"] == held


def test_vcs_info_defaults_and_errors(probe):
    assert probe_value(probe, "vcs_info", "{revision: r, branch: b}") == {
        "type": "", "url": "", "revision": "r", "path": ""}
    assert probe_error(probe, "vcs_info: {url: u}\n") == "vcs_info: missing field `revision` at line 2 column 11"


ISSUE = "{timestamp: t, source: s, message: m, severity: %s}"


@pytest.mark.parametrize("severity, name", [("WARNING", "WARNING"), ("2", "WARNING"), ("1", "HINT"), ("3", "ERROR")])
def test_issue_severities(probe, severity, name):
    issues = probe_value(probe, "issues", "{'a:b:c:d': [" + ISSUE % severity + "]}")
    assert issues["a:b:c:d"] == [{"timestamp": "t", "source": "s", "message": "m", "severity": name,
                                  "affected_path": None}]


@pytest.mark.parametrize(
    "severity, rendering",
    [("'2'", "2"), ("warning", "warning"), ("0", "0"), ("4", "4"), ("2.0", "2.0"), ("''", ""), ("~", "Null")],
)
def test_invalid_severities(probe, severity, rendering):
    message = probe_error(probe, "issues: {'a:b:c:d': [" + ISSUE % severity + "]}\n")
    assert message.startswith(f"issues.a:b:c:d[0].severity: invalid Severity value: {rendering} at line 2")


def test_issue_keys(probe):
    assert probe_error(probe, "issues: {'a:b:c:d': [{timestamp: t, source: s, message: m}]}\n") == (
        "issues.a:b:c:d[0]: missing field `severity` at line 2 column 22")
    assert probe_error(probe, "issues: {'a:b:c:d': [{timestamp: t, source: s, message: m, severity: 1, hint: h}]}\n") == (
        "issues.a:b:c:d[0]: unknown field `hint`, expected one of `timestamp`, `source`, `message`, "
        "`severity`, `affected_path` at line 2 column 73")
    with_path = probe_value(probe, "issues", "{'a:b:c:d': [{timestamp: t, source: s, message: m, severity: 1, affected_path: ~}]}")
    assert with_path["a:b:c:d"][0]["affected_path"] is None


LFC = "curations:\n  license_findings:\n  - path: p\n    concluded_license: MIT\n    reason: CODE\n    start_lines: %s\n"


@pytest.mark.parametrize(
    "start_lines, held",
    [("1.10", "1.1"), ("1.0", "1.0"), ("0x1F", "31"), ("True", "true"), (".inf", ".inf"), ("-.Inf", "-.inf"),
     (".nan", ".nan"), ("007", "007"), ("'1.10'", "1.10"), ("12", "12"), ("'12'", "12"), ("12,15", "12,15"),
     ("''", None), ("~", None), ("1e16", "1e16"), ("0.0000015", "1.5e-6"), ("-0.0", "-0.0"), ("-12", "-12")],
)
def test_optional_string_from_scalar(start_lines, held):
    assert config(LFC % start_lines)["curations"]["license_findings"][0]["start_lines"] == held


@pytest.mark.parametrize("start_lines", ["[1, 2]", "{a: 1}", "!tag x"])
def test_optional_string_from_scalar_rejects_non_scalars(start_lines):
    assert config_error(LFC % start_lines).startswith(
        "curations.license_findings[0].start_lines: expected a string or an integer scalar at line 6 column")


OPTIONS = "analyzer:\n  package_managers:\n    Gradle:\n      options: %s\n"


def test_option_maps():
    out = config(OPTIONS % "{a: 1, b: true, c: '', d: 1.50, e: x, a: 2}")
    assert out["analyzer"]["package_managers"]["Gradle"]["options"] == {
        "a": "2", "b": "true", "c": "", "d": "1.5", "e": "x"}
    assert config(OPTIONS % "~")["analyzer"]["package_managers"]["Gradle"]["options"] is None
    assert config(OPTIONS % "")["analyzer"]["package_managers"]["Gradle"]["options"] is None


@pytest.mark.parametrize("value", ["~", "[1]", "{x: 1}", "!t v"])
def test_option_values_must_be_scalars(value):
    assert config_error(OPTIONS % f"{{a: {value}}}") == (
        "analyzer.package_managers.Gradle.options: option 'a' is not a scalar at line 4 column 16")


def test_generic_values_refuse_128_bit_integers():
    assert config_error(OPTIONS % "{a: 99999999999999999999}") == (
        "analyzer.package_managers.Gradle.options.a: invalid type: integer `99999999999999999999` as u128, "
        "expected any YAML value at line 4 column 20")
    assert config_error(OPTIONS % "{a: -99999999999999999999}").startswith(
        "analyzer.package_managers.Gradle.options.a: invalid type: integer `-99999999999999999999` as i128")
    # Longer integers read as floats.
    assert config(OPTIONS % "{a: 1000000000000000000000000000000000000000000}")[
        "analyzer"]["package_managers"]["Gradle"]["options"]["a"] == "1e42"
