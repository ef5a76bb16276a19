"""Record classes and enumeration aliases exist when named: every one the
stub declares resolves through ombrix.ort before any document was loaded,
to the one class of the type's Objects, also when many threads name and
make them at once; the native submodule's own surface stays as it was."""

import ast
import os
import pathlib
import subprocess
import sys
import typing

import pytest

import ombrix
from ombrix import ort

STUB = pathlib.Path(ombrix.__file__).with_name("ort.pyi")
SAMPLES = pathlib.Path(__file__).resolve().parent.parent / "samples"


def stub_names():
    """The stub's record classes ({name: type name}) and aliases ({name: values})."""
    tree = ast.parse(STUB.read_text())
    classes, aliases = {}, {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and [ast.unparse(b) for b in node.bases] == ["Object"]:
            classes[node.name] = node.name.lstrip("_")
        elif isinstance(node, ast.AnnAssign) and ast.unparse(node.annotation) == "TypeAlias":
            aliases[node.target.id] = tuple(ast.literal_eval(ast.unparse(node.value.slice)))
    return classes, aliases


def run_fresh(code):
    """Runs code in a new interpreter, where no document was loaded yet."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                          timeout=120, cwd=SAMPLES)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


def test_names_resolve_before_any_load_to_the_class_a_load_makes():
    out = run_fresh(
        "import ombrix.ort as ort\n"
        "from ombrix.ort import Package, VcsInfo, Severity, _RepositoryConfiguration\n"
        "print(sorted(k for k in vars(ort) if not k.startswith('__')) == "
        "['LicenseClassifications', 'Object', 'OrtResult', 'Package', 'RepositoryConfiguration',"
        " 'Severity', 'VcsInfo'])\n"
        "doc = ort.OrtResult.from_yaml_file('ort-result.yml')\n"
        "p = doc.analyzer.result.packages[0]\n"
        "print(type(p) is Package, isinstance(p.vcs, VcsInfo), ort.Package is Package)\n"
        "print(type(doc.repository.config) is _RepositoryConfiguration, p.__type__)\n"
        "print(Severity == __import__('typing').Literal['HINT', 'WARNING', 'ERROR'])\n")
    assert out == ["True", "True", "True", "True", "True", "Package", "True"]


def test_every_record_class_and_alias_of_the_stub_exists():
    classes, aliases = stub_names()
    assert len(classes) > 50 and "Package" in classes and "_RepositoryConfiguration" in classes
    for name, type_name in classes.items():
        cls = getattr(ort, name)
        assert isinstance(cls, type) and issubclass(cls, ort.Object), name
        assert (cls.__name__, cls.__qualname__, cls.__module__) == (type_name, type_name, "ombrix.ort")
        assert getattr(ort, name) is cls
    for name, values in aliases.items():
        alias = getattr(ort, name)
        assert typing.get_origin(alias) is typing.Literal and typing.get_args(alias) == values, name
    assert set(classes) | set(aliases) <= set(dir(ort))


def test_the_submodule_keeps_its_surface():
    assert ort.__all__ == ["Object", "LicenseClassifications", "RepositoryConfiguration", "OrtResult"]
    assert ort is sys.modules["ombrix.ort"] is sys.modules["ombrix._ombrix.ort"]
    assert ombrix._ombrix.__all__ == ["ort"] and not hasattr(ombrix._ombrix, "_records")
    # The document classes keep their names: a root record's Objects are
    # named under the stub's private name only.
    assert ort.OrtResult.__module__ == "ombrix.ort" and ort.OrtResult.__name__ == "OrtResult"
    assert ort._RepositoryConfiguration is not ort.RepositoryConfiguration
    for missing in ["Nope", "_OrtResult", "__type__"]:
        with pytest.raises(AttributeError, match=f"module 'ombrix.ort' has no attribute '{missing}'"):
            getattr(ort, missing)
    with pytest.raises(ImportError):
        exec("from ombrix.ort import Nope", {})


def test_the_module_file_beside_the_stub_makes_the_same_names():
    import importlib.util

    path = STUB.with_suffix(".py")
    spec = importlib.util.spec_from_file_location("ort_by_path", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    assert module.__all__ == ort.__all__
    assert module.OrtResult is ort.OrtResult and module.Package is ort.Package
    assert module.Severity == ort.Severity


# Many threads name record classes while others make their first Objects by
# loading and navigating: per name, one class, the one CLASSES holds.
RACE = r"""
import sys, threading
import ombrix.ort as ort
sys.setswitchinterval(1e-6)
NAMES = ["Package", "VcsInfo", "DependencyGraphNode", "Project", "Scope", "PackageReference",
         "RemoteArtifact", "Hash", "Issue", "AnalyzerRun", "Repository", "DependencyGraph"]
THREADS = 24
text = open("ort-result.yml").read()
docs = [ort.OrtResult.from_yaml_str(text) for _ in range(THREADS)]
barrier = threading.Barrier(THREADS)
named = [None] * THREADS
made = [None] * THREADS
failed = []

def run(slot):
    barrier.wait()
    try:
        if slot % 2:
            order = NAMES[slot % 3:] + NAMES[:slot % 3]
            named[slot] = {name: getattr(ort, name) for name in order}
        else:
            doc = docs[slot]
            run = doc.analyzer
            made[slot] = [run, doc.repository, *run.result.packages, *run.result.projects]
    except BaseException as error:
        failed.append(repr(error))

threads = [threading.Thread(target=run, args=(slot,)) for slot in range(THREADS)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
assert not failed, failed
assert all(named[1::2]) and all(made[::2])
classes = {}
for found in filter(None, named):
    for name, cls in found.items():
        classes.setdefault(name, set()).add(cls)
objects = [x for found in filter(None, made) for x in found]
for x in objects:
    classes.setdefault(type(x).__name__, set()).add(type(x))
print(all(len(found) == 1 for found in classes.values()))
print(all(isinstance(x, getattr(ort, x.__type__)) and type(x) is getattr(ort, x.__type__)
          for x in objects))
"""


def test_threads_naming_and_making_classes_share_one_class_per_type():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    children = [subprocess.Popen([sys.executable, "-c", RACE], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, env=env, cwd=SAMPLES)
                for _ in range(6)]
    try:
        for child in children:
            out, err = child.communicate(timeout=120)
            assert child.returncode == 0, err
            assert out.split() == ["True", "True"]
    finally:
        for child in children:
            child.kill()
            child.wait()
