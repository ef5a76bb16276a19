"""Attribute lookup on Objects: the normal lookup first (class attributes,
methods, descriptors, a per-type instance's __dict__), then the fields, then
the exact AttributeError. test_object and test_document_view hold the
cases of members and missing names."""

import pytest

from ombrix.ort import LicenseClassifications, Object

DOC = "categories: [{name: a, description: d}]\n"


def test_instance_attributes_come_before_fields_and_leave_them_alone():
    category = LicenseClassifications.from_yaml_str(DOC).categories[0]
    category.extra = 1
    category.name = "shadow"
    assert category.extra == 1 and category.name == "shadow" and category.description == "d"
    assert category["name"] == "a" and "extra" not in category
    assert category.keys() == ["name", "description"] and category.to_dict() == {"name": "a", "description": "d"}
    with pytest.raises(AttributeError, match="^'LicenseCategory' object has no attribute 'missing'$"):
        category.missing


def test_a_descriptor_that_raises_attribute_error_gives_way_to_the_field():
    class Described(Object):
        @property
        def hidden(self):
            raise AttributeError("not here")

        @property
        def broken(self):
            raise RuntimeError("broken")

    x = Described("T", {"hidden": 1, "broken": 2})
    assert x.hidden == 1
    with pytest.raises(RuntimeError, match="^broken$"):
        x.broken
    with pytest.raises(AttributeError, match="^'T' object has no attribute 'other'$"):
        x.other
