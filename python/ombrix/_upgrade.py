"""Loading by kind, and upgrade mode: documents in older ORT forms.

ORT changes the form of its files every few months and does not read its
older ones. Upgrade mode reads them: each older form is read by a named rule
(``env-build-jdk``, ``package-wrapper``, ``scope-exclude-name``, ...), the
records of a result skip keys the model does not know and read a missing
required list, set or map as empty, and every such conversion is reported.
The document it gives is a strict document: the model's JSON of the older
text, loaded by the document class of ``ombrix.ort`` as any text is.

A text that strict reading accepts is read strictly: upgrade mode gives the
same document and no conversions.
"""

from __future__ import annotations

import os
from typing import NamedTuple, Union

from . import _upgrade_native
from ._ombrix import ort

from .inputs import Source, open_data, open_source
from .kinds import KINDS, checked_kind

# Document classes by the names of their kinds.
CLASSES = {kind: getattr(ort, name) for kind, name in KINDS.items()}

Document = Union[ort.OrtResult, ort.RepositoryConfiguration, ort.LicenseClassifications]


class Conversion(NamedTuple):
    """One conversion of upgrade mode: the rule that made it (or
    ``unknown-key`` / ``empty-default``), where (the path and 1-based line
    and column of the old key, or of the record that misses a key) and what
    it did."""

    rule: str
    path: str
    line: int
    column: int
    detail: str


def hint(how: str) -> str:
    return (
        "this is an older ORT form that upgrade mode reads: "
        f"{how}, or `ombrix upgrade PATH` on the command line"
    )


# Upgrade mode


def read_upgrading(kind: str, text: str) -> tuple[Document, list[Conversion]]:
    """The document of an older `text`, loaded strictly from the model's
    JSON that upgrade mode makes of it, and the conversions."""
    json_text, entries = _upgrade_native.read(kind, text)
    return CLASSES[kind].from_yaml_str(json_text), [Conversion(*entry) for entry in entries]


def upgrade_would_read(kind: str, text: str) -> bool:
    """Whether upgrade mode reads a text that strict reading refused."""
    try:
        _, entries = _upgrade_native.read(kind, text)
    except ValueError:
        return False
    return bool(entries)


def source_text(source: Source) -> str | None:
    """The whole text of a source (a file's read now, after a failure
    only), or None where it cannot be read as text."""
    try:
        return source.read_text()
    except (OSError, ValueError):  # NotText is a ValueError
        return None


def load_source(source: Source, *, upgrade: bool = False, how: str) -> tuple[Document, list[Conversion]]:
    """The document of `source` and the conversions made: strictly first;
    in upgrade mode with `upgrade`. Without it, a strict failure on a form
    that upgrade mode reads gains a note that says so, and `how` to read
    it."""
    try:
        return source.load(), []
    except ValueError as strict:
        text = source_text(source)
        if text is None:
            raise  # unreadable: strict reading said why
        if upgrade:
            return read_upgrading(source.kind, text)
        if upgrade_would_read(source.kind, text):
            strict.add_note(hint(how))
        raise


# The package's API


def load(source, *, kind: str | None = None, upgrade: bool = False) -> Document:
    """The document of `source`: a path (a `str` or any `os.PathLike`),
    "-" for standard input, or a file object opened in binary or text mode;
    compressed with gzip, xz, bzip2 or zstd or not (told by its first
    bytes). `kind` is "result", "repository-configuration" or
    "license-classifications"; by default it is the kind that `ombrix
    check` detects. With ``upgrade=True``, older ORT forms are read too
    (see ``ombrix.upgrade`` for the conversions made).

    A strict load that fails on a form upgrade mode reads raises the
    ValueError of strict reading with a note that says so. A file that
    cannot be opened raises its OSError (FileNotFoundError,
    PermissionError, IsADirectoryError) with the path as `filename`; see
    `ombrix.inputs.open_source`."""
    opened = open_source(source, kind)
    return load_source(opened, upgrade=upgrade, how="ombrix.load(path, upgrade=True)")[0]


def loads(data, *, kind: str | None = None, upgrade: bool = False) -> Document:
    """The document whose text is `data`: a `str`, or bytes or any other
    bytes-like object (UTF-8, or compressed), as ``load`` reads a file;
    see `ombrix.inputs.open_data`."""
    opened = open_data(data, kind)
    return load_source(opened, upgrade=upgrade, how="ombrix.loads(text, upgrade=True)")[0]


def upgrade(path_or_text: str | os.PathLike[str], *, kind: str | None = None) -> tuple[Document, list[Conversion]]:
    """The document in upgrade mode and the list of its conversions (empty
    for a text that strict reading accepts).

    `path_or_text` is a file's path (an ``os.PathLike``, or a ``str`` of one
    line that names an existing file) or a document's text."""
    kind = checked_kind(kind)
    if isinstance(path_or_text, os.PathLike) or (
        isinstance(path_or_text, str) and "\n" not in path_or_text and os.path.isfile(path_or_text)
    ):
        source = open_source(os.fspath(path_or_text), kind)
    elif isinstance(path_or_text, str):
        source = open_data(path_or_text, kind)
    else:
        raise TypeError(f"path_or_text must be str or os.PathLike, not {type(path_or_text).__name__}")
    return load_source(source, upgrade=True, how="")
