"""Messages stay one line whatever the document holds: control characters
and line separators of document text in them are escaped, everything else
is left as it is."""

import pytest

from ombrix.ort import LicenseClassifications

BASE = "required_item: {name: x}\n"


def error(probe, text):
    with pytest.raises(ValueError) as caught:
        probe(BASE + text)
    return str(caught.value)


def classification_error(text):
    with pytest.raises(ValueError) as caught:
        LicenseClassifications.from_yaml_str(text)
    return str(caught.value)


# A key in YAML double-quoted form, and as messages show it.
KEYS = [
    (r"a\nb", r"a\nb"),
    (r"a\rb", r"a\rb"),
    (r"a\tb", r"a\tb"),
    (r"a\0b", r"a\0b"),
    (r"a\eb", r"a\u{1b}b"),
    (r"\x01\x1f", r"\u{1}\u{1f}"),
    (r"a\x7fb", r"a\u{7f}b"),
    (r"a\Nb", r"a\u{85}b"),  # next line, U+0085
    (r"a\x80\x9fb", r"a\u{80}\u{9f}b"),
    (r"a\Lb\Pc", r"a\u{2028}b\u{2029}c"),
    # Not control characters: as they are.
    (r"a\\b", "a\\b"),
    (r"\"é\_—\xa0\u2027\u202a", '"é\u00a0—\u00a0\u2027\u202a'),
]


@pytest.mark.parametrize("key, shown", KEYS)
def test_undeclared_keys(probe, key, shown):
    assert error(probe, f'item: {{name: a, "{key}": 1}}\n') == (
        f"item: unknown field `{shown}`, expected one of `name`, `flag`, `note` at line 2 column 17")


@pytest.mark.parametrize("key, shown", KEYS[:5])
def test_paths(probe, key, shown):
    assert error(probe, f'maybe_map: {{"{key}": {{flag: true}}}}\n').startswith(
        f"maybe_map.{shown}: missing field `name` at line 2 column ")


def test_enumeration_values(probe):
    assert error(probe, 'level: "HI\\nGH"\n') == r"level: invalid Level value: HI\nGH at line 2 column 8"
    assert error(probe, 'level: ["\\e"]\n') == (
        r'level: invalid Level value: Sequence [String("\u{1b}")] at line 2 column 8')


def test_quoted_strings_are_escaped_once(probe):
    assert error(probe, 'u32: "a\\\\n\\nb\\L"\n') == (
        r'u32: invalid type: string "a\\n\nb\u{2028}", expected u32 at line 2 column 6')


@pytest.mark.parametrize(
    "text, message",
    [
        ('categories: [{name: a, "com\\nment": x}]\n',
         r"categories[0]: unknown field `com\nment`, expected `name` or `description` at line 1 column 24"),
        ('categories: [{name: "a\\nb"}]\ncategorizations: [{id: "X\\tY", categories: ["a\\nc"]}]\n',
         r"Field 'categorizations' is invalid: categorization 'X\tY' references unknown category 'a\nc'"),
        ('categories: [{name: "a\\r\\nb"}, {name: "a\\r\\nb"}]\n',
         r"Field 'categories' is invalid: duplicate license category name: a\r\nb"),
    ],
)
def test_license_classifications(text, message):
    assert classification_error(text) == message
