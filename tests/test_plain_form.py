"""to_dict of a document whose Object tree is not built yet comes straight
from the model; it must be the plain form of the tree, value for value (the
same types, the same key order), whichever documents it reads."""

import pathlib
import subprocess
import sys

import pytest

from conftest import ROOT, corpus_dir
from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

GENERATOR = ROOT.parent / "shared/tools/gen_ort_result.py"
KINDS = {"results": OrtResult, "repo-configs": RepositoryConfiguration,
         "classifications": LicenseClassifications}  # fmt: skip
SAMPLES = [(OrtResult, "ort-result.yml"), (RepositoryConfiguration, "repository-configuration.ort.yml"),
           (LicenseClassifications, "license-classifications.yml")]  # fmt: skip


def assert_same(left, right, path="$"):
    """Equal with the same types at every level and the same key order."""
    assert type(left) is type(right), path
    if isinstance(left, dict):
        assert list(left) == list(right), path
        for key in left:
            assert_same(left[key], right[key], f"{path}.{key}")
    elif isinstance(left, list):
        assert len(left) == len(right), path
        for index, (a, b) in enumerate(zip(left, right)):
            assert_same(a, b, f"{path}[{index}]")
    else:
        assert left == right or (left != left and right != right), path


def check(cls, text):
    """The plain form from the model, then the one read from the tree."""
    fresh = cls.from_yaml_str(text)
    straight = fresh.to_dict()
    again = fresh.to_dict()
    assert straight is not again
    assert_same(straight, again)
    fresh.keys()  # builds the tree
    assert_same(straight, fresh.to_dict())
    return straight


@pytest.mark.parametrize("cls, name", SAMPLES)
def test_samples(cls, name):
    check(cls, (ROOT / "samples" / name).read_text(encoding="utf-8"))


def corpus_documents():
    folder = corpus_dir()
    for kind, cls in KINDS.items():
        for path in sorted((folder / kind).glob("*")) if (folder / kind).is_dir() else []:
            yield pytest.param(cls, path, id=f"{kind}/{path.name[:50]}")


@pytest.mark.parametrize("cls, path", list(corpus_documents()))
def test_corpus(cls, path):
    try:
        text = path.read_text(encoding="utf-8")
        cls.from_yaml_str(text)
    except (UnicodeDecodeError, ValueError):
        pytest.skip("does not load")
    check(cls, text)


def test_generated_result():
    if not GENERATOR.exists():
        pytest.skip("no generator of results here")
    text = subprocess.run([sys.executable, str(GENERATOR), "150", "7"], capture_output=True, text=True,
                          check=True).stdout  # fmt: skip
    plain = check(OrtResult, text)
    assert len(plain["analyzer"]["result"]["packages"]) == 150


def test_class_with_its_own_constructor_is_read_from_the_tree():
    text = (ROOT / "samples/license-classifications.yml").read_text(encoding="utf-8")
    LicenseClassifications.from_yaml_str(text).categories  # the classes exist from here on
    cls = type(LicenseClassifications.from_yaml_str(text).categories[0])

    def new(klass, type_name, fields):
        return {"made by": type_name}

    cls.__new__ = new
    try:
        plain = LicenseClassifications.from_yaml_str(text).to_dict()
    finally:
        del cls.__new__
    assert plain["categories"][0] == {"made by": "LicenseCategory"}
    assert plain["categorizations"] == LicenseClassifications.from_yaml_str(text).to_dict()["categorizations"]
