"""The one way in: a document's input, read once to tell its kind and to
load it, for the command line and for the package's loaders alike.

    open_source(source, kind=None)  a path (a str or any os.PathLike), "-"
                                    for standard input, or a file object
                                    (binary or text)
    open_data(data, kind=None)      the document itself: a str, or bytes or
                                    any other bytes-like object
    load_source(...), load_data(...)  the same, loaded: the document

Each returns (or loads) a `Source`: the document's kind and either the path
of a regular file, which the native reader reads itself without holding the
interpreter, or the whole text.

A regular file is opened once here, so that a file that cannot be opened
raises the matching OSError (FileNotFoundError, PermissionError,
IsADirectoryError) with its name; its first bytes say whether it is
compressed, and tell its kind (more are read only while they do not decide
it). An uncompressed one is then loaded by its path.

Anything else can be read only once: a stream (standard input, a pipe, a
FIFO, a process substitution, a character device, a file object) is read
whole, as it comes, and its kind is told from that text. Such an input must
be text: a NUL byte or bytes that are not UTF-8 end the read at once (so
/dev/zero and /dev/urandom end at their first block), and so does growing
past `STREAM_CAP` bytes. A stream that stays open and sends nothing is
waited for, as `cat` would.

Compressed input (gzip, xz, bzip2, and zstd where the interpreter has
`compression.zstd`) is told by its first bytes, never by its name, from a
file, a stream or data alike. It is decompressed as it is read, as a stream
is, with the same checks and the same cap on the decompressed text.

The kind is the one given (an alias too, see `kinds.KIND_ALIASES`), else
the one the name says (a compressed file's name without its last suffix
such as ".gz"), else the one the root keys of the text say
(`kinds.kind_of_text`).

A regular file whose name is not UTF-8 cannot be named to the native
reader, so it is read like a stream.
"""

from __future__ import annotations

import codecs
import io
import os
import re
import stat
import sys
import zlib
from collections.abc import Iterator
from dataclasses import dataclass

from . import ort
from .kinds import FIRST_PIECE, KINDS, PIECE, checked_kind, kind_by_name, kind_of_text

# The most a stream may send, or compressed input hold once decompressed:
# twice the largest results seen, far more than a document anyone pipes; a
# larger one can be given as an uncompressed file.
STREAM_CAP = 2 * 1024**3


class NotText(ValueError):
    """An input that does not hold a text document; the message says why.
    A ValueError, as every loading failure is, with the same attributes:
    `path` "" and `line`, `column` None (the input has no document)."""

    path = ""
    line = None
    column = None


@dataclass
class Source:
    """An input ready to load: `name` as it was given (for messages), its
    `kind` (a key of `kinds.KINDS`), and either `path`, a regular file that
    the native reader loads by its path, or `text`, the whole text."""

    name: str
    kind: str
    path: str | None = None
    text: str | None = None

    def load(self):
        """The document, or the loader's ValueError. A file that could be
        opened to tell its kind but no longer when it is loaded (it went
        away in between) raises the OSError of its errno, as open would."""
        document_class = getattr(ort, KINDS[self.kind])
        if self.path is None:
            return document_class.from_yaml_str(self.text)
        try:
            return document_class.from_yaml_file(self.path)
        except ValueError as error:
            number = getattr(error, "errno", None)
            if number is None:
                raise
        raise OSError(number, os.strerror(number), self.path)

    def read_text(self) -> str:
        """The whole text: the one that was read, or the file's, read now
        (as a stream is, with its checks). For loaders that need the text
        itself, where the document class would read the file by its path."""
        if self.text is not None:
            return self.text
        assert self.path is not None
        with open(self.path, "rb", buffering=0) as stream:
            return read_stream(stream)


def open_source(source, kind: str | None = None) -> Source:
    """The input `source`, read as far as needed to know its kind: a path
    (a `str` or an `os.PathLike`), "-" for standard input (a file named
    "-" is "./-"), or a file object opened in binary or text mode, read
    from where it stands and left open.

    `kind` is "result", "repository-configuration" or
    "license-classifications" (or an alias); None tells it from the name
    and the text. Raises OSError when the input cannot be opened or read
    (with the path as `filename`), NotText (a ValueError) for an input that
    is not a text document, ValueError for an unknown kind, TypeError for
    a source of another type (give data to `open_data`)."""
    kind = checked_kind(kind)
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        if path == "-":
            return from_file_object(standard_input(), "-", kind)
        return from_path(path, kind)
    if isinstance(source, (bytes, bytearray, memoryview)):
        raise TypeError("source must be a path, '-' or a file object; give a document's bytes to open_data")
    if callable(getattr(source, "read", None)):
        name = getattr(source, "name", None)
        return from_file_object(source, name if isinstance(name, str) else "", kind)
    raise TypeError(f"source must be a path, '-' or a file object, not {type(source).__name__}")


def open_data(data, kind: str | None = None) -> Source:
    """The document whose text is `data`: a `str`, or `bytes`, `bytearray`,
    `memoryview` or any other bytes-like object holding its UTF-8 text or
    that text compressed. `kind` as for `open_source`; None tells it from
    the text. Raises NotText (a ValueError) for bytes that are not a text
    document, TypeError for data of another type."""
    kind = checked_kind(kind)
    if isinstance(data, str):
        return Source("", kind or kind_of_text(text_pieces(data)), text=data)
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"data must be str or bytes-like, not {type(data).__name__}") from None
    if not view.c_contiguous or view.format != "B":
        view = memoryview(view.tobytes())
    compression = compression_of(view[:MAGIC_SIZE].tobytes())
    if compression is not None:
        text = read_compressed(io.BytesIO(view), compression)
    else:
        try:
            text = str(view, "utf-8")
        except UnicodeDecodeError as error:
            raise NotText(f"not a text document: not UTF-8 at byte {error.start}") from None
    return Source("", kind or kind_of_text(text_pieces(text)), text=text)


def load_source(source, kind: str | None = None):
    """The document of `source` (see `open_source`), or its ValueError."""
    return open_source(source, kind).load()


def load_data(data, kind: str | None = None):
    """The document whose text is `data` (see `open_data`), or its ValueError."""
    return open_data(data, kind).load()


# Paths, streams and file objects


def from_path(path: str, kind: str | None) -> Source:
    with open(path, "rb", buffering=0) as stream:
        regular = stat.S_ISREG(os.fstat(stream.fileno()).st_mode)
        head = read_head(stream)
        compression = compression_of(head)
        if regular and compression is None and is_utf8(path):
            kind = kind or kind_by_name(path) or kind_of_text(file_pieces(stream, head))
            return Source(path, kind, path=path)
        return from_bytes(Prefixed(head, stream), path, kind, compression)


def from_file_object(file, name: str, kind: str | None) -> Source:
    first = file.read(FIRST_PIECE)
    if isinstance(first, str):
        text = read_text_stream(first, file)
        return Source(name, kind or kind_by_name(name) or kind_of_text(text_pieces(text)), text=text)
    if not isinstance(first, (bytes, bytearray)):
        raise TypeError(f"the file object's read() gave {type(first).__name__}, not bytes or str")
    head = read_head(file, bytes(first))
    return from_bytes(Prefixed(head, file), name, kind, compression_of(head))


def from_bytes(stream, name: str, kind: str | None, compression: str | None) -> Source:
    """A stream of bytes read whole, decompressed as it comes when it is
    compressed; its kind by the name (without the compression's suffix),
    else by the text."""
    if compression is None:
        text, plain_name = read_stream(stream), name
    else:
        text = read_compressed(stream, compression)
        plain_name = os.path.splitext(name)[0] if name.endswith(COMPRESSED_SUFFIXES) else name
    return Source(name, kind or kind_by_name(plain_name) or kind_of_text(text_pieces(text)), text=text)


def standard_input():
    """Standard input as bytes where it has them (a test may put text there)."""
    stdin = sys.stdin
    if stdin is None:
        raise OSError(9, "standard input is closed", "-")
    return getattr(stdin, "buffer", stdin)


def is_utf8(path: str) -> bool:
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def read_head(stream, head: bytes | None = None) -> bytes:
    """The first bytes of a stream: a first piece, and as many more reads
    as a stream that gives little at a time needs to show whether it is
    compressed."""
    if head is None:
        head = stream.read(FIRST_PIECE)
    while 0 < len(head) < MAGIC_SIZE and (more := stream.read(FIRST_PIECE)):
        head += more
    return head


class Prefixed:
    """A stream whose first bytes were read already: those, then the rest."""

    def __init__(self, head: bytes, stream):
        self.head, self.stream = head, stream

    def read(self, size: int = -1) -> bytes:
        if not self.head:
            return self.stream.read(size)
        if size < 0:
            data, self.head = self.head + self.stream.read(), b""
            return data
        data, self.head = self.head[:size], self.head[size:]
        return data


def file_pieces(stream, head: bytes | None = None) -> Iterator[bytes]:
    """A file's bytes for telling its kind: a first piece (read now, or
    `head` when it was), then larger ones, read only as they are asked for."""
    data = stream.read(FIRST_PIECE) if head is None else head
    while data:
        yield data
        data = stream.read(PIECE)


def text_pieces(text: str) -> Iterator[bytes]:
    """A stream's text for telling its kind, encoded back piece by piece."""
    yield text[:FIRST_PIECE].encode("utf-8", "surrogatepass")
    for start in range(FIRST_PIECE, len(text), PIECE):
        yield text[start : start + PIECE].encode("utf-8", "surrogatepass")


TOO_LARGE = ": give a document that large as a regular file"
TOO_LARGE_DECOMPRESSED = " once decompressed: give a document that large as an uncompressed regular file"


def read_stream(stream, too_large: str = TOO_LARGE) -> str:
    """The whole text of a stream, checked as it comes; `too_large` says
    what to do when it passes the cap."""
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
            raise NotText(f"more than {size_text(STREAM_CAP)}{too_large}")
    try:
        parts.append(decoder.decode(b"", final=True))
    except UnicodeDecodeError:
        raise NotText(f"not a text document: not UTF-8 at byte {size - 1}") from None
    return "".join(parts)


def read_text_stream(first: str, stream) -> str:
    """The whole text of a stream that gives text (a file object opened in
    text mode), with the checks of `read_stream`, counted in characters."""
    parts: list[str] = []
    size, data = 0, first
    while data:
        nul = data.find("\0")
        if nul >= 0:
            raise NotText(f"not a text document: a NUL character at character {size + nul}")
        parts.append(data)
        size += len(data)
        if size > STREAM_CAP:
            raise NotText(f"more than {size_text(STREAM_CAP)} characters{TOO_LARGE}")
        data = stream.read(PIECE)
    return "".join(parts)


def size_text(size: int) -> str:
    for unit, name in ((1024**3, "GiB"), (1024**2, "MiB"), (1024, "KiB")):
        if size >= unit and size % unit == 0:
            return f"{size // unit} {name}"
    return f"{size} bytes"


# Compressed input

# The first bytes of each format. No YAML or JSON text starts with one: a
# gzip, xz or zstd stream begins with a control character or a byte that
# UTF-8 never starts a character with, and bzip2's "BZh" is followed by the
# block size and the magic number of a block or of the stream's end.
MAGICS = [
    ("gzip", re.compile(rb"\x1f\x8b")),
    ("xz", re.compile(rb"\xfd7zXZ\x00")),
    ("bzip2", re.compile(rb"BZh[1-9](?:\x31\x41\x59\x26\x53\x59|\x17\x72\x45\x38\x50\x90)")),
    # A frame, or a skippable frame (which zstd's reader skips).
    ("zstd", re.compile(rb"\x28\xb5\x2f\xfd|[\x50-\x5f]\x2a\x4d\x18")),
]
MAGIC_SIZE = 10
COMPRESSED_SUFFIXES = (".gz", ".xz", ".bz2", ".zst")


def compression_of(head: bytes) -> str | None:
    """The compression that the first bytes of an input show, if any."""
    return next((name for name, magic in MAGICS if magic.match(head)), None)


def decompressor(compression: str):
    """A function that opens a stream of the compression for reading its
    decompressed bytes, and the errors its corrupt data raises. NotText
    where this interpreter has no module for it."""
    try:
        if compression == "gzip":
            import gzip

            return (lambda stream: gzip.GzipFile(fileobj=stream, mode="rb")), (OSError, EOFError, zlib.error)
        if compression == "xz":
            import lzma

            return lzma.LZMAFile, (lzma.LZMAError, EOFError)
        if compression == "bzip2":
            import bz2

            return bz2.BZ2File, (OSError, EOFError)
        from compression import zstd  # Python 3.14

        return zstd.ZstdFile, (zstd.ZstdError, EOFError)
    except ImportError:
        module = {"xz": "lzma", "bzip2": "bz2", "zstd": "compression.zstd"}.get(compression, compression)
        raise NotText(f"{compression}-compressed, and this Python has no {module} module to read it") from None


class ReadFailed(Exception):
    """An OSError of the compressed stream itself, told apart from the
    decompressor's errors (bz2's corrupt data is an OSError too)."""

    def __init__(self, error: OSError):
        self.error = error


class Tagged:
    """A stream whose read errors come as ReadFailed."""

    def __init__(self, stream):
        self.stream = stream

    def read(self, size: int = -1) -> bytes:
        try:
            return self.stream.read(size)
        except OSError as error:
            raise ReadFailed(error) from None


def read_compressed(stream, compression: str) -> str:
    """The decompressed text of a compressed stream, checked as a stream's
    text is, decompressed piece by piece (so that the cap holds however
    much the data expands)."""
    opener, corrupt = decompressor(compression)
    try:
        with opener(Tagged(stream)) as decompressed:
            return read_stream(decompressed, TOO_LARGE_DECOMPRESSED)
    except ReadFailed as failed:
        raise failed.error from None
    except corrupt as error:
        raise NotText(f"not valid {compression} data: {error or type(error).__name__}") from None
