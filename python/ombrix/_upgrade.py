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

from .inputs import Source, open_source, text_pieces
from .kinds import KIND_ALIASES, KINDS, kind_of_text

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


def checked_kind(kind: str | None) -> str | None:
    if kind is None:
        return None
    name = KIND_ALIASES.get(kind, kind)
    if name not in CLASSES:
        raise ValueError(f"unknown document kind {kind!r}, expected one of {', '.join(CLASSES)}")
    return name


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
    """The whole text of a source: a stream's, read once already, or its
    file's, read now (after a failure only)."""
    if source.text is not None:
        return source.text
    try:
        with open(source.path, "rb") as stream:
            return stream.read().decode("utf-8")
    except (OSError, UnicodeDecodeError):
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


def text_source(text: str, kind: str | None) -> Source:
    return Source("<text>", kind or kind_of_text(text_pieces(text)), text)


# The package's API


def load(path: str | os.PathLike[str], *, kind: str | None = None, upgrade: bool = False) -> Document:
    """The document in the file at `path`, of the given kind or of the kind
    that `ombrix check` detects. With ``upgrade=True``, older ORT forms are
    read too (see ``ombrix.upgrade`` for the conversions made).

    A strict load that fails on a form upgrade mode reads raises the
    ValueError of strict reading with a note that says so. A file that
    cannot be opened raises its OSError."""
    source = open_source(os.fspath(path), checked_kind(kind))
    return load_source(source, upgrade=upgrade, how="ombrix.load(path, upgrade=True)")[0]


def loads(text: str, *, kind: str | None = None, upgrade: bool = False) -> Document:
    """The document of `text`, as ``load`` reads a file."""
    if not isinstance(text, str):
        raise TypeError(f"text must be str, not {type(text).__name__}")
    source = text_source(text, checked_kind(kind))
    return load_source(source, upgrade=upgrade, how="ombrix.loads(text, upgrade=True)")[0]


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
        source = text_source(path_or_text, kind)
    else:
        raise TypeError(f"path_or_text must be str or os.PathLike, not {type(path_or_text).__name__}")
    return load_source(source, upgrade=True, how="")
