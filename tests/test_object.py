"""ort.Object: construction, record and mapping behaviour, comparison,
repr, the plain form, and the per-type classes."""

import pytest

import ombrix.ort as ort
from ombrix.ort import LicenseClassifications, Object


def note_of(error):
    return getattr(error, "__notes__", [])


def test_empty_object():
    x = Object("X")
    assert len(x) == 0 and repr(x) == "X()" and x.to_dict() == {} and x.keys() == []
    assert x == Object("X", {}) == Object(type_name="X", fields=None)


def test_record_and_mapping_views():
    inner = [1, 2]
    x = Object("X", {"a": inner, "b": "text"})
    assert x.__type__ == "X"
    assert x.keys() == ["a", "b"] and x.values() == [inner, "text"] and x.values()[0] is inner
    assert x.items() == [("a", inner), ("b", "text")]
    assert x["a"] is inner and x.a is inner and x.b == "text"
    assert "a" in x and "c" not in x and len(x) == 2 and list(x) == ["a", "b"]
    assert x.__dir__() == ["__type__", "keys", "values", "items", "to_dict", "a", "b"]
    assert dir(x) == sorted(dir(x)) and "a" in dir(x)


def test_members_win_over_fields_of_the_same_name():
    x = Object("X", {"keys": 5, "__type__": "t", "__class__": 1})
    assert callable(x.keys) and x["keys"] == 5
    assert x.__type__ == "X" and x["__type__"] == "t"
    assert x.__class__ is Object and x["__class__"] == 1


@pytest.mark.parametrize(
    "call, message, note",
    [
        (lambda: Object(1), "'int' object is not an instance of 'str'", "while processing 'type_name'"),
        (lambda: Object(None), "'None' is not an instance of 'str'", "while processing 'type_name'"),
        (lambda: Object("X", [("a", 1)]), "'list' object is not an instance of 'dict'",
         "while processing 'fields'"),
        (lambda: Object("X", {1: 2}), "'int' object is not an instance of 'str'", None),
        (lambda: Object("X")[1], "'int' object is not an instance of 'str'", "while processing 'name'"),
        (lambda: 1 in Object("X"), "'int' object is not an instance of 'str'", "while processing 'name'"),
    ],
)
def test_argument_errors(call, message, note):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message
    assert note_of(caught.value) == ([note] if note else [])


def test_missing_fields():
    x = Object("Repository", {"a": 1})
    with pytest.raises(AttributeError, match="^'Repository' object has no attribute 'b'$"):
        x.b
    with pytest.raises(KeyError) as caught:
        x["b"]
    assert caught.value.args == ("b",)


def test_equality_by_type_name_names_and_values():
    assert Object("X", {"a": 1}) == Object("X", {"a": 1})
    assert Object("X", {"a": 1}) != Object("Y", {"a": 1})
    assert Object("X", {"a": 1, "b": 2}) != Object("X", {"b": 2, "a": 1})
    assert Object("X", {"a": 1}) != Object("X", {"a": 1, "b": 2})
    assert (Object("X", {"a": 1}) == {"a": 1}) is False
    assert (Object("X", {"a": 1}) != {"a": 1}) is True
    nan = float("nan")
    assert Object("X", {"a": nan}) != Object("X", {"a": nan})  # == on the values, then truth


def test_equality_errors_propagate():
    class Bad:
        def __eq__(self, other):
            raise RuntimeError("no comparing")

    with pytest.raises(RuntimeError):
        Object("X", {"a": Bad()}) == Object("X", {"a": Bad()})


def test_ordering_hashing_and_mutation_are_refused():
    x, y = Object("X"), Object("X")
    for compare in (lambda: x < y, lambda: x <= y, lambda: x > y, lambda: x >= y):
        with pytest.raises(TypeError):
            compare()
    with pytest.raises(TypeError):
        hash(x)
    with pytest.raises(TypeError):
        x["a"] = 1
    with pytest.raises(TypeError):
        del x["a"]
    with pytest.raises(AttributeError):
        x.a = 1


def test_repr():
    assert repr(Object("LicenseCategory", {"name": "permissive", "description": ""})) == (
        "LicenseCategory(name='permissive', description='')")

    class Odd:
        def __repr__(self):
            return "bad \udcff end"

    assert repr(Object("X", {"v": Odd()})) == "X(v=bad \ufffd\ufffd\ufffd end)"

    class Failing:
        def __repr__(self):
            raise RuntimeError("no repr")

    with pytest.raises(RuntimeError):
        repr(Object("X", {"v": Failing()}))


def test_plain_form():
    x = Object("X", {"a": [Object("Y", {"b": (1, 2)})], "c": {"k": Object("Z")}, "d": None})
    assert x.to_dict() == {"a": [{"b": (1, 2)}], "c": {"k": {}}, "d": None}
    plain = x.to_dict()
    assert type(plain["a"]) is list and type(plain["c"]) is dict

    class MyList(list):
        pass

    assert type(Object("X", {"a": MyList([1])}).to_dict()["a"]) is list


def test_iteration_is_over_a_snapshot():
    x = Object("X", {"a": 1, "b": 2})
    names = iter(x)
    assert next(names) == "a"
    assert list(names) == ["b"]


def test_subclasses():
    class Mine(Object):
        pass

    m = Mine("T", {"a": 1})
    assert type(m) is Mine and isinstance(m, Object) and m == Object("T", {"a": 1})
    m.extra = 2  # subclasses made by a class statement have a __dict__
    assert m.keys() == ["a"]


def test_per_type_classes_of_a_document():
    doc = LicenseClassifications.from_yaml_str(
        "categories: [{name: a}, {name: b}]\ncategorizations: [{id: X, categories: [a]}]\n")
    first, second = doc.categories
    cls = type(first)
    assert cls is type(second) and cls.__name__ == cls.__qualname__ == "LicenseCategory"
    assert cls.__module__ == "ombrix.ort" and cls.__bases__ == (Object,)
    assert ort.LicenseCategory is cls and ort.LicenseCategorization is type(doc.categorizations[0])
    assert type(doc["categorizations"][0]).__name__ == "LicenseCategorization"
    first.extra = 1
    assert first.keys() == ["name", "description"] and first == Object("LicenseCategory", {
        "name": "a", "description": ""})
    assert cls("LicenseCategory", {"name": "z"}).name == "z"


def test_document_classes_survive_navigation():
    doc = LicenseClassifications.from_yaml_str("categories: [{name: a}]\n")
    assert repr(doc).startswith("LicenseClassifications(")
    from ombrix.ort import LicenseClassifications as again

    assert again is LicenseClassifications and hasattr(again, "from_yaml_str")
    assert type(doc.to_dict()) is dict
