"""The pretty JSON layout, string escapes and number forms of to_json."""

import json

import pytest

from ombrix.ort import LicenseClassifications

BASE = "required_item: {name: x}\n"


def test_layout_of_a_document():
    doc = LicenseClassifications.from_yaml_str(
        "categories:\n- name: a\ncategorizations:\n- id: MIT\n  categories: [a]\n- id: X\n")
    assert doc.to_json() == """{
  "categories": [
    {
      "name": "a",
      "description": ""
    }
  ],
  "categorizations": [
    {
      "id": "MIT",
      "categories": [
        "a"
      ]
    },
    {
      "id": "X",
      "categories": []
    }
  ]
}"""


def test_empty_document_writes_empty_containers_on_one_line():
    doc = LicenseClassifications.from_yaml_str("---\n")
    assert doc.to_json() == '{\n  "categories": [],\n  "categorizations": []\n}'


@pytest.mark.parametrize(
    "text, written",
    [
        ('"tab\\tquote\\"back\\\\slash é"', '"tab\\tquote\\"back\\\\slash é"'),
        ('"\\b\\f\\n\\r \\x01\\x1f"', '"\\b\\f\\n\\r \\u0001\\u001f"'),
        ('"/ \\x7f \\u2028 😀"', '"/ \x7f \u2028 😀"'),
    ],
)
def test_string_escapes(text, written):
    doc = LicenseClassifications.from_yaml_str(f"categories:\n- name: {text}\n")
    assert f'"name": {written},' in doc.to_json()


@pytest.mark.parametrize(
    "yaml_number, written",
    [
        ("1", "1.0"),
        ("0.25", "0.25"),
        ("12345.5", "12345.5"),
        ("1e16", "1e16"),
        ("9999999999999998", "9999999999999998.0"),
        ("1.5e-7", "1.5e-7"),
        ("0.00001", "0.00001"),
        ("0.000001", "1e-6"),
        ("-2.5e20", "-2.5e20"),
        ("123456789012345678", "1.2345678901234568e17"),
        ("-0.0", "-0.0"),
        ("0.1", "0.1"),
        ("5e-324", "5e-324"),
        ("1.7976931348623157e308", "1.7976931348623157e308"),
        (".inf", "null"),
        ("-.Inf", "null"),
        (".NaN", "null"),
    ],
)
def test_float_forms(probe, yaml_number, written):
    out = probe(f"{BASE}f64: {yaml_number}\n")
    assert f'"f64": {written},' in out
    if written != "null":
        assert json.loads(written) == float(yaml_number)


def test_integers_are_written_in_decimal(probe):
    out = probe(f"{BASE}u64: 0xFFFFFFFFFFFFFFFF\ni64: -0b1000\n")
    assert '"u64": 18446744073709551615,' in out and '"i64": -8,' in out
