"""Objects are Mappings from field name to value, so table libraries take a
list of records as rows with named columns; Object itself behaves as
before (iteration yields field names, comparison and hashing unchanged)."""

import collections.abc
import pathlib

import pytest

from conftest import import_or_skip
from ombrix import ort
from ombrix.ort import LicenseClassifications, OrtResult

SAMPLES = pathlib.Path(__file__).resolve().parent.parent / "samples"


@pytest.fixture(scope="module")
def packages():
    return OrtResult.from_yaml_file(str(SAMPLES / "ort-result.yml")).analyzer.result.packages


def test_objects_are_mappings_that_behave_as_before(packages):
    package = packages[0]
    assert isinstance(package, collections.abc.Mapping)
    assert isinstance(ort.Object("X"), collections.abc.Mapping)
    assert issubclass(ort.Package, collections.abc.Mapping)
    assert list(package) == package.keys() == list(dict(package))
    assert dict(package) == dict(package.items())
    assert not isinstance(package, collections.abc.MutableMapping)
    # Only what Object defines: no mixin methods came with the registration.
    assert not hasattr(package, "get")
    assert ort.Object("X", {"a": 1}) != {"a": 1}
    with pytest.raises(TypeError):
        hash(package)


def test_pandas_data_frame_has_the_field_names_as_columns(packages):
    pd = import_or_skip("pandas")
    frame = pd.DataFrame(packages)
    # pandas sorts the columns of rows that are not dicts.
    assert sorted(frame.columns) == sorted(packages[0].keys())
    assert frame.shape == (len(packages), len(packages[0]))
    assert list(frame["id"]) == [p.id for p in packages]
    assert frame["vcs"][0] is packages[0].vcs
    ordered = pd.DataFrame(packages, columns=packages[0].keys())
    assert list(ordered.columns) == packages[0].keys()


def test_pandas_json_normalize_flattens_the_plain_form(packages):
    pd = import_or_skip("pandas")
    frame = pd.json_normalize([p.to_dict() for p in packages])
    assert {"id", "vcs.url", "vcs.revision", "binary_artifact.hash.algorithm"} <= set(frame.columns)
    assert list(frame["vcs.url"]) == [p.vcs.url for p in packages]
    # Objects themselves keep their records whole at the first level.
    assert set(pd.json_normalize(packages, max_level=0).columns) == set(packages[0].keys())


def test_pyarrow_tables_from_records(packages):
    pa = import_or_skip("pyarrow")
    categories = LicenseClassifications.from_yaml_file(
        str(SAMPLES / "license-classifications.yml")).categories
    table = pa.Table.from_pylist(categories)
    assert table.column_names == ["name", "description"]
    assert table.column("name").to_pylist() == [c.name for c in categories]
    nested = pa.Table.from_pylist([p.to_dict() for p in packages])
    assert nested.column_names == packages[0].keys()
    assert nested.column("vcs").to_pylist()[0]["url"] == packages[0].vcs.url
