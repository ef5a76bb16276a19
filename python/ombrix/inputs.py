"""A document's input, read once for telling its kind and for loading it.

A regular file is opened once to tell its kind from its first bytes (more
only while they do not decide it) and is then loaded by its path, by the
native reader, which reads it whole without holding the interpreter.

Anything else (standard input, a pipe, a FIFO, a process substitution, a
character device) can be read only once: it is read whole, as it comes,
then its kind is told from that text and the text is loaded. Such an input
must be text: a NUL byte or bytes that are not UTF-8 end the read at once
(so /dev/zero and /dev/urandom end at their first block), and so does
growing past `STREAM_CAP` bytes. A stream that stays open and sends
nothing is waited for, as `cat` would.

A regular file whose name is not UTF-8 cannot be named to the native
reader, so it is read like a stream.
"""

from __future__ import annotations

import codecs
import os
import stat
from collections.abc import Iterator
from dataclasses import dataclass

from . import ort
from .kinds import FIRST_PIECE, KINDS, PIECE, kind_by_name, kind_of_text

# The most a stream may send: twice the largest results seen, far more
# than a document anyone pipes; a larger one can be given as a file.
STREAM_CAP = 2 * 1024**3


class NotText(Exception):
    """A stream that does not hold a text document; the message says why."""


@dataclass
class Source:
    path: str
    kind: str
    text: str | None = None  # a stream's whole text; None: load the file by its path

    def load(self):
        """The document, or the loader's ValueError."""
        document_class = getattr(ort, KINDS[self.kind])
        if self.text is None:
            return document_class.from_yaml_file(self.path)
        return document_class.from_yaml_str(self.text)


def open_source(path: str, kind: str | None = None) -> Source:
    """The input at `path`, read as far as needed to know its kind (the
    given one, else the one its name or its text says). Raises OSError
    when it cannot be read, NotText for a stream that is not text."""
    with open(path, "rb", buffering=0) as stream:
        if stat.S_ISREG(os.fstat(stream.fileno()).st_mode) and is_utf8(path):
            kind = kind or kind_by_name(path) or kind_of_text(file_pieces(stream))
            return Source(path, kind)
        text = read_stream(stream)
    kind = kind or kind_by_name(path) or kind_of_text(text_pieces(text))
    return Source(path, kind, text)


def is_utf8(path: str) -> bool:
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def file_pieces(stream) -> Iterator[bytes]:
    """A file's bytes for telling its kind: a first piece, then larger
    ones, read only as they are asked for."""
    size = FIRST_PIECE
    while data := stream.read(size):
        yield data
        size = PIECE


def text_pieces(text: str) -> Iterator[bytes]:
    """A stream's text for telling its kind, encoded back piece by piece."""
    yield text[:FIRST_PIECE].encode("utf-8", "surrogatepass")
    for start in range(FIRST_PIECE, len(text), PIECE):
        yield text[start : start + PIECE].encode("utf-8", "surrogatepass")


def read_stream(stream) -> str:
    """The whole text of a stream, checked as it comes."""
    decoder = codecs.getincrementaldecoder("utf-8")("strict")
    parts: list[str] = []
    size = 0
    while data := stream.read(PIECE):
        nul = data.find(b"\0")
        try:
            parts.append(decoder.decode(data[:nul] if nul >= 0 else data))
        except UnicodeDecodeError as error:
            raise NotText(f"not a text document: not UTF-8 at byte {size + max(error.start, 0)}") from None
        if nul >= 0:
            raise NotText(f"not a text document: a NUL byte at byte {size + nul}")
        size += len(data)
        if size > STREAM_CAP:
            raise NotText(f"more than {size_text(STREAM_CAP)}: give a document that large as a regular file")
    try:
        parts.append(decoder.decode(b"", final=True))
    except UnicodeDecodeError:
        raise NotText(f"not a text document: not UTF-8 at byte {size - 1}") from None
    return "".join(parts)


def size_text(size: int) -> str:
    for unit, name in ((1024**3, "GiB"), (1024**2, "MiB"), (1024, "KiB")):
        if size >= unit and size % unit == 0:
            return f"{size // unit} {name}"
    return f"{size} bytes"
