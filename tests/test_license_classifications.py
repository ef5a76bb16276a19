"""License classification documents: reading, validation and their errors."""

import json

import pytest

from ombrix.ort import LicenseClassifications


def load(text):
    return json.loads(LicenseClassifications.from_yaml_str(text).to_json())


def failure(text):
    with pytest.raises(ValueError) as caught:
        LicenseClassifications.from_yaml_str(text)
    return str(caught.value)


@pytest.mark.parametrize("text", ["---\n", "", "# nothing\n"])
def test_empty_documents(text):
    if text.strip().startswith("#") or not text:
        assert failure(text) == "EOF while parsing a value"
    else:
        assert load(text) == {"categories": [], "categorizations": []}


def test_values_as_written():
    out = load(
        "categories:\n"
        "- name: a\n"
        "- name: A\n"
        "  description: ~\n"
        "- {name: '', description: null}\n"
        "categorizations:\n"
        "- id: X\n"
        "- id: 1.10\n"
        "  categories: [a, A, a, '']\n")
    assert out["categories"] == [
        {"name": "a", "description": ""},
        {"name": "A", "description": "~"},
        {"name": "", "description": "null"},
    ]
    assert out["categorizations"] == [
        {"id": "X", "categories": []},
        {"id": "1.10", "categories": ["a", "A", ""]},
    ]


@pytest.mark.parametrize(
    "text, message",
    [
        ("categories:\n- name: a\n- name: b\n- name: a\n",
         "Field 'categories' is invalid: duplicate license category name: a"),
        ("categories: [{name: a}]\ncategorizations: [{id: MIT}, {id: MIT}]\n",
         "Field 'categorizations' is invalid: duplicate license categorization id: MIT"),
        ("categories: [{name: permissive}]\ncategorizations: [{id: MIT, categories: [permisive]}]\n",
         "Field 'categorizations' is invalid: categorization 'MIT' references unknown category 'permisive'"),
        # Pass 1 runs to the end before pass 2, and pass 2 before pass 3.
        ("categorizations: [{id: X, categories: [nope]}, {id: X}]\n"
         "categories: [{name: b}, {name: b}]\n",
         "Field 'categories' is invalid: duplicate license category name: b"),
        ("categorizations: [{id: X, categories: [nope]}, {id: Y}, {id: Y}]\n",
         "Field 'categorizations' is invalid: duplicate license categorization id: Y"),
        ("categorizations: [{id: X, categories: [any]}]\n",
         "Field 'categorizations' is invalid: categorization 'X' references unknown category 'any'"),
    ],
)
def test_validation(text, message):
    assert failure(text) == message


def test_case_matters_in_validation():
    assert len(load("categories: [{name: a}, {name: A}]\n")["categories"]) == 2
    assert failure("categories: [{name: a}]\ncategorizations: [{id: X, categories: [A]}]\n") == (
        "Field 'categorizations' is invalid: categorization 'X' references unknown category 'A'")


@pytest.mark.parametrize(
    "text, message",
    [
        ("categories:\n- description: d\n", "categories[0]: missing field `name` at line 2 column 3"),
        ("categorizations:\n- {id: a}\n- {categories: []}\n",
         "categorizations[1]: missing field `id` at line 3 column 3"),
        ("categories:\n- name: a\n  comment: c\n",
         "categories[0]: unknown field `comment`, expected `name` or `description` at line 3 column 3"),
        ("categorizations:\n- id: a\n  license: b\n",
         "categorizations[0]: unknown field `license`, expected `id` or `categories` at line 3 column 3"),
        ("# header\nlicenses: []\n",
         "unknown field `licenses`, expected `categories` or `categorizations` at line 2 column 1"),
        ("categories: []\ncategories: []\n", "duplicate field `categories`"),
        ("categorizations:\n- id: a\n  categories: []\n  categories: []\n",
         "categorizations[0]: duplicate field `categories` at line 2 column 3"),
        ("categories: {}\n", "categories: invalid type: map, expected a sequence at line 1 column 13"),
        ("categories: [x]\n", 'categories[0]: invalid type: string "x", expected struct LicenseCategory '
                              "at line 1 column 14"),
        ("- a\n", "invalid type: sequence, expected struct LicenseClassifications"),
    ],
)
def test_reading_errors(text, message):
    assert failure(text) == message


def test_anchors_in_a_classification():
    out = load("categories:\n- &p {name: p}\n- {name: q}\ncategorizations:\n"
               "- {id: A, categories: &both [p, q]}\n- {id: B, categories: *both}\n")
    assert out["categorizations"][1] == {"id": "B", "categories": ["p", "q"]}


def test_corpus_classifications(corpus):
    broken = {
        "RoKrish14__ORT_scan__license-classifications.yml",
        "mrafiq709__oss-review-toolkit__license-classifications.yml",
    }
    files = sorted((corpus / "classifications").glob("*.yml"))
    assert files
    for path in files:
        if path.name in broken:
            with pytest.raises(ValueError, match=r" at line \d+ column \d+"):
                LicenseClassifications.from_yaml_file(str(path))
            continue
        doc = LicenseClassifications.from_yaml_file(str(path))
        out = json.loads(doc.to_json())
        assert set(out) == {"categories", "categorizations"}, path.name
