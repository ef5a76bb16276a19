"""The type stub shipped beside the extension (ombrix/ort.pyi) against the
model: loaded documents hold exactly the fields and value types that it
declares, and it is what the generator in the build folder prints now."""

import ast
import keyword
import os
import pathlib
import subprocess

import pytest

import ombrix
from conftest import ROOT, corpus_dir
from ombrix import ort

STUB = pathlib.Path(ombrix.__file__).with_name("ort.pyi")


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

    def document(self, doc, name, where):
        cls = self.stub.classes[name]
        assert list(doc) == list(cls.fields), where
        self.attributes(cls, getattr(ort, name))
        for key, annotation in cls.fields.items():
            self.value(doc[key], annotation, f"{where}: {key}")

    def attributes(self, cls, runtime):
        # Attributes are the fields that attribute access reaches (normal
        # look-up on the class comes first), with the annotation of their key.
        reachable = [k for k in cls.fields
                     if k.isidentifier() and not keyword.iskeyword(k) and not hasattr(runtime, k)]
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
            self.attributes(cls, ort.Object)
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


# A result that holds the records the corpus lacks (advisor, evaluator,
# storages, snippets, package configurations, dependency references).
VCS = "{type: Git, url: u, revision: r, path: ''}"
ENVIRONMENT = "{ort_version: '1', build_jdk: j, java_version: j, os: l, processors: 1, max_memory: 1}"
RUN = f"  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n"
LOCATION = "{path: p, start_line: 1, end_line: 2}"
FILE_STORAGE = ("{http_file_storage: {url: h, headers: {a: b}}, local_file_storage: {directory: d},"
                " s3_file_storage: {bucket_name: b, aws_region: r}}")
POSTGRES = ("{connection: {url: 'jdbc:postgresql://h/o', username: u, password: p,"
            " connection_timeout: 3}, type: PACKAGE_BASED}")
COVERING = f"""\
repository:
  vcs: {VCS}
  vcs_processed: {VCS}
  config:
    package_configurations:
    - {{id: 'Maven:g:a:1', vcs: {{type: Git, url: u}}, source_code_origin: VCS}}
analyzer:
{RUN}  config: {{}}
  result:
    projects: []
    packages: []
    dependency_graphs:
      Maven:
        packages: ['Maven:g:a:1']
        scope_roots:
        - {{pkg: 0, dependencies: [{{pkg: 0, linkage: STATIC, issues: []}}], issues: []}}
        scopes: {{}}
        nodes: [{{pkg: 0, linkage: DYNAMIC}}]
        edges: [{{from: 0, to: 0}}]
scanner:
{RUN}  config:
    archive: {{enabled: false, file_storage: {FILE_STORAGE}}}
    file_list_storage: {{postgres_storage: {POSTGRES}}}
    provenance_storage: {{file_storage: {FILE_STORAGE}, postgres_storage: {POSTGRES}}}
    storages: {{local: {{backend: {{directory: d}}, n: 1}}}}
    scanners: {{ScanCode: {{options: {{a: 1}}}}}}
  provenances:
  - {{id: 'Maven:g:a:1', package_provenance: {{source_artifact: {{url: a}}}}}}
  scan_results:
  - provenance: {{source_artifact: {{url: a}}}}
    scanner: {{name: S, version: '1', configuration: c}}
    summary:
      start_time: s
      end_time: e
      snippets:
      - source_location: {LOCATION}
        snippets:
        - {{score: 0.5, location: {LOCATION}, provenance: {{vcs_info: {VCS}, resolved_revision: r}},
            purl: 'pkg:maven/g/a@1', license: MIT}}
  scanners: {{'Maven:g:a:1': [S]}}
  files: []
advisor:
{RUN}  config: {{advisors: {{OSV: {{options: {{}}}}}}}}
  results:
    'Maven:g:a:1':
    - advisor: {{name: OSV, capabilities: [VULNERABILITIES, DEFECTS]}}
      summary: {{start_time: s, end_time: e}}
      vulnerabilities:
      - {{id: CVE-1, references: [{{url: r, scoring_system: CVSS3, severity: HIGH, score: 7.5}}]}}
      defects: [{{id: D1, url: u, labels: {{a: b}}}}]
evaluator:
{RUN}  violations:
  - {{rule: R, pkg: 'Maven:g:a:1', license: MIT, license_sources: [DECLARED], severity: ERROR,
      message: m, how_to_fix: h}}
"""


def loaded_documents():
    """(document class, document, where) of everything at hand that loads."""
    yield "OrtResult", ort.OrtResult.from_yaml_str(COVERING), "the covering result"
    sources = [("LicenseClassifications", ROOT / "samples")]
    if corpus_dir().is_dir():
        sources += [("OrtResult", corpus_dir() / "results"),
                    ("RepositoryConfiguration", corpus_dir() / "repo-configs"),
                    ("LicenseClassifications", corpus_dir() / "classifications")]
    for kind, folder in sources:
        for file in sorted(folder.glob("*.yml")):
            try:
                yield kind, getattr(ort, kind).from_yaml_file(str(file)), file.name
            except ValueError:
                continue  # documents of older formats, and broken ones


def test_documents_match_the_stub(stub):
    checker = Checker(stub)
    for kind, doc, where in loaded_documents():
        checker.document(doc, kind, where)
    if corpus_dir().is_dir():
        # Every record class has met an Object of its type.
        met = {stub.record_class(name).name for name in checker.types_seen}
        records = {c.name for c in stub.classes.values() if c.bases == ["Object"]}
        assert records - met == set()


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
