"""The type stub shipped beside the extension (ombrix/ort.pyi) against the
model: loaded documents hold exactly the fields and value types that it
declares, and it is what the generator in the build folder prints now."""

import ast
import os
import pathlib
import subprocess

import pytest

import ombrix
from conftest import ROOT, corpus_dir
from ombrix import ort

STUB = pathlib.Path(ombrix.__file__).with_name("ort.pyi")
# Names that attribute access finds before a field of the same name.
OBJECT_MEMBERS = {"keys", "values", "items", "to_dict"}
DOCUMENT_MEMBERS = {"from_yaml_str", "from_yaml_file", "to_json", "to_dict", "keys", "items"}
KEYWORDS = {"from", "class", "import", "in", "is", "not", "or", "and", "def", "for", "if"}


class StubClass:
    def __init__(self, node):
        self.name = node.name
        self.bases = [ast.unparse(base) for base in node.bases]
        # The fields: the keys of the `__getitem__` overloads, in order.
        self.fields = {}
        self.attributes = {}
        self.methods = set()
        for item in node.body:
            if isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                self.attributes[item.target.id] = item.annotation
            elif isinstance(item, ast.FunctionDef):
                self.methods.add(item.name)
                key = item.args.args[1].annotation if len(item.args.args) > 1 else None
                if item.name == "__getitem__" and key is not None and _is_literal(key):
                    self.fields[key.slice.value] = item.returns


def _is_literal(node):
    return isinstance(node, ast.Subscript) and ast.unparse(node.value) == "Literal"


class Stub:
    def __init__(self, text):
        tree = ast.parse(text)
        self.classes = {}
        self.aliases = {}
        for node in tree.body:
            if isinstance(node, ast.ClassDef):
                self.classes[node.name] = StubClass(node)
            elif isinstance(node, ast.AnnAssign) and ast.unparse(node.annotation) == "TypeAlias":
                self.aliases[node.target.id] = node.value
        self.documents = [c.name for c in self.classes.values() if c.name in ort.__all__
                          and c.name != "Object"]

    def record_class(self, type_name):
        """The stub class of a record's Objects: its name, or the private
        name of a root record (the public one is the document class)."""
        name = "_" + type_name if type_name in self.documents else type_name
        return self.classes.get(name)


@pytest.fixture(scope="module")
def stub():
    assert STUB.is_file(), f"{STUB} is printed by the build"
    return Stub(STUB.read_text())


class Checker:
    """Checks values against the annotations the stub uses, and every Object
    on the way against its class."""

    def __init__(self, stub):
        self.stub = stub
        self.types_seen = set()

    def document(self, doc, name):
        cls = self.stub.classes[name]
        assert list(doc) == list(cls.fields), name
        self.attributes(cls, DOCUMENT_MEMBERS)
        for key, annotation in cls.fields.items():
            self.value(doc[key], annotation, key)

    def attributes(self, cls, members):
        # Attributes are the fields that attribute access reaches, with the
        # annotation of their key.
        reachable = [k for k in cls.fields
                     if k.isidentifier() and k not in members and k not in KEYWORDS]
        assert list(cls.attributes) == reachable, cls.name
        for key, annotation in cls.attributes.items():
            assert ast.dump(annotation) == ast.dump(cls.fields[key]), (cls.name, key)

    def object(self, obj, path):
        type_name = obj.__type__
        assert type(obj).__name__ == type_name, path
        cls = self.stub.record_class(type_name)
        assert cls is not None and cls.bases == ["Object"], f"{path}: no class for {type_name}"
        assert obj.keys() == list(cls.fields), f"{path}: {type_name}"
        if type_name not in self.types_seen:
            self.types_seen.add(type_name)
            self.attributes(cls, OBJECT_MEMBERS)
        for key, annotation in cls.fields.items():
            self.value(obj[key], annotation, f"{path}.{key}")

    def any(self, value, path):
        """A value the stub leaves open: its Objects still have their classes."""
        if isinstance(value, ort.Object):
            self.object(value, path)
        elif isinstance(value, list):
            for i, item in enumerate(value):
                self.any(item, f"{path}[{i}]")
        elif isinstance(value, dict):
            for key, item in value.items():
                self.any(item, f"{path}[{key!r}]")

    def value(self, value, node, path):
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.BitOr):
            return self.union(value, node, path)
        if isinstance(node, ast.Constant) and node.value is None:
            assert value is None, path
            return
        if isinstance(node, ast.Subscript):
            return self.generic(value, node, path)
        name = ast.unparse(node)
        if name in self.stub.aliases:
            return self.value(value, self.stub.aliases[name], path)
        if name == "Any":
            return self.any(value, path)
        if name == "Object":
            assert isinstance(value, ort.Object), path
            return self.any(value, path)
        scalar = {"str": str, "int": int, "float": float, "bool": bool}.get(name)
        if scalar:
            assert type(value) is scalar, f"{path}: {value!r} is not {name}"
            return
        assert isinstance(value, ort.Object), f"{path}: {value!r} is not {name}"
        assert self.stub.record_class(value.__type__).name == name, path
        self.object(value, path)

    def union(self, value, node, path):
        failures = []
        for member in (node.left, node.right):
            try:
                return self.value(value, member, path)
            except AssertionError as failure:
                failures.append(str(failure))
        raise AssertionError(" / ".join(failures))

    def generic(self, value, node, path):
        outer = ast.unparse(node.value)
        if outer == "Literal":
            names = node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]
            assert value in [n.value for n in names], f"{path}: {value!r}"
        elif outer == "list":
            assert type(value) is list, path
            for i, item in enumerate(value):
                self.value(item, node.slice, f"{path}[{i}]")
        elif outer == "dict":
            key, item_type = node.slice.elts
            assert type(value) is dict, path
            for k, item in value.items():
                self.value(k, key, f"{path} key")
                self.value(item, item_type, f"{path}[{k!r}]")
        else:
            raise AssertionError(f"{path}: the checker does not know {ast.unparse(node)}")


def corpus_documents(folder):
    path = corpus_dir() / folder
    return sorted(path.glob("*.yml")) if path.is_dir() else []


@pytest.mark.parametrize("kind, files", [
    ("LicenseClassifications", sorted((ROOT / "samples").glob("license-classifications*.yml"))),
    ("OrtResult", corpus_documents("results")),
    ("RepositoryConfiguration", corpus_documents("repo-configs")),
    ("LicenseClassifications", corpus_documents("classifications")),
], ids=["samples", "results", "repo-configs", "classifications"])
def test_documents_match_the_stub(stub, kind, files):
    if not files:
        pytest.skip("no such documents here")
    checker = Checker(stub)
    loaded = 0
    for file in files:
        try:
            doc = getattr(ort, kind).from_yaml_file(str(file))
        except ValueError:
            continue  # documents of older formats, and broken ones
        loaded += 1
        checker.document(doc, kind)
    assert loaded > 0


def run_generator(*args):
    folder = os.environ.get("OMBRIX_PROBE_MODULE_DIR") or str(ROOT / "build/release")
    program = pathlib.Path(folder) / "ombrix_stubs"
    if not program.exists():
        pytest.skip("the stub generator is built by `make build`")
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run([program, *args], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_shipped_stub_is_what_the_generator_prints():
    assert STUB.read_text() == run_generator()


def test_every_reachable_record_has_its_class(stub):
    listed = dict(line.split() for line in run_generator("--classes").splitlines())
    assert "Package" in listed and "Identifier" not in listed
    assert listed["RepositoryConfiguration"] == "_RepositoryConfiguration"
    for type_name, class_name in listed.items():
        assert stub.record_class(type_name).name == class_name
    records = {c.name for c in stub.classes.values() if c.bases == ["Object"]}
    assert records == set(listed.values())


def test_hand_written_classes_name_what_the_runtime_has(stub):
    assert stub.documents == ["OrtResult", "RepositoryConfiguration", "LicenseClassifications"]
    for name in ["Object", *stub.documents]:
        runtime = getattr(ort, name)
        missing = {m for m in stub.classes[name].methods if not hasattr(runtime, m)}
        assert not missing, name
    assert "__getattr__" not in stub.classes["Object"].methods
