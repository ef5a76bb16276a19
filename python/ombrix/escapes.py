"""Text made safe to show: the control characters of documents and file
names escaped, so that what ombrix prints cannot move the cursor, change
the terminal or start a new line of a log."""

from __future__ import annotations

import re

# C0, DEL, C1, the line and paragraph separators, and the lone surrogates
# that stand for the bytes of a file name that is not UTF-8.
CONTROL = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029\udc80-\udcff]")
SHORT = {"\n": "\\n", "\r": "\\r", "\t": "\\t", "\0": "\\0"}


def escape_one(match: re.Match[str]) -> str:
    char = match.group()
    if char in SHORT:
        return SHORT[char]
    code = ord(char)
    if 0xDC80 <= code <= 0xDCFF:
        return f"\\x{code - 0xDC00:02x}"
    return f"\\u{{{code:x}}}"


def escape_controls(text: str) -> str:
    """The text on one line with nothing for a terminal to act on: `\\n`,
    `\\r`, `\\t`, `\\0`, the other control characters as `\\u{1b}` (the
    escapes of the loader's messages), and a byte of a name that is not
    UTF-8 as `\\xff`. Anything else, backslashes too, stays as it is."""
    return CONTROL.sub(escape_one, text)


# What JSON text may hold raw that a terminal acts on, all inside strings,
# and the lone surrogates of a name's bytes that are not UTF-8, which no
# UTF-8 output can hold raw.
JSON_UNSAFE = re.compile("[\x7f-\x9f\u2028\u2029\ud800-\udfff]")


def escape_json(text: str) -> str:
    """JSON text (from `json.dumps`, which escapes C0 already) with DEL, C1,
    the separators and lone surrogates written as `\\u` escapes: the same
    JSON value (a surrogate reads back as the same character, which
    `os.fsencode` turns back into the name's byte)."""
    return JSON_UNSAFE.sub(lambda match: f"\\u{ord(match.group()):04x}", text)
