"""The extension module, its submodule and the document classes' API."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

import ombrix
import ombrix._ombrix
from ombrix import ort
from ombrix.ort import LicenseClassifications

DOC = "categories:\n- name: a\ncategorizations:\n- id: MIT\n  categories: [a]\n"


def test_module_layout():
    assert ombrix._ombrix.__all__ == ["ort"]
    assert ombrix._ombrix.ort is ort is sys.modules["ombrix._ombrix.ort"] is sys.modules["ombrix.ort"]
    assert ort.__name__ == "ombrix.ort"
    assert ort.__all__ == ["Object", "LicenseClassifications", "RepositoryConfiguration", "OrtResult"]
    assert ombrix._ombrix.__doc__.count("\n") == 2
    assert ombrix._ombrix.__doc__.endswith(
        "`from ombrix.ort import OrtResult` is the ORT import path.")


def test_version_is_the_project_version():
    import tomllib

    project = tomllib.loads((pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml").read_text())
    assert ombrix.__version__ == project["project"]["version"]
    with pytest.raises(AttributeError, match="module 'ombrix' has no attribute '__nope__'"):
        ombrix.__nope__  # noqa: B018


def test_submodule_imports_by_its_own_name_in_a_fresh_interpreter():
    code = "import ombrix._ombrix.ort as o; print(o.__name__)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "ombrix.ort"


def test_module_declares_it_needs_no_gil():
    if not hasattr(sys, "_is_gil_enabled"):
        pytest.skip("no GIL query on this interpreter")
    code = "import sys, ombrix; print(sys._is_gil_enabled())"
    out = subprocess.run([sys.executable, "-X", "gil=0", "-c", code], capture_output=True, text=True)
    if "gil" in out.stderr.lower() and out.returncode:
        pytest.skip("interpreter without free threading")
    assert out.returncode == 0, out.stderr
    assert "RuntimeWarning" not in out.stderr


def test_document_class():
    cls = LicenseClassifications
    assert cls.__module__ == "ombrix.ort"
    assert repr(cls) == "<class 'ombrix.ort.LicenseClassifications'>"
    with pytest.raises(TypeError, match="cannot create 'ombrix.ort.LicenseClassifications' instances"):
        cls()
    with pytest.raises(TypeError):
        type("X", (cls,), {})
    assert not hasattr(cls, "values")
    assert cls.from_yaml_str.__text_signature__ == "(s)"
    assert cls.from_yaml_file.__text_signature__ == "(path)"
    assert cls.to_json.__text_signature__ == "($self)"


def test_from_yaml_str_by_keyword_and_from_an_instance():
    doc = LicenseClassifications.from_yaml_str(s=DOC)
    other = doc.from_yaml_str("{}")
    assert type(other) is LicenseClassifications and other is not doc
    assert '"categories": []' in other.to_json() and '"MIT"' in doc.to_json()


def test_documents_compare_and_hash_by_identity():
    a, b = LicenseClassifications.from_yaml_str(DOC), LicenseClassifications.from_yaml_str(DOC)
    assert a == a and a != b
    assert hash(a) == hash(a)
    assert a.to_json() == b.to_json() == a.to_json()


@pytest.mark.parametrize("method, name", [("from_yaml_str", "s"), ("from_yaml_file", "path")])
@pytest.mark.parametrize(
    "argument, message",
    [
        (b"categories: []", "'bytes' object is not an instance of 'str'"),
        (None, "'None' is not an instance of 'str'"),
        (5, "'int' object is not an instance of 'str'"),
        (pathlib.PurePosixPath("x.yml"), "'PurePosixPath' object is not an instance of 'str'"),
    ],
)
def test_argument_type_errors(method, name, argument, message):
    with pytest.raises(TypeError) as caught:
        getattr(LicenseClassifications, method)(argument)
    assert str(caught.value) == message
    assert caught.value.__notes__ == [f"while processing '{name}'"]


@pytest.mark.parametrize(
    "call",
    [
        lambda: LicenseClassifications.from_yaml_str(),
        lambda: LicenseClassifications.from_yaml_str("a", "b"),
        lambda: LicenseClassifications.from_yaml_str("a", s="b"),
        lambda: LicenseClassifications.from_yaml_str(text="a"),
        lambda: LicenseClassifications.to_json(LicenseClassifications.from_yaml_str("{}"), 1),
    ],
)
def test_argument_count_errors(call):
    with pytest.raises(TypeError):
        call()


def test_argument_errors_name_class_and_method():
    with pytest.raises(TypeError, match=r"LicenseClassifications\.from_yaml_file\(\)"):
        LicenseClassifications.from_yaml_file()


def test_file_errors(tmp_path):
    load = LicenseClassifications.from_yaml_file
    with pytest.raises(ValueError, match=r"^No such file or directory \(os error 2\)$"):
        load(str(tmp_path / "missing.yml"))
    with pytest.raises(ValueError, match=r"^Is a directory \(os error 21\)$"):
        load(str(tmp_path))
    with pytest.raises(ValueError, match="^file name contained an unexpected NUL byte$"):
        load("a\0b")
    latin1 = tmp_path / "latin1.yml"
    latin1.write_bytes("categories:\n- name: caf\xe9\n".encode("latin-1"))
    with pytest.raises(ValueError, match="^stream did not contain valid UTF-8$"):
        load(str(latin1))


def test_file_loads_like_text(tmp_path):
    path = tmp_path / "classes.yml"
    path.write_text("\ufeff" + DOC.replace("\n", "\r\n"), encoding="utf-8")
    assert load_json(LicenseClassifications.from_yaml_file(str(path))) == load_json(
        LicenseClassifications.from_yaml_str(DOC))


def load_json(doc):
    return json.loads(doc.to_json())


def test_unreadable_file(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    path = tmp_path / "secret.yml"
    path.write_text(DOC)
    path.chmod(0)
    with pytest.raises(ValueError, match=r"^Permission denied \(os error 13\)$"):
        LicenseClassifications.from_yaml_file(str(path))


def test_only_the_init_function_is_exported():
    import shutil

    nm = shutil.which("nm")
    if not nm:
        pytest.skip("nm is not installed")
    library = ombrix._ombrix.__file__
    out = subprocess.run([nm, "-D", "--defined-only", library], capture_output=True, text=True,
                         check=True).stdout
    assert [line.split()[-1] for line in out.splitlines()] == ["PyInit__ombrix"]


# The module's classes belong to the main interpreter: a subinterpreter of
# either kind is refused at import, in a child so a failure cannot take the
# test run down with it.
SUBINTERPRETER = """
import _interpreters
interpreter = _interpreters.create(_interpreters.new_config({config!r}))
_interpreters.exec(interpreter, '''
try:
    import ombrix._ombrix
    print("imported")
except ImportError as error:
    print("refused:", error)
''')
"""


@pytest.mark.parametrize("config", ["legacy", "isolated"])
def test_subinterpreters_are_refused(config):
    pytest.importorskip("_interpreters")
    code = SUBINTERPRETER.format(config=config)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("refused:"), out.stdout
    assert "subinterpreters" in out.stdout
