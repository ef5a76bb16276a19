"""The one way in (`ombrix.inputs`): paths, PathLike, "-", file objects and
data, compressed or not, each read once, to the document of its kind; files
that cannot be opened as the OSError that open gives."""

import gzip
import importlib.util
import io
import os
import pathlib
import sys

import pytest

from conftest import ROOT
from ombrix import inputs
from ombrix.inputs import NotText, load_data, load_source, open_data, open_source
from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

SAMPLES = ROOT / "samples"
RESULT = SAMPLES / "ort-result.yml"
CONFIGURATION = SAMPLES / "repository-configuration.ort.yml"
CLASSIFICATIONS = SAMPLES / "license-classifications.yml"
# Each sample with its kind and a plain name, which tells no kind.
SAMPLE_KINDS = [(RESULT, "result", OrtResult), (CONFIGURATION, "repository-configuration", RepositoryConfiguration),
                (CLASSIFICATIONS, "license-classifications", LicenseClassifications)]


class PathLike:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


class Stdin:
    """What sys.stdin is when it is a pipe: text with a binary buffer."""

    def __init__(self, data: bytes):
        self.buffer = io.BytesIO(data)


def plain_copy(tmp_path, sample):
    path = tmp_path / "document.yml"
    path.write_bytes(sample.read_bytes())
    return path


FORMS = {
    "str path": lambda path, monkeypatch: str(path),
    "pathlib.Path": lambda path, monkeypatch: path,
    "os.PathLike": lambda path, monkeypatch: PathLike(str(path)),
    "os.PathLike of bytes": lambda path, monkeypatch: PathLike(os.fsencode(path)),
    "binary file": lambda path, monkeypatch: open(path, "rb"),
    "text file": lambda path, monkeypatch: open(path, encoding="utf-8"),
    "BytesIO": lambda path, monkeypatch: io.BytesIO(path.read_bytes()),
    "StringIO": lambda path, monkeypatch: io.StringIO(path.read_text(encoding="utf-8")),
    "-": lambda path, monkeypatch: monkeypatch.setattr(sys, "stdin", Stdin(path.read_bytes())) or "-",
    "- as text": lambda path, monkeypatch: monkeypatch.setattr(sys, "stdin", io.StringIO(path.read_text())) or "-",
}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("sample, kind, cls", SAMPLE_KINDS)
def test_every_source_gives_the_document(tmp_path, monkeypatch, form, sample, kind, cls):
    """Each form of source gives the document the class reads from the
    file, of the kind its text says; only a path is loaded by its path."""
    expected = cls.from_yaml_file(str(sample)).to_json()
    source = FORMS[form](plain_copy(tmp_path, sample), monkeypatch)
    opened = open_source(source, None)
    assert opened.kind == kind
    assert (opened.path is not None) == (form in ("str path", "pathlib.Path") or form.startswith("os.PathLike"))
    document = opened.load()
    assert type(document) is cls and document.to_json() == expected
    if hasattr(source, "close"):
        assert not source.closed  # a file object is the caller's
        source.close()


@pytest.mark.parametrize("make", [str, str.encode, bytearray, memoryview], ids=["str", "bytes", "bytearray",
                                                                               "memoryview"])
@pytest.mark.parametrize("sample, kind, cls", SAMPLE_KINDS)
def test_data_gives_the_document(make, sample, kind, cls):
    text = sample.read_text(encoding="utf-8")
    data = make(text) if make in (str, str.encode) else make(text.encode())
    document = load_data(data)
    assert type(document) is cls and document.to_json() == cls.from_yaml_str(text).to_json()


def test_a_bytes_like_object_of_another_layout():
    """Any buffer: a non-contiguous view, an array of wider items."""
    data = CONFIGURATION.read_bytes()
    spread = bytearray(len(data) * 2)
    spread[::2] = data
    assert load_data(memoryview(spread)[::2]).to_json() == load_source(CONFIGURATION).to_json()


COMPRESSIONS = {
    "gzip": gzip.compress,
    "gzip of two members": lambda data: gzip.compress(data[:1000]) + gzip.compress(data[1000:]),
    # Modules that an interpreter may lack, imported when there.
    "xz": lambda data: importlib.import_module("lzma").compress(data),
    "bzip2": lambda data: importlib.import_module("bz2").compress(data),
    "zstd": lambda data: importlib.import_module("compression.zstd").compress(data),
}
NEEDS = {"xz": "_lzma", "bzip2": "_bz2", "zstd": "compression.zstd"}


def has_module(name):
    try:
        return importlib.util.find_spec(name) is not None
    except ImportError:  # its parent package is missing
        return False


def compressor(name):
    module = NEEDS.get(name)
    if module and not has_module(module):
        pytest.skip(f"this Python has no {module}")
    return COMPRESSIONS[name]


@pytest.mark.parametrize("how", ["path", "file object", "data", "stdin"])
@pytest.mark.parametrize("compression", COMPRESSIONS)
def test_compressed_input_by_its_magic_bytes(tmp_path, monkeypatch, compression, how):
    """Compressed input is decompressed whatever its name (here one that
    says nothing), and its kind told from the text."""
    data = compressor(compression)(RESULT.read_bytes())
    path = tmp_path / "document.yml"
    path.write_bytes(data)
    if how == "path":
        opened = open_source(path)
    elif how == "file object":
        opened = open_source(io.BufferedReader(io.BytesIO(data), buffer_size=7))
    elif how == "data":
        opened = open_data(data)
    else:
        monkeypatch.setattr(sys, "stdin", Stdin(data))
        opened = open_source("-")
    assert (opened.kind, opened.path) == ("result", None)
    assert opened.load().to_json() == OrtResult.from_yaml_file(str(RESULT)).to_json()


def test_the_name_of_a_compressed_file_tells_its_kind_without_the_suffix(tmp_path):
    path = tmp_path / "repo.ort.yml.gz"
    path.write_bytes(gzip.compress(RESULT.read_bytes()))
    assert open_source(path).kind == "repository-configuration"
    # A name that says gzip does not make a text compressed.
    path = tmp_path / "rules.gz"
    path.write_bytes(CLASSIFICATIONS.read_bytes())
    assert (open_source(path).kind, open_source(path).path) == ("license-classifications", str(path))


@pytest.mark.parametrize(
    "data, message",
    [
        (gzip.compress(RESULT.read_bytes())[:300],
         "not valid gzip data: Compressed file ended before the end-of-stream marker was reached"),
        (b"\x1f\x8b" + b"repository: {}\n", "not valid gzip data: Unknown compression method"),
        (gzip.compress(b"a: b\n") + b"trailing", "not valid gzip data: Not a gzipped file (b'tr')"),
        (gzip.compress(b"a: \xff\n"), "not a text document: not UTF-8 at byte 3"),
        (gzip.compress(b"a: \0\n"), "not a text document: a NUL byte at byte 3"),
        (b"excludes: \xc3", "not a text document: not UTF-8 at byte 10"),
    ],
)
def test_input_that_is_no_text_document(data, message):
    """Corrupt compressed data and bytes that are not text are NotText, a
    ValueError with the attributes of one."""
    with pytest.raises(NotText) as caught:
        open_data(data)
    error = caught.value
    assert isinstance(error, ValueError) and str(error) == message
    assert (error.path, error.line, error.column) == ("", None, None)


def test_text_that_only_starts_like_bzip2_is_text():
    with pytest.raises(ValueError, match="unknown field `BZh9`"):
        load_data(b"BZh9: 1\n", "repository-configuration")


def test_the_cap_holds_however_much_data_expands(monkeypatch):
    """A small gzip stream of a large text stops at the cap, read no
    further than the cap."""
    monkeypatch.setattr(inputs, "STREAM_CAP", 1 << 20)
    bomb = gzip.compress(b"# " + b"x" * (64 << 20) + b"\n")
    assert len(bomb) < 1 << 20
    with pytest.raises(NotText, match="^more than 1 MiB once decompressed: give a document that large as an "
                                      "uncompressed regular file$"):
        open_data(bomb)


@pytest.mark.skipif(has_module("compression.zstd"), reason="this Python reads zstd")
def test_zstd_without_a_module_for_it():
    with pytest.raises(NotText, match="^zstd-compressed, and this Python has no compression.zstd module to read"):
        open_data(b"\x28\xb5\x2f\xfd" + b"\0" * 20)


@pytest.mark.parametrize(
    "make, error_class",
    [
        (lambda tmp: tmp / "missing.yml", FileNotFoundError),
        (lambda tmp: tmp, IsADirectoryError),
        (lambda tmp: tmp / "x.ort.yml" / "below", NotADirectoryError),
    ],
)
@pytest.mark.parametrize("form", [str, pathlib.Path, PathLike])
def test_a_file_that_cannot_be_opened_is_its_oserror(tmp_path, make, error_class, form):
    (tmp_path / "x.ort.yml").write_text("{}\n")
    path = make(tmp_path)
    with pytest.raises(error_class) as caught:
        load_source(form(str(path)))
    assert caught.value.filename == str(path)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_permission_denied_is_permission_error(tmp_path):
    path = tmp_path / "secret.ort.yml"
    path.write_text("{}\n")
    path.chmod(0)
    with pytest.raises(PermissionError) as caught:
        load_source(path)
    assert caught.value.filename == str(path)


def test_a_file_gone_between_opening_and_loading(tmp_path):
    """The native reader's errno and filename become the OSError too."""
    path = tmp_path / "x.ort.yml"
    path.write_text("{}\n")
    opened = open_source(path)
    path.unlink()
    with pytest.raises(FileNotFoundError) as caught:
        opened.load()
    assert (caught.value.errno, caught.value.filename) == (2, str(path))


def outcome(load):
    try:
        return load().to_json()
    except ValueError as error:
        return str(error)


@pytest.mark.parametrize(
    "kind, cls",
    [("ort-result", OrtResult), ("config", RepositoryConfiguration),
     ("license-classifications", LicenseClassifications)],
)
def test_a_given_kind_wins(kind, cls):
    """Over the text's own kind: the class of the kind reads it (and gives
    its error)."""
    text = CLASSIFICATIONS.read_text()
    assert outcome(lambda: load_data(text, kind)) == outcome(lambda: cls.from_yaml_str(text))


def test_the_name_of_a_file_object_tells_its_kind(tmp_path):
    path = tmp_path / "x.ort.yml"
    path.write_bytes(CLASSIFICATIONS.read_bytes())
    with open(path, "rb") as stream:
        assert open_source(stream).kind == "repository-configuration"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: open_source(b"a: b"), TypeError),
        (lambda: open_source(5), TypeError),
        (lambda: open_data(5), TypeError),
        (lambda: open_data(["a"]), TypeError),
        (lambda: open_data("{}", kind="bogus"), ValueError),
        (lambda: open_source(io.StringIO("{}"), kind="results"), ValueError),
    ],
)
def test_wrong_arguments(call, error):
    with pytest.raises(error):
        call()


def test_read_text_gives_the_text_a_path_holds(tmp_path):
    """For loaders that need the text of an input loaded by its path."""
    path = plain_copy(tmp_path, CONFIGURATION)
    opened = open_source(path)
    assert opened.text is None and opened.read_text() == CONFIGURATION.read_text()
    assert open_data("{}").read_text() == "{}"
