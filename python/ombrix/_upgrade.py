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

import io
import os
from typing import NamedTuple, Union

from . import _upgrade_native
from ._ombrix import ort

# Document kinds by the names the command line uses, and their classes.
CLASSES = {
    "result": ort.OrtResult,
    "repository-configuration": ort.RepositoryConfiguration,
    "license-classifications": ort.LicenseClassifications,
}
KIND_ALIASES = {
    "ort-result": "result",
    "repository-config": "repository-configuration",
    "config": "repository-configuration",
    "classifications": "license-classifications",
}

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


# Which kind a document is: the detection of `ombrix check`.


def detect_kind(path: str | os.PathLike[str]) -> str:
    """The kind of the file at `path`, by its name, else by its root keys.
    A file that cannot be opened is said to be a result: the class's load
    then fails on it with the error it gives every unreadable file."""
    from . import cli

    by_name = cli.kind_by_name(os.fspath(path))
    if by_name:
        return by_name
    try:
        with open(path, "rb") as stream:
            return cli.kind_by_content(stream)
    except OSError:
        return "result"


# A result says so in its first lines; only other texts are scanned whole.
TEXT_PREFIX = 1 << 16


def detect_text_kind(text: str) -> str:
    """The kind of a document's text, by its root keys."""
    from . import cli

    def kind_of(part: str) -> str:
        return cli.kind_by_content(io.BytesIO(part.encode("utf-8", "surrogatepass")))

    if len(text) > TEXT_PREFIX and kind_of(text[:TEXT_PREFIX]) == "result":
        return "result"
    return kind_of(text)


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


def file_text(path: str | os.PathLike[str]) -> str | None:
    try:
        with open(path, "rb") as stream:
            return stream.read().decode("utf-8")
    except (OSError, UnicodeDecodeError):
        return None


def upgrade_file(path: str | os.PathLike[str], kind: str) -> tuple[Document, list[Conversion]]:
    path = os.fspath(path)
    try:
        return CLASSES[kind].from_yaml_file(path), []
    except ValueError as strict:
        text = file_text(path)
        if text is None:
            raise strict from None  # unreadable: strict reading said why
    return read_upgrading(kind, text)


def upgrade_text(text: str, kind: str) -> tuple[Document, list[Conversion]]:
    try:
        return CLASSES[kind].from_yaml_str(text), []
    except ValueError:
        pass
    return read_upgrading(kind, text)


# The package's API


def load(path: str | os.PathLike[str], *, kind: str | None = None, upgrade: bool = False) -> Document:
    """The document in the file at `path`, of the given kind or of the kind
    that `ombrix check` detects. With ``upgrade=True``, older ORT forms are
    read too (see ``ombrix.upgrade`` for the conversions made).

    A strict load that fails on a form upgrade mode reads raises the
    ValueError of strict reading with a note that says so."""
    path = os.fspath(path)
    kind = checked_kind(kind) or detect_kind(path)
    if upgrade:
        return upgrade_file(path, kind)[0]
    try:
        return CLASSES[kind].from_yaml_file(path)
    except ValueError as error:
        text = file_text(path)
        if text is not None and upgrade_would_read(kind, text):
            error.add_note(hint("ombrix.load(path, upgrade=True)"))
        raise


def loads(text: str, *, kind: str | None = None, upgrade: bool = False) -> Document:
    """The document of `text`, as ``load`` reads a file."""
    if not isinstance(text, str):
        raise TypeError(f"text must be str, not {type(text).__name__}")
    kind = checked_kind(kind) or detect_text_kind(text)
    if upgrade:
        return upgrade_text(text, kind)[0]
    try:
        return CLASSES[kind].from_yaml_str(text)
    except ValueError as error:
        if upgrade_would_read(kind, text):
            error.add_note(hint("ombrix.loads(text, upgrade=True)"))
        raise


def upgrade(path_or_text: str | os.PathLike[str], *, kind: str | None = None) -> tuple[Document, list[Conversion]]:
    """The document in upgrade mode and the list of its conversions (empty
    for a text that strict reading accepts).

    `path_or_text` is a file's path (an ``os.PathLike``, or a ``str`` of one
    line that names an existing file) or a document's text."""
    kind = checked_kind(kind)
    if isinstance(path_or_text, os.PathLike) or (
        isinstance(path_or_text, str) and "\n" not in path_or_text and os.path.isfile(path_or_text)
    ):
        return upgrade_file(path_or_text, kind or detect_kind(path_or_text))
    if not isinstance(path_or_text, str):
        raise TypeError(f"path_or_text must be str or os.PathLike, not {type(path_or_text).__name__}")
    return upgrade_text(path_or_text, kind or detect_text_kind(path_or_text))
