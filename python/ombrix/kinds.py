"""Which kind of ORT document a file holds: by its name, or by the keys at
the root of its text.

    checked_kind(name)      the kind a name or an alias stands for
    kind_by_name(path)      repository configuration for *.ort.yml, license
                            classifications for *license-classifications*.yml
    kind_of_text(chunks)    the kind the root keys of a text say, the text
                            given in pieces (read as they are needed)

A result is the only kind with `repository` at its root; license
classifications have `categories` or `categorizations` there; any other
text is read as a repository configuration.

The root keys are found without parsing the document. Block YAML is read
line by line; the lines at the root mapping's indentation are its keys,
except where a multi-line construct that began earlier goes on (a quoted
scalar, a flow collection, a block scalar). A root flow mapping (JSON too)
is read token by token; past the first piece, a text that has looked like
JSON so far is scanned as JSON by a cheaper method (see `JsonScan`).
"""

from __future__ import annotations

import json
import os
import re
from collections.abc import Iterable, Iterator

# Document kinds by their name on the command line, and their classes in
# `ombrix.ort`.
KINDS = {
    "result": "OrtResult",
    "repository-configuration": "RepositoryConfiguration",
    "license-classifications": "LicenseClassifications",
}
KIND_ALIASES = {
    "ort-result": "result",
    "repository-config": "repository-configuration",
    "config": "repository-configuration",
    "classifications": "license-classifications",
}

RESULT_KEY = "repository"
CLASSIFICATION_KEYS = frozenset({"categories", "categorizations"})
DECIDING_KEYS = frozenset({RESULT_KEY, *CLASSIFICATION_KEYS})
BOM = b"\xef\xbb\xbf"

# The longest key text kept while looking for a deciding key.
KEY_CAP = 256


def checked_kind(kind: str | None) -> str | None:
    """The kind a name stands for (an alias too); None stays None. An
    unknown name is a ValueError."""
    if kind is None:
        return None
    name = KIND_ALIASES.get(kind, kind)
    if name not in KINDS:
        raise ValueError(f"unknown document kind {kind!r}, expected one of {', '.join(KINDS)}")
    return name


def kind_by_name(path: str) -> str | None:
    name = os.path.basename(path)
    if name == ".ort.yml" or name.endswith(".ort.yml"):
        return "repository-configuration"
    if "license-classifications" in name and name.endswith((".yml", ".yaml")):
        return "license-classifications"
    return None


def kind_of_text(chunks: Iterable[bytes]) -> str:
    """The kind of the document whose text the pieces make, in order. Pieces
    are taken only until the kind is certain: up to the first `repository`
    at the root, or the end of the first document."""
    found: set[str] = set()
    for key in deciding_keys(chunks):
        if key == RESULT_KEY:
            return "result"
        found.add(key)
    if found & CLASSIFICATION_KEYS:
        return "license-classifications"
    return "repository-configuration"


def deciding_keys(chunks: Iterable[bytes]) -> Iterator[str]:
    """The deciding keys at the root of the first document, as found."""
    pieces = iter(chunks)
    first = next(pieces, b"")
    start = flow_root_start(first)
    if start is None:
        yield from BlockScan().keys(_chain(first, pieces))
    else:
        yield from flow_root_keys(first[start:], pieces)


# Scalars of one line

# The rest of a quoted scalar after its opening quote, up to and with its
# closing quote. Possessive, so that an unclosed scalar does not match by
# taking an escaped quote for the closing one.
DOUBLE_REST = re.compile(rb'(?:[^"\\]++|\\.)*+"', re.S)
SINGLE_REST = re.compile(rb"(?:[^']++|'')*+'")
# As far as a double-quoted scalar goes without closing; what is left is a
# lone backslash whose escaped character comes later.
DOUBLE_OPEN = re.compile(rb'(?:[^"\\]++|\\.)*+', re.S)
REST = {b'"': DOUBLE_REST, b"'": SINGLE_REST}

# Block context: a plain scalar goes up to ": ", a final ":" or " #".
PLAIN = re.compile(rb"(?:[^\s:#]|:(?=\S)|#|[ \t]+(?=[^\s#]))*")
# Anchors and tags before a node.
PROPERTIES = re.compile(rb"[ \t]*(?:[&!]\S*[ \t]+)*[ \t]*")
BLOCK_SCALAR = re.compile(rb"[|>](?:([1-9])[+-]?|[+-]([1-9])?)?[ \t]*(?:#.*)?\r?$")
# A line whose construct may go on past its end: a quote, a flow
# collection or a block scalar's indicator.
MAY_OPEN = re.compile(rb"[\"'\[{|>]")
SPACES = re.compile(rb"[ \t]*")
DOCUMENT_START = re.compile(rb"---(?=[ \t\r]|$)")
DOCUMENT_END = re.compile(rb"\.\.\.(?=[ \t\r]|$)")


def unquote(token: bytes) -> str:
    """The text of a quoted or plain key; none for a key too long to be
    a deciding one."""
    if len(token) > KEY_CAP:
        return ""
    if token.startswith(b'"'):
        try:
            return json.loads(token)
        except ValueError:
            token = token[1:-1]
    elif token.startswith(b"'"):
        token = token[1:-1].replace(b"''", b"'")
    return token.decode("utf-8", "replace")


def is_value_indicator(line: bytes, at: int) -> bool:
    """A ":" at `at` that ends a key: followed by a blank or the end."""
    return at < len(line) and line[at : at + 1] == b":" and (at + 1 == len(line) or line[at + 1] in b" \t\r")


def is_blank_or_comment(line: bytes) -> bool:
    stripped = line.strip(b" \t\r")
    return not stripped or stripped.startswith(b"#")


def indentation(line: bytes) -> int:
    return len(line) - len(line.lstrip(b" "))


def _chain(first: bytes, rest: Iterator[bytes]) -> Iterator[bytes]:
    yield first
    yield from rest


# Block YAML


def skippable_lines(indent: int) -> re.Pattern[bytes]:
    """Lines that hold no root key and leave nothing open, for a root
    mapping at `indent`: blank lines, comments, and lines deeper than the
    root of (after sequence entries) an optional plain or double-quoted
    key and an optional value that is a double-quoted scalar closed on
    the line or a plain scalar (in which no quote opens anything, and
    which holds no ": " of a key)."""
    quoted = rb'"[^"\\\n]*+(?:\\.[^"\\\n]*+)*+"'
    key = rb'(?:[^\s"\'#\[\]{}|>&!*?:%%@`,-][^\n:#]*+|%s)[ \t]*+:(?:[ \t]++|(?=\r?\n))' % quoted
    plain = rb'[^\s"\'#\[\]{}|>&!*?%%@`,-](?:[^\n:]++|:(?![ \t\r\n]))*+'
    value = rb"(?:%s[ \t]*+|%s)?" % (quoted, plain)
    deeper = rb" {%d,}+(?:-[ \t]++)*+(?:%s)?%s\r?\n" % (indent + 1, key, value)
    return re.compile(rb"(?:[ \t]*+(?:#[^\n]*+)?\r?\n|%s)*+" % deeper)


class BlockScalar:
    """An open block scalar: its lines are those indented deeper than its
    parent, or blank."""

    def __init__(self, parent: int, explicit: int | None):
        self.parent = parent
        self.content = parent + explicit if explicit else None

    def takes(self, line: bytes) -> bool:
        if not line.strip(b" \t\r"):
            return True
        indent = indentation(line)
        if self.content is None and indent > self.parent:
            self.content = indent
        return self.content is not None and indent >= self.content


class Quoted:
    """An open quoted scalar of block context, spanning lines."""

    def __init__(self, quote: bytes):
        self.rest = REST[quote]

    def takes(self, line: bytes) -> bool:
        """Whether the scalar goes on past this line."""
        return self.rest.match(line) is None


class BlockScan:
    """The deciding keys of a block mapping at the root, line by line.

    Most lines of a large document are deeper than the root and open
    nothing that goes on past them; runs of those are skipped by one match
    of `skippable` (see `skippable_lines`), so that Python code runs only
    for the other lines."""

    def __init__(self) -> None:
        self.indent: int | None = None  # of the root mapping's keys
        self.open: BlockScalar | Quoted | FlowScan | None = None
        self.started = False  # a "---" or content seen
        self.stopped = False  # the keys are all known
        self.first = True
        self.skippable: re.Pattern[bytes] | None = None
        self.flow: FlowScan | None = None  # a flow mapping at the root

    def keys(self, pieces: Iterable[bytes]) -> Iterator[str]:
        """The keys of the text, given in pieces: each run of whole lines
        is scanned once it is complete."""
        partial: list[bytes] = []
        for piece in pieces:
            end = piece.rfind(b"\n")
            if end < 0:
                partial.append(piece)
                continue
            partial.append(piece[: end + 1])
            yield from self.scan(b"".join(partial))
            if self.stopped:
                return
            partial = [piece[end + 1 :]]
        last = b"".join(partial)
        if last:
            yield from self.scan(last + b"\n")

    def scan(self, text: bytes) -> Iterator[str]:
        """The keys of whole lines, each ending with a line feed."""
        pos = 0
        while pos < len(text) and not self.stopped:
            if self.open is None and self.skippable is not None:
                pos = self.skippable.match(text, pos).end()
                if pos == len(text):
                    return
            end = text.index(b"\n", pos)
            yield from self.line(text[pos:end])
            pos = end + 1

    def line(self, line: bytes) -> Iterator[str]:
        if self.first:
            line, self.first = line.removeprefix(BOM), False
        if self.flow is not None:
            yield from self.flow.feed(line + b"\n")
            self.stopped = self.flow.done
            return
        if self.open is not None and self.continues(line):
            return
        if self.indent is None:
            yield from self.first_line(line)
            if self.indent is None:
                return
        elif DOCUMENT_START.match(line) or DOCUMENT_END.match(line):
            self.stopped = True
            return
        indent = indentation(line)
        if indent == self.indent:
            yield from self.scan_line(line, indent, at_root=True)
        elif MAY_OPEN.search(line):
            # Deeper lines are scanned only for what they may open.
            for _ in self.scan_line(line, indent, at_root=False):
                pass

    def first_line(self, line: bytes) -> Iterator[str]:
        """Before the root's first key: comments, directives, "---"; then
        the line that shows what the root is."""
        if is_blank_or_comment(line) or line.startswith(b"%") and not self.started:
            return
        start = DOCUMENT_START.match(line)
        if start:
            if self.started:
                self.stopped = True
                return
            self.started = True
            line = b" " * start.end() + line[start.end() :]
            rest = PROPERTIES.match(line).end()
            if rest == len(line.rstrip(b"\r")) or line[rest : rest + 1] == b"#":
                return
        self.started = True
        indent = indentation(line)
        body = line[indent:]
        if body.startswith(b"{"):
            # A flow mapping at the root that the first piece did not show
            # (past a long comment): read on token by token.
            self.flow = FlowScan(keys=True)
            yield from self.flow.feed(body + b"\n")
            self.stopped = self.flow.done
            return
        if body.startswith((b"[", b"-")) and (len(body) == 1 or body[1] in b" \t\r[{"):
            self.stopped = True  # a sequence: no keys
            return
        self.indent = indent
        self.skippable = skippable_lines(indent)

    def continues(self, line: bytes) -> bool:
        """Whether the open construct takes this line (and is still open or
        closed on it); a line it does not take is read as usual."""
        construct = self.open
        if isinstance(construct, BlockScalar):
            if construct.takes(line):
                return True
            self.open = None
            return False
        if isinstance(construct, Quoted):
            if not construct.takes(line):
                self.open = None
            return True
        assert construct is not None
        for _ in construct.feed(line + b"\n"):
            pass
        if construct.done:
            self.open = None
        return True

    def scan_line(self, line: bytes, start: int, at_root: bool) -> Iterator[str]:
        """The root key the line starts with, if `at_root`; notes what the
        line leaves open."""
        pos, entry, explicit_key = start, start, False
        end = len(line.rstrip(b"\r"))
        while True:
            pos = PROPERTIES.match(line, pos).end()
            if pos >= end or line[pos : pos + 1] == b"#":
                return
            char = line[pos : pos + 1]
            if char in b"-?:" and (pos + 1 == end or line[pos + 1] in b" \t"):
                # A sequence entry's content is not a root key, nor is an
                # explicit value; an explicit key is.
                at_root = at_root and char == b"?"
                explicit_key = char == b"?"
                entry = pos
                pos += 1
                continue
            if char in b"\"'":
                closed = REST[char].match(line, pos + 1)
                if closed is None:
                    self.open = Quoted(char)
                    return
                after = SPACES.match(line, closed.end()).end()
                if is_value_indicator(line, after) or explicit_key:
                    if at_root:
                        yield from deciding(unquote(line[pos : closed.end()]))
                    at_root, explicit_key, entry, pos = False, False, pos, after + 1
                    continue
                return
            if char in b"[{":
                flow = FlowScan(keys=False)
                for _ in flow.feed(line[pos:] + b"\n"):
                    pass
                if not flow.done:
                    self.open = flow
                return
            block = BLOCK_SCALAR.match(line, pos)
            if block:
                explicit = block.group(1) or block.group(2)
                self.open = BlockScalar(entry, int(explicit) if explicit else None)
                return
            plain_end = PLAIN.match(line, pos).end()
            if is_value_indicator(line, plain_end) or explicit_key:
                if at_root:
                    yield from deciding(unquote(line[pos:plain_end].rstrip(b" \t")))
                at_root, explicit_key, entry, pos = False, False, pos, plain_end + 1
                continue
            return


def deciding(key: str) -> Iterator[str]:
    if key in DECIDING_KEYS:
        yield key


# Flow mappings and JSON

FLOW_TOKEN = re.compile(
    rb"""(?P<space>[ \t\r\n]+)|(?P<indicator>[{}\[\],:])|(?P<quote>["'])|(?P<comment>\#[^\n]*(?:\n|$))"""
    rb"""|(?P<plain>[^ \t\r\n{}\[\],:"'\#][^ \t\r\n{}\[\],:]*)"""
)
# What continues a plain scalar: a quote or "#" after a blank inside it.
PLAIN_GOES_ON = re.compile(rb"[^ \t\r\n{}\[\],:]+")
JSON_SCALAR = re.compile(rb"true|false|null|-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?")


def flow_root_start(text: bytes) -> int | None:
    """Where the root flow mapping starts, when the first thing of the
    document (past comments, directives, "---" and properties) is a "{"."""
    offset = len(BOM) if text.startswith(BOM) else 0
    started = False
    while offset < len(text):
        end = text.find(b"\n", offset)
        line_end = len(text) if end < 0 else end
        line = text[offset:line_end]
        if is_blank_or_comment(line) or (line.startswith(b"%") and not started):
            offset = line_end + 1
            continue
        column = 0
        start = DOCUMENT_START.match(line)
        if start:
            if started:
                return None
            started = True
            column = start.end()
        column = PROPERTIES.match(line, column).end()
        if column >= len(line.rstrip(b"\r")) or line[column : column + 1] == b"#":
            offset = line_end + 1
            continue
        return offset + column if line[column : column + 1] == b"{" else None
    return None


class FlowScan:
    """Flow collections token by token, fed in pieces: how deep the scan is,
    whether the outermost collection has closed, and (with `keys`) the
    deciding keys of the outermost mapping. `json_like` stays true while
    every token seen could be JSON."""

    def __init__(self, keys: bool):
        self.keys = keys
        self.depth = 0
        self.done = False
        self.key_next = False
        self.candidate: str | None = None
        self.json_like = True
        self.quote: bytes | None = None  # inside a quoted scalar
        self.quoted: list[bytes] = []  # of a quoted key candidate, capped
        self.escape = False  # a backslash ended the last piece
        self.single_close = False  # a "'" ended the last piece
        self.tail = b""  # an unfinished plain token
        self.plain = False  # inside a plain scalar, which blanks do not end

    def feed(self, piece: bytes) -> Iterator[str]:
        text, pos = self.tail + piece, 0
        self.tail = b""
        if self.quote is not None:
            pos = self.close_quote(text, 0)
            if pos is None:
                return
        while pos < len(text) and not self.done:
            match = FLOW_TOKEN.match(text, pos)
            if match is None:  # a character no token starts with: skip it
                pos += 1
                continue
            kind, token = match.lastgroup, match.group()
            if kind == "quote" and self.plain:
                match = PLAIN_GOES_ON.match(text, pos)
                kind, token = "plain", match.group()
            if kind == "space":
                pos = match.end()
                continue
            if kind == "plain" and match.end() == len(text) and len(token) <= KEY_CAP:
                self.tail = token  # it may go on in the next piece
                return
            pos = match.end()
            if kind == "quote":
                self.quote, self.plain = token, False
                self.quoted = [token] if self.wants_key() else []
                self.json_like &= token == b'"'
                next_pos = self.close_quote(text, pos)
                if next_pos is None:
                    return
                pos = next_pos
            elif kind == "comment":
                self.json_like = False
            elif kind == "plain":
                self.json_like &= not self.plain and JSON_SCALAR.fullmatch(token) is not None
                self.scalar(token, plain=True)
            else:
                yield from self.indicator(token)

    def wants_key(self) -> bool:
        return self.keys and self.depth == 1 and self.key_next

    def close_quote(self, text: bytes, pos: int) -> int | None:
        """Reads on in the open quoted scalar; where it closed, or None when
        it goes on past this piece."""
        assert self.quote is not None
        if self.escape:
            pos, self.escape = pos + 1, False
        if self.single_close:
            self.single_close = False
            if text.startswith(b"'", pos):
                pos += 1  # the "''" of a quote in the text
            else:
                return self.quote_closed(pos)
        closed = REST[self.quote].match(text, pos)
        if closed is None or (self.quote == b"'" and closed.end() == len(text)):
            if self.quote == b'"':
                self.escape = DOUBLE_OPEN.match(text, pos).end() < len(text)
            elif closed is not None:
                self.single_close = True
            self.keep_quoted(text[pos:])
            return None
        self.keep_quoted(text[pos : closed.end()])
        return self.quote_closed(closed.end())

    def keep_quoted(self, part: bytes) -> None:
        if self.quoted and sum(map(len, self.quoted)) <= KEY_CAP:
            self.quoted.append(part[: KEY_CAP + 1])

    def quote_closed(self, pos: int) -> int:
        token = b"".join(self.quoted)
        self.quote, self.quoted = None, []
        self.scalar(token, plain=False)
        return pos

    def scalar(self, token: bytes, plain: bool) -> None:
        if self.keys and self.depth == 1 and self.key_next:
            self.candidate = unquote(token)
        elif plain and self.plain and self.candidate is not None:
            self.candidate += " " + unquote(token)  # a plain key of several words
        else:
            self.candidate = None
        self.key_next = False
        self.plain = plain

    def indicator(self, token: bytes) -> Iterator[str]:
        self.plain = False
        if token in b"{[":
            self.depth += 1
            self.key_next, self.candidate = self.depth == 1 and token == b"{", None
        elif token in b"}]":
            self.depth -= 1
            self.done = self.depth <= 0
        elif self.depth != 1:
            return
        elif token == b",":
            self.key_next, self.candidate = True, None
        else:  # ":"
            if self.keys and self.candidate is not None:
                yield from deciding(self.candidate)
            self.key_next, self.candidate = False, None


# The first piece of a flow root is read token by token; what comes after
# it, in pieces of this size.
FIRST_PIECE = 64 * 1024
PIECE = 1024 * 1024


def flow_root_keys(first: bytes, rest: Iterator[bytes]) -> Iterator[str]:
    flow = FlowScan(keys=True)
    yield from flow.feed(first)
    scanned = len(first)
    for piece in rest:
        if flow.done:
            return
        if flow.json_like and scanned >= FIRST_PIECE:
            yield from JsonScan(flow).keys(piece, rest)
            return
        yield from flow.feed(piece)
        scanned += len(piece)
    if not flow.done and flow.tail:
        yield from flow.feed(b" ")


ESCAPED = re.compile(rb"\\.", re.S)
BACKSLASH = ord("\\")
NOT_MARKS = bytes(byte for byte in range(256) if byte not in b'"{}[]')
KEY_END = re.compile(rb"[ \t\r\n]*:")
NEEDLES = tuple(f'"{key}"'.encode() for key in sorted(DECIDING_KEYS))
KEY_CHARACTERS = frozenset(b'abcdefghijklmnopqrstuvwxyz" \t\r\n:')


class JsonScan:
    """The deciding keys of a JSON text's root object, from where a
    `FlowScan` got to. JSON has no comments, no single quotes and no plain
    scalars with quotes in them, so every quote left once the escapes are
    replaced opens or closes a string, and the depth at a place is the
    count of brackets outside strings before it: no token is looked at.
    Only a deciding key's text is searched for, and each hit is checked:
    outside a string, at depth 1, followed by a ":"."""

    def __init__(self, flow: FlowScan):
        self.depth = flow.depth
        self.inside = flow.quote == b'"'
        # What the token scan had not finished with: a plain token, or the
        # backslash that ended its last piece inside a string.
        self.carry = flow.tail + (b"\\" if flow.escape else b"")

    def keys(self, piece: bytes, rest: Iterator[bytes]) -> Iterator[str]:
        for text in _chain(piece, rest):
            text, self.carry = self.carry + text, b""
            # A key cut at the end of the piece is seen whole with the next
            # one: what could be its start is kept back, with the
            # backslashes in front of it.
            cut = self.cut(text)
            text, self.carry = text[:cut], text[cut:]
            yield from self.scan(text)
            if self.depth <= 0:
                return
        yield from self.scan(self.carry)

    @staticmethod
    def cut(text: bytes) -> int:
        """Where a piece can be cut without cutting a key and its ":": after
        the last character that none holds, and before the backslashes in
        front of it."""
        cut = len(text)
        while cut > 0 and text[cut - 1] in KEY_CHARACTERS:
            cut -= 1
        while cut > 0 and text[cut - 1] == BACKSLASH:
            cut -= 1
        return cut

    def scan(self, text: bytes) -> Iterator[str]:
        # An escape becomes a character of no key: a key cannot be made of
        # the text around it.
        text = ESCAPED.sub(b"_", text)
        hits = sorted(
            (at, needle) for needle in NEEDLES for at in find_all(text, needle) if KEY_END.match(text, at + len(needle))
        )
        done = 0
        for at, needle in hits:
            self.advance(text[done:at])
            done = at
            if not self.inside and self.depth == 1:
                yield needle[1:-1].decode()
        self.advance(text[done:])

    def advance(self, text: bytes) -> None:
        """Moves the depth and the inside of a string over `text`. Of the
        text only quotes and brackets matter; then an empty string and a
        place between two strings without a bracket each leave a pair of
        quotes with nothing between them, which can go."""
        marks = (b'"' if self.inside else b"") + text.translate(None, NOT_MARKS)
        self.inside ^= text.count(b'"') % 2 == 1
        marks = marks.replace(b'""', b"")
        outside = b"".join(marks.split(b'"')[0::2])
        self.depth += outside.count(b"{") + outside.count(b"[") - outside.count(b"}") - outside.count(b"]")


def find_all(text: bytes, needle: bytes) -> Iterator[int]:
    at = text.find(needle)
    while at >= 0:
        yield at
        at = text.find(needle, at + 1)
