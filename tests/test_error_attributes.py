"""Loading errors say where as data: `path`, `line` and `column` on every
ValueError a load raises, `errno` and `filename` on a file that cannot be
read, while the message stays the one-line text."""

import pytest

from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

VCS = "{type: git, url: u, revision: r, path: ''}"

FAILURES = [
    # class, text, message, path, line, column
    pytest.param(
        RepositoryConfiguration, "excludes:\n  paths: [\n",
        "did not find expected node content at line 3 column 1, while parsing a flow node",
        "", 3, 1, id="syntax error"),
    pytest.param(
        RepositoryConfiguration, "]",
        "did not find expected node content, while parsing a block node", "", 1, 1,
        id="syntax error at document start"),
    pytest.param(
        RepositoryConfiguration, "excludes: {}\n\t- x",
        "found character that cannot start any token at line 2 column 1, while scanning for the"
        " next token", "", 2, 1, id="syntax error after all the reader needed"),
    pytest.param(
        RepositoryConfiguration,
        "excludes:\n  paths:\n  - pattern: x\n    reason: BUILD_TOOL_OF\n    nme: 1\n",
        "excludes.paths[0]: unknown field `nme`, expected one of `pattern`, `reason`, `comment`"
        " at line 5 column 5",
        "excludes.paths[0]", 5, 5, id="unknown field deep in a record"),
    pytest.param(
        OrtResult,
        f"repository:\n  vcs: {VCS}\n  vcs_processed: {VCS}\n  config: {{}}\nlabels: [1]\n",
        "labels: invalid type: sequence, expected a map at line 5 column 9",
        "labels", 5, 9, id="invalid type"),
    pytest.param(
        OrtResult, "repository: {}\n", "repository: missing field `vcs` at line 1 column 13",
        "repository", 1, 13, id="missing field"),
    pytest.param(OrtResult, "{}", "missing field `repository`", "", 1, 1, id="error at document start"),
    pytest.param(OrtResult, "# nothing\n", "EOF while parsing a value", "", None, None, id="no document"),
    pytest.param(
        LicenseClassifications, "{}\n---\n{}\n",
        "deserializing from YAML containing more than one document is not supported", "", None, None,
        id="two documents"),
    pytest.param(
        LicenseClassifications, "categories: *x\n", "unknown anchor at line 1 column 13", "", 1, 13,
        id="unknown anchor"),
    pytest.param(
        LicenseClassifications, "categories:\n- name: a\n- name: b\n- name: a\n",
        "Field 'categories' is invalid: duplicate license category name: a",
        "categories[2]", 4, 3, id="duplicate category"),
    pytest.param(
        LicenseClassifications,
        "categories: [{name: a}]\ncategorizations:\n- id: X\n- id: Y\n  categories: [a]\n- {id: X}\n",
        "Field 'categorizations' is invalid: duplicate license categorization id: X",
        "categorizations[2]", 6, 3, id="duplicate categorization"),
    pytest.param(
        LicenseClassifications,
        "categories: [{name: a}]\ncategorizations:\n- id: X\n  categories: [a]\n"
        "- id: Y\n  categories: [a, permisive]\n",
        "Field 'categorizations' is invalid: categorization 'Y' references unknown category 'permisive'",
        "categorizations[1]", 5, 3, id="unknown category"),
    # Read by the fast JSON front end first, which has no positions: the
    # failure is found again where they are.
    pytest.param(
        LicenseClassifications, '{"categories": [{"name": "a"}, {"name": "a"}]}',
        "Field 'categories' is invalid: duplicate license category name: a",
        "categories[1]", 1, 32, id="validation of JSON text"),
]


@pytest.mark.parametrize("cls, text, message, path, line, column", FAILURES)
def test_errors_carry_where_they_are(cls, text, message, path, line, column):
    with pytest.raises(ValueError) as caught:
        cls.from_yaml_str(text)
    error = caught.value
    assert type(error) is ValueError
    assert str(error) == message
    assert error.args == (str(error),)
    assert (error.path, error.line, error.column) == (path, line, column)
    assert not hasattr(error, "errno")


def test_syntax_error_position_is_the_problem_of_the_message():
    with pytest.raises(ValueError) as caught:
        LicenseClassifications.from_yaml_str("categories:\n- name: a\n  x: [\n")
    error = caught.value
    assert f"at line {error.line} column {error.column}" in str(error)


def test_a_validation_failure_through_an_alias_is_placed_at_the_alias():
    text = "categories: []\ncategorizations:\n- &x {id: X}\n- *x\n"
    with pytest.raises(ValueError) as caught:
        LicenseClassifications.from_yaml_str(text)
    assert str(caught.value).endswith("duplicate license categorization id: X")
    assert (caught.value.path, caught.value.line, caught.value.column) == ("categorizations[1]", 4, 3)


def test_control_characters_of_a_path_are_escaped_as_in_the_message():
    with pytest.raises(ValueError) as caught:
        OrtResult.from_yaml_str('repository: {"a\\nb": {}}\n')
    error = caught.value
    assert "\n" not in error.path and "\n" not in str(error)


@pytest.mark.parametrize(
    "make, message, number",
    [
        (lambda tmp: str(tmp / "missing.yml"), "No such file or directory (os error 2)", 2),
        (lambda tmp: str(tmp), "Is a directory (os error 21)", 21),
    ],
)
def test_unreadable_files_carry_errno_and_filename(tmp_path, make, message, number):
    path = make(tmp_path)
    with pytest.raises(ValueError) as caught:
        LicenseClassifications.from_yaml_file(path)
    error = caught.value
    assert str(error) == message
    assert (error.errno, error.filename) == (number, path)
    assert (error.path, error.line, error.column) == ("", None, None)


def test_errors_of_a_file_that_was_read(tmp_path):
    path = tmp_path / "classes.yml"
    path.write_text("categories:\n- name: a\n  nme: b\n")
    with pytest.raises(ValueError) as caught:
        LicenseClassifications.from_yaml_file(str(path))
    assert (caught.value.path, caught.value.line, caught.value.column) == ("categories[0]", 3, 3)
    assert not hasattr(caught.value, "errno")
    path.write_bytes(b"categories:\n- name: caf\xe9\n")
    with pytest.raises(ValueError, match="^stream did not contain valid UTF-8$") as caught:
        LicenseClassifications.from_yaml_file(str(path))
    assert (caught.value.path, caught.value.line, caught.value.column) == ("", None, None)
    with pytest.raises(ValueError) as caught:
        LicenseClassifications.from_yaml_file("a\0b")
    assert (caught.value.path, caught.value.line) == ("", None)
