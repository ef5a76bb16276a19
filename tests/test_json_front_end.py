"""The JSON front end: the tape it writes for a text it takes is libyaml's,
event for event; where YAML reads JSON otherwise, it declines and libyaml
reads the text. Checked with the probe module's `compare_tapes` (True: taken
and equal, None: declined) and `load` (the fast route against libyaml's)."""

import json
import pathlib
import random

import pytest

from conftest import ROOT, corpus_dir

# A declined text is given with the decline: (front end, reason, offset).
TAKEN = True


def nested(depth):
    """A JSON object `depth` levels deep, the root counting as one."""
    return '{"a": ' * (depth - 1) + "{}" + "}" * (depth - 1)


def long_key(characters, before_colon=""):
    """An object with `characters` characters from its key's opening quote
    to its colon, the colon left out."""
    body = "k" * (characters - 2 - len(before_colon))
    return '{"' + body + '"' + before_colon + ': 1}'


@pytest.mark.parametrize(
    "text, expected",
    [
        # Shapes and scalars.
        ("{}", TAKEN),
        ('{"a": 1}', TAKEN),
        ('{"a":{"b":[1,[],{}]},"c":[],"d":{}}', TAKEN),
        ('{"n": [0, -0, 12, -3.25, 1e5, 1E5, 1e+5, 1.5E-05, 123456789012345678901234567890, 1e999]}', TAKEN),
        ('{"t": true, "f": false, "z": null, "l": [null, [true], {"x": false}]}', TAKEN),
        ('{"a": [[]], "b": true, "c": {}, "d": null, "e": [{}, false]}', TAKEN),
        ('{"": "", "a": "b", "a": "c"}', TAKEN),
        ('{"a": "  spaced  ", "b": "# not a comment", "c": "- [x]: {y} &z *w !t |>"}', TAKEN),
        # Escapes, in keys as in values; the escaped forms of characters
        # that libyaml refuses or folds raw are fine.
        ('{"e": "\\" \\\\ \\/ \\b \\f \\n \\r \\t"}', TAKEN),
        ('{"u": "\\u0000 \\u001f \\u007f \\u0080 \\u0085 \\u00e9 \\u2028 \\u2029 \\ufeff \\ufffe \\uFFFF"}', TAKEN),
        ('{"\\u0041\\n": 1, "\\"": 2, "a\\\\": 3}', TAKEN),
        ('{"\\\\": "\\\\\\"", "x": "\\\\u0041", "y": "\\\\ud83d\\\\ude00"}', TAKEN),
        # Raw characters YAML reads as JSON does.
        ('{"ключ": "é中😀\u00a0\u00bf\u07ff\u0800\ue000\ufdd0\ufeff\ufffd\U0001fffe\U0010ffff"}', TAKEN),
        # Whitespace: tabs inside the object, line breaks of every kind.
        ('  \r\n{\n\t"a"\t:\r\n\t1 ,\n"b" :[ 1 ,\t2 ]\n}\n\n  ', TAKEN),
        ('{\r\n  "a": [\r\n    1\r\n  ]\r\n}\r\n', TAKEN),
        ('{"a":\n-1,\n"b":\ntrue\n,"c":\n"x"}', TAKEN),
        ('{"a": 1}\r', TAKEN),
        # Jackson's pretty printer, as ORT writes JSON.
        ('{\n  "vcs" : {\n    "type" : "Git",\n    "path" : ""\n  },\n  "config" : { },\n  "n" : [ 1, 2.0 ]\n}', TAKEN),
        # Long keys and strings; nesting up to the limit.
        (long_key(1024), TAKEN),
        (long_key(1024, before_colon="  \t"), TAKEN),
        ('{"' + "é" * 1022 + '": 1}', TAKEN),
        ('{"a": "' + "y" * 100_000 + '"}', TAKEN),
        (nested(128), TAKEN),
        ('{"a": ' + "[" * 127 + "]" * 127 + "}", TAKEN),
        # Surrogate escapes: libyaml refuses them, even in a valid pair.
        ('{"s": "\\ud83d\\ude00"}', ("json", "surrogate escape", 7)),
        ('{"s": "x\\uD83D\\uDE00"}', ("json", "surrogate escape", 8)),
        ('{"\\ud83d\\ude00": 1}', ("json", "surrogate escape", 2)),
        # Raw characters libyaml refuses (DEL, C1 controls, U+FFFE, U+FFFF)
        # or reads as line breaks (NEL, LS, PS).
        ('{"a": "\x7f"}', ("json", "DEL", 7)),
        ('{"a": "\x80"}', ("json", "C1 control", 7)),
        ('{"a": "\x9f"}', ("json", "C1 control", 7)),
        ('{"a": "x\x85y"}', ("json", "Unicode line break", 8)),
        ('{"a": "x\u2028y"}', ("json", "Unicode line break", 8)),
        ('{"a\u2029": 1}', ("json", "Unicode line break", 3)),
        ('{"a": "\ufffe"}', ("json", "noncharacter U+FFFE or U+FFFF", 7)),
        ('{"a": "\uffff"}', ("json", "noncharacter U+FFFE or U+FFFF", 7)),
        # Around the object: a byte order mark, tabs, anything else.
        ('\ufeff{"a": 1}', ("block", "flow mapping", 3)),
        ('\t{"a": 1}', ("json", "tab around the JSON object", 0)),
        ('{"a": 1}\n\t', ("json", "tab around the JSON object", 9)),
        ('{"a": 1} x', ("json", "not one JSON object", 9)),
        ('{"a": 1} {"b": 2}', ("json", "invalid JSON", 9)),
        # Keys libyaml cannot take as simple keys.
        ('{"a"\n: 1}', ("json", "line break before a key's colon", 4)),
        ('{"a"\r\n: 1}', ("json", "line break before a key's colon", 4)),
        ('{"a" \r: 1}', ("json", "line break before a key's colon", 5)),
        (long_key(1025), ("json", "key longer than 1024 characters", 1)),
        (long_key(1025, before_colon="   "), ("json", "key longer than 1024 characters", 1)),
        ('{"' + "é" * 1023 + '": 1}', ("json", "key longer than 1024 characters", 1)),
        ('{"' + "\\u0041" * 200 + '": 1}', ("json", "key longer than 1024 characters", 1)),
        # Past the nesting limit libyaml's tape says where.
        (nested(129), ("json", "nesting limit", 768)),
        ('{"a": ' + "[" * 128 + "]" * 128 + "}", ("json", "nesting limit", 133)),
        # Not JSON.
        ('{"a": 1,}', ("json", "invalid JSON", 7)),
        ('{"a": 01}', ("json", "invalid JSON", 6)),
        ('{"a": .5}', ("json", "invalid JSON", 6)),
        ('{"a": 1.}', ("json", "invalid JSON", 8)),
        ('{"a": NaN}', ("json", "invalid JSON", 6)),
        ('{"a": True}', ("json", "invalid JSON", 6)),
        ('{"a": "\t"}', ("json", "invalid JSON", 7)),
        ('{"a": "\\x41"}', ("json", "invalid JSON", 7)),
        ('{"a": "\\udc00"}', ("json", "invalid JSON", 7)),
        ("{'a': 1}", ("json", "invalid JSON", 1)),
        ("{a: 1}", ("json", "invalid JSON", 1)),
        ('{"a": 1', ("json", "not one JSON object", 6)),
        ('{"a": [1}', ("json", "invalid JSON", 8)),
        ('{"a": 1e+}', ("json", "invalid JSON", 10)),
        ('{"a": "b}', ("json", "invalid JSON", 9)),
        ('{"a": ["x" "y"]}', ("json", "invalid JSON", 11)),
        ('{"a": "\\ud800\\ud800"}', ("json", "invalid JSON", 7)),
        # Of several, a character wins over invalid JSON, and invalid JSON
        # over the rest, of which the first in the text is said.
        ('{"s": "\\ud83d\\ude00", "b": [1,]}', ("json", "invalid JSON", 29)),
        ('{"s": "\\ud83d\\ude00", "b": "\x7f"}', ("json", "DEL", 28)),
        ('{"a"\n: 1, "b": "\\ud83d\\ude00"}', ("json", "line break before a key's colon", 4)),
        (nested(200)[:-1], ("json", "invalid JSON", 1394)),
        # Far past the nesting limit the text is still checked to its end.
        ('{"a": ' + "[" * 100_000 + "]" * 100_000 + "}", ("json", "nesting limit", 133)),
        ('{"a": ' + "[" * 100_000 + "]" * 99_999 + "}", ("json", "invalid JSON", 200_005)),
    ],
    ids=lambda value: repr(value)[:40] if isinstance(value, str) else None,
)
def test_small_texts(probe_module, text, expected):
    if expected is TAKEN:
        assert probe_module.compare_tapes(text) is True
    else:
        assert probe_module.compare_tapes(text) is None
        assert probe_module.fast_decline(text) == expected


def troubles_yaml(char):
    """Whether libyaml refuses the character raw (DEL, C1 controls, U+FFFE,
    U+FFFF) or reads it as a line break (NEL, LS, PS)."""
    return 0x7F <= ord(char) <= 0x9F or char in "\u2028\u2029\ufffe\uffff"


CHARACTER_REASONS = {"DEL", "C1 control", "Unicode line break", "noncharacter U+FFFE or U+FFFF"}

# Characters for generated strings; the troublesome ones always escaped.
ALPHABET = list("ab #:-,[]{}&*!|>'%@`?/\"\\\n\t\r\x00\x1fé中😀\x7f\x85\x9f\u2028\u2029\ufeff\ufffe")
SHORT_ESCAPES = {"\"": '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r", "\b": "\\b", "\f": "\\f"}


def generated_string(rng):
    out = ['"']
    for char in rng.choices(ALPHABET, k=rng.choice([0, 1, 3, 12])):
        must_escape = char in SHORT_ESCAPES or ord(char) < 0x20 or troubles_yaml(char)
        if char == "/" and rng.random() < 0.5:
            out.append("\\/")
        elif char in SHORT_ESCAPES and rng.random() < 0.7:
            out.append(SHORT_ESCAPES[char])
        elif (must_escape or rng.random() < 0.2) and ord(char) <= 0xFFFF:
            out.append(("\\u%04x" if rng.random() < 0.5 else "\\u%04X") % ord(char))
        else:
            out.append(char)
    return "".join(out) + '"'


def generated_object(rng, depth=0):
    def space():
        return "".join(rng.choices([" ", "\t", "\n", "\r\n"], k=rng.choice([0, 0, 1, 2])))

    def value():
        roll = rng.random()
        if depth < 5 and roll < 0.2:
            return generated_object(rng, depth + 1)
        if depth < 5 and roll < 0.35:
            items = [space() + value() + space() for _ in range(rng.randint(0, 3))]
            return "[" + ",".join(items) + "]"
        if roll < 0.7:
            return generated_string(rng)
        return rng.choice(["0", "-0", "17", "-2.5", "1e5", "1E-05", "6.02e+23", "true", "false", "null"])

    # No line break between a key and its colon: libyaml reads no key there.
    entries = [space() + generated_string(rng) + rng.choice(["", " ", "\t"]) + ":" + space() + value() + space()
               for _ in range(rng.randint(0, 4))]
    return "{" + ",".join(entries) + "}"


def test_generated_json_is_taken_with_libyamls_tape(probe_module):
    rng = random.Random(7)
    for _ in range(400):
        text = rng.choice(["", " ", "\n"]) + generated_object(rng) + rng.choice(["", "\n", " \r\n"])
        assert probe_module.compare_tapes(text) is True, text


KINDS = {"results": "OrtResult", "repo-configs": "RepositoryConfiguration",
         "classifications": "LicenseClassifications"}
SAMPLES = {"ort-result.yml": "OrtResult", "repository-configuration.ort.yml": "RepositoryConfiguration",
           "license-classifications.yml": "LicenseClassifications"}


def documents():
    found = [(ROOT / "samples" / name, kind) for name, kind in SAMPLES.items()]
    corpus = corpus_dir()
    if corpus.is_dir():
        for folder, kind in KINDS.items():
            found += [(path, kind) for path in sorted((corpus / folder).glob("*"))]
    return found


FORMS = {
    "pretty": lambda data: json.dumps(data, indent=2, ensure_ascii=False, default=str),
    "compact": lambda data: json.dumps(data, separators=(",", ":"), ensure_ascii=False, default=str),
    "ascii": lambda data: json.dumps(data, ensure_ascii=True, default=str),
}


@pytest.mark.parametrize("path, kind", documents(), ids=lambda value: value.name[:60]
                         if isinstance(value, pathlib.Path) else value)
def test_documents_as_json(probe_module, path, kind):
    yaml = pytest.importorskip("yaml")
    loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
    try:
        data = yaml.load(path.read_text(encoding="utf-8"), Loader=loader)
        forms = {form: write(data) for form, write in FORMS.items()}
    except (yaml.YAMLError, TypeError, ValueError):
        pytest.skip("not a document that converts to JSON")
    if not isinstance(data, dict):
        pytest.skip("not a mapping")
    for form, text in forms.items():
        # libyaml refuses surrogate escapes (the ASCII form of characters
        # beyond U+FFFF) and raw characters it refuses or folds.
        declines = any(ord(char) > 0xFFFF for char in forms["pretty"]) if form == "ascii" else (
            any(troubles_yaml(char) for char in text))
        fast = probe_module.load(kind, text, "fast")
        slow = probe_module.load(kind, text, "libyaml")
        assert fast[:2] == slow[:2], form
        # A fast tape that is libyaml's fails only where libyaml's does.
        route = "libyaml" if declines else "fast" if slow[1] is None else "fallback"
        assert fast[2] == route, (form, slow[1])
        assert probe_module.compare_tapes(text) is (None if declines else TAKEN), form
        if declines:
            reason = probe_module.fast_decline(text)[1]
            assert reason in ({"surrogate escape"} if form == "ascii" else CHARACTER_REASONS), form
