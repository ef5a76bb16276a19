"""The general reading rules, checked on the probe record, which holds one
key of every kind of value (see tests/probe/probe.cpp). Its root skips keys
it does not declare and requires `required_item`."""

import json

import pytest

BASE = "required_item: {name: x}\n"


def value(probe, key, text):
    return json.loads(probe(f"{BASE}{key}: {text}\n"))[key]


def error(probe, text):
    with pytest.raises(ValueError) as caught:
        probe(text)
    return str(caught.value)


@pytest.mark.parametrize(
    "key, text, expected",
    [
        # Strings take any scalar exactly as written.
        ("text", "1.10", "1.10"),
        ("text", "0x1F", "0x1F"),
        ("text", "007", "007"),
        ("text", "true", "true"),
        ("text", "~", "~"),
        ("text", "'it''s'", "it's"),
        ("named", '"null"', "null"),
        # Optional values: plain nulls are absent, quoted ones are text.
        ("maybe", "", None),
        ("maybe", "~", None),
        ("maybe", "null", None),
        ("maybe", "Null", None),
        ("maybe", "NULL", None),
        ("maybe", '"null"', "null"),
        ("maybe", "''", ""),
        ("flag", "True", True),
        ("flag", "FALSE", False),
        ("u32", "4294967295", 4294967295),
        ("u32", "+7", 7),
        ("u32", "0x1F", 31),
        ("u32", "0o17", 15),
        ("u32", "0b101", 5),
        ("u64", "18446744073709551615", 18446744073709551615),
        ("i64", "-9223372036854775808", -9223372036854775808),
        ("i64", "-0x10", -16),
        ("i64", "+0b11", 3),
        ("f64", "1", 1.0),
        ("f64", "-2.5e-3", -0.0025),
        ("f64", ".5", 0.5),
        ("f64", "+.INF", None),  # not finite: written as null
        ("list", "", []),
        ("list", "[b, a, b]", ["b", "a", "b"]),
        ("set", "[b, a, b, c, a]", ["b", "a", "c"]),
        ("map", "", {}),
        ("map", "{b: 1, a: 2, b: 3}", {"b": "3", "a": "2"}),
        ("maybe_list", "", None),
        ("maybe_list", "~", None),
        ("maybe_map", "null", None),
        ("maybe_map", "{}", {}),
        ("item", "", None),
        ("lenient", "{a: 1, <<: {a: 2}, z: [deep, {er: [1]}]}", {"a": "1"}),
    ],
)
def test_values_read_by_type(probe, key, text, expected):
    assert value(probe, key, text) == expected


def test_defaults_and_omitted_keys(probe):
    out = json.loads(probe(BASE))
    assert out["named"] == "default"
    assert out["required_item"] == {"name": "x", "flag": True, "note": None}
    assert out["list"] == [] and out["map"] == {} and out["free"] is None
    assert "omitted" not in out
    assert json.loads(probe(BASE + "omitted: here\n"))["omitted"] == "here"


@pytest.mark.parametrize(
    "line, message",
    [
        ("flag: yes", 'flag: invalid type: string "yes", expected a boolean at line 2 column 7'),
        ("flag: 'true'", 'flag: invalid type: string "true", expected a boolean at line 2 column 7'),
        ("flag: 1", "flag: invalid type: integer `1`, expected a boolean at line 2 column 7"),
        ("u32: 4294967296", "u32: invalid value: integer `4294967296`, expected u32 at line 2 column 6"),
        ("u8: 256", "u8: invalid value: integer `256`, expected u8 at line 2 column 5"),
        ("u32: -1", "u32: invalid type: integer `-1`, expected u32 at line 2 column 6"),
        ("u32: 0123", 'u32: invalid type: string "0123", expected u32 at line 2 column 6'),
        ("u32: '5'", 'u32: invalid type: string "5", expected u32 at line 2 column 6'),
        ("u32: 1.0", "u32: invalid type: floating point `1.0`, expected u32 at line 2 column 6"),
        ("u32: 1e20", "u32: invalid type: floating point `100000000000000000000.0`, expected u32 at line 2 column 6"),
        ("u32: .nan", "u32: invalid type: floating point `NaN`, expected u32 at line 2 column 6"),
        ("u32: -.inf", "u32: invalid type: floating point `-inf`, expected u32 at line 2 column 6"),
        ("u32: ~", "u32: invalid type: unit value, expected u32 at line 2 column 6"),
        ("u32:", "u32: invalid type: unit value, expected u32 at line 2 column 5"),
        ("u32: [1]", "u32: invalid type: sequence, expected u32 at line 2 column 6"),
        ("u32: {a: 1}", "u32: invalid type: map, expected u32 at line 2 column 6"),
        ("u64: 18446744073709551616",
         "u64: invalid type: integer `18446744073709551616` as u128, expected u64 at line 2 column 6"),
        ("i64: -9223372036854775809",
         "i64: invalid type: integer `-9223372036854775809` as i128, expected i64 at line 2 column 6"),
        ("f64: inf", 'f64: invalid type: string "inf", expected f64 at line 2 column 6'),
        ("f64: 1_000", 'f64: invalid type: string "1_000", expected f64 at line 2 column 6'),
        ("text: [a]", "text: invalid type: sequence, expected a string at line 2 column 7"),
        ('u32: "tab\\there \\"q\\" \\u0001"',
         'u32: invalid type: string "tab\\there \\"q\\" \\u{1}", expected u32 at line 2 column 6'),
        # Defaulted containers and records refuse an explicit null.
        ("list: ~", "list: invalid type: unit value, expected a sequence at line 2 column 7"),
        ("set: null", "set: invalid type: unit value, expected a sequence at line 2 column 6"),
        ("map: ~", "map: invalid type: unit value, expected a map at line 2 column 6"),
        ("list: {}", "list: invalid type: map, expected a sequence at line 2 column 7"),
        ("map: []", "map: invalid type: sequence, expected a map at line 2 column 6"),
        ("items: [{name: a}, {name: [1]}]",
         "items[1].name: invalid type: sequence, expected a string at line 2 column 27"),
        ("maybe_map: {k: {flag: true}}", "maybe_map.k: missing field `name` at line 2 column 16"),
        ("item: 5", "item: invalid type: integer `5`, expected struct Item at line 2 column 7"),
        ("free: 18446744073709551616", "free: JSON number out of range at line 2 column 7"),
        ("free: [-170141183460469231731687303715884105728]", "free[0]: JSON number out of range at line 2 column 8"),
    ],
)
def test_type_and_value_errors(probe, line, message):
    assert error(probe, BASE + line + "\n") == message


@pytest.mark.parametrize(
    "line, message",
    [
        ("single: {other: 1}", "single: unknown field `other`, expected `only` at line 2 column 10"),
        ("empty: {other: 1}", "empty: unknown field `other`, there are no fields at line 2 column 9"),
        ("item: {name: a, note: b, nope: c}",
         "item: unknown field `nope`, expected one of `name`, `flag`, `note` at line 2 column 26"),
        ("item: {name: a, name: b}", "item: duplicate field `name` at line 2 column 7"),
        ("item: {flag: true}", "item: missing field `name` at line 2 column 7"),
        ("item: {[a]: b}", "item: invalid type: sequence, expected field identifier at line 2 column 8"),
        # The root mapping starts at line 1 column 1, so no position is shown.
        ("required_item: {name: y}", "duplicate field `required_item`"),
    ],
)
def test_record_key_errors(probe, line, message):
    assert error(probe, BASE + line + "\n") == message


def test_duplicate_key_error_comes_before_its_value_is_read(probe):
    assert error(probe, BASE + "item: {name: a, name: [bad]}\n") == (
        "item: duplicate field `name` at line 2 column 7")


def test_record_keys_are_scalar_texts_and_aliases_are_followed(probe):
    out = json.loads(probe("k: &k name\nrequired_item: {*k : x, 'flag': false}\n"))
    assert out["required_item"] == {"name": "x", "flag": False, "note": None}


def test_empty_value_reads_as_empty_mapping_for_records(probe):
    assert error(probe, "required_item:\n") == "required_item: missing field `name` at line 1 column 15"


def test_missing_root_key_has_no_position_at_the_very_start(probe):
    assert error(probe, "text: a\n") == "missing field `required_item`"
    assert error(probe, "# comment\ntext: a\n") == "missing field `required_item` at line 2 column 1"


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "EOF while parsing a value"),
        ("# only a comment\n\n", "EOF while parsing a value"),
        ("[1]", "invalid type: sequence, expected struct Probe"),
        ("# c\n[1]", "invalid type: sequence, expected struct Probe at line 2 column 1"),
        ("plain text", 'invalid type: string "plain text", expected struct Probe'),
        (BASE + "---\n", "deserializing from YAML containing more than one document is not supported"),
        (BASE + "---\n{}\n", "deserializing from YAML containing more than one document is not supported"),
        ("a: b: c", "mapping values are not allowed in this context at line 1 column 5"),
        ("a:\n  b: 1\n c: 2\n",
         "did not find expected key at line 3 column 2, while parsing a block mapping at line 1 column 1"),
        ('key: "abc\n', "found unexpected end of stream at line 2 column 1, "
                        "while scanning a quoted scalar at line 1 column 6"),
        ("a: \x01", "control characters are not allowed at position 3"),
        # The reader has all it needs before the error; the error still wins.
        (BASE + "text: a\nx: [\n", "did not find expected node content at line 4 column 1, "
                                   "while parsing a flow node"),
        (BASE + "x: *nowhere\n", "unknown anchor at line 2 column 4"),
        (BASE + "x: *later\ny: &later 1\n", "unknown anchor at line 2 column 4"),
    ],
)
def test_document_errors(probe, text, message):
    assert error(probe, text) == message


def test_document_end_marker_is_allowed(probe):
    assert json.loads(probe("---\n" + BASE + "...\n"))["required_item"]["name"] == "x"


def test_reading_error_before_a_syntax_error_is_reported_first(probe):
    assert error(probe, BASE + "u32: -1\nx: [\n").startswith("u32: invalid type: integer `-1`")


def test_aliases_are_fresh_copies_at_their_own_place(probe):
    out = json.loads(probe("a: &i {name: y, note: n}\nrequired_item: *i\nitems: [*i, *i, *i]\n"))
    assert out["items"] == [{"name": "y", "flag": True, "note": "n"}] * 3
    assert error(probe, "a: &i {name: [y]}\nrequired_item: {name: x}\nitems: [{name: x}, *i]\n") == (
        "items[1].name: invalid type: sequence, expected a string at line 1 column 14")


def test_skipped_values_are_not_read(probe):
    # Unknown keys of a skipping record are passed over unread, as deep as
    # the text may nest, and even when an alias would nest them forever.
    assert json.loads(probe(BASE + f"junk: {nested(127)}\ntext: t\n"))["text"] == "t"
    assert json.loads(probe(BASE + "junk: &r [[*r]]\ntext: t\n"))["text"] == "t"


def nested(depth):
    return "[" * depth + "]" * depth


def test_nesting_limit(probe):
    # The root mapping is the first level; 127 sequences inside it make 128.
    assert json.loads(probe(BASE + f"free: {nested(127)}\n"))["free"] is not None
    assert error(probe, BASE + f"free: {nested(128)}\n") == (
        "recursion limit exceeded at line 2 column 134")


def test_alias_expansion_limit(probe):
    lines = ["a0: &a0 [x, x, x, x, x, x, x, x, x, x]"]
    for i in range(1, 8):
        lines.append(f"a{i}: &a{i} [" + ", ".join([f"*a{i - 1}"] * 10) + "]")
    text = BASE + "\n".join(lines) + "\nfree: *a7\n"
    assert error(probe, text) == "repetition limit exceeded"
    # A self-referencing anchor is stopped by the nesting limit.
    assert error(probe, BASE + "free: &r [*r]\n") == "recursion limit exceeded at line 2 column 7"


def test_free_form_values(probe):
    out = value(probe, "free", "{b: 1, a: [true, ~, 2.5, \"x\", '5', -0, 0x1F, 007, 1e400, .nan], b: 2}")
    assert out == {"a": [True, None, 2.5, "x", "5", 0, 31, "007", "1e400", None], "b": 2}
    assert value(probe, "free", "{z: 1, B: 2, a: 3, é: 4}") == {"B": 2, "a": 3, "z": 1, "é": 4}
    assert value(probe, "free", "[18446744073709551615, -9223372036854775808]") == [
        18446744073709551615, -9223372036854775808]
    text = probe(BASE + "free: {b: 1, a: 2}\n")
    assert text.index('"a": 2') < text.index('"b": 1')
    # YAML's own string tag makes a string; other tags do not change a value.
    assert value(probe, "free", "[!!str 5, !!str true, !x 5, !x {a: 1}]") == ["5", "true", 5, {"a": 1}]


@pytest.mark.parametrize(
    "text",
    [
        "18446744073709551616",  # 2^64
        "340282366920938463463374607431768211456",  # 2^128
        "-340282366920938463463374607431768211457",
        "1" + "0" * 400,
        "+" + "9" * 401,
        "-" + "9" * 401,
        "0x1" + "0" * 16,
        "0x1" + "0" * 32,
        "-0x" + "f" * 40,
        "+0o" + "7" * 60,
        "0b" + "1" * 200,
    ],
)
def test_free_form_integers_beyond_64_bits(probe, text):
    assert error(probe, BASE + f"free: {text}\n") == "free: JSON number out of range at line 2 column 7"
    assert error(probe, BASE + f"free: {{a: [1, {text}]}}\n") == (
        "free.a[1]: JSON number out of range at line 2 column 15")


@pytest.mark.parametrize(
    "text, expected",
    [
        ("1" + "0" * 30 + ".0", 1e30),
        ("1.5", 1.5),
        ("1e400", "1e400"),
        ("1" + "0" * 400 + ".5", "1" + "0" * 400 + ".5"),
        ('"' + "9" * 401 + '"', "9" * 401),
        ("0" + "9" * 401, "0" + "9" * 401),
        ("0x", "0x"),
        ("0x" + "g" * 40, "0x" + "g" * 40),
        ("+-" + "9" * 40, "+-" + "9" * 40),
        ("9" * 40 + "_0", "9" * 40 + "_0"),
    ],
)
def test_free_form_values_that_are_not_integers(probe, text, expected):
    assert value(probe, "free", text) == expected


MAX = "9223372036854775807"  # the largest signed 64-bit integer


def outcome(probe, key, text):
    """The probe's JSON output for `key: text`, or its error message."""
    try:
        return probe(f"{BASE}{key}: {text}\n")
    except ValueError as failure:
        return f"error: {failure}"


# Each text lies beyond the double range, however large its exponent: it
# reads like its counterpart (an f64 refuses one that overflows, a free-form
# value keeps it as a string; one that underflows reads as zero).
@pytest.mark.parametrize(
    "text, like",
    [
        (f"12e{MAX}", "1e400"),
        (f"1e{MAX}", "1e400"),
        (f"0.01e{MAX}", "1e400"),
        (f"12E+{MAX}", "1e400"),
        (f"+12e{MAX}", "+1e400"),
        (f"000012e{MAX}", "1e400"),
        (f"-12e{MAX}", "-1e400"),
        ("1" + "0" * 400 + f"e{MAX}", "1e400"),
        ("0." + "0" * 400 + f"1e{MAX}", "1e400"),
        ("1e9223372036854775808", "1e400"),
        ("1e" + "9" * 40, "1e400"),
        ("1e" + "0" * 40 + "400", "1e400"),
        (f"0.01e-{MAX}", "1e-400"),
        (f"12e-{MAX}", "1e-400"),
        (f"12.5E-{MAX}", "1e-400"),
        (f"-0.01e-{MAX}", "-1e-400"),
        ("1" + "0" * 400 + f"e-{MAX}", "1e-400"),
        ("9" * 400 + f".9e-{MAX}", "1e-400"),
        ("0." + "0" * 400 + f"1e-{MAX}", "1e-400"),
        ("1e-9223372036854775808", "1e-400"),
        ("1E-" + "9" * 40, "1e-400"),
        ("1e-" + "0" * 40 + "400", "1e-400"),
    ],
    ids=lambda text: text if len(text) < 40 else f"{text[:8]}...{text[-24:]}",
)
@pytest.mark.parametrize("key", ["f64", "free"])
def test_floats_with_huge_exponents_read_like_their_counterparts(probe, key, text, like):
    assert outcome(probe, key, text) == outcome(probe, key, like).replace(like, text)


def test_sets_and_maps_keep_first_read_order(probe):
    out = json.loads(probe(BASE + "item_set: [{name: b}, {name: a, flag: false}, {name: b, flag: false}]\n"
                                  "map: {z: 1, y: 2, z: 3}\n"))
    assert out["item_set"] == [{"name": "b", "flag": True, "note": None},
                               {"name": "a", "flag": False, "note": None}]
    assert list(out["map"].items()) == [("z", "3"), ("y", "2")]


def test_large_sets_and_maps_keep_first_read_order(probe):
    names = [f"n{i}" for i in range(40)]
    doubled = names + names[::-1] + names[5:25]
    out = json.loads(probe(BASE + f"set: [{', '.join(doubled)}]\n"
                           f"map: {{{', '.join(f'{n}: {i}' for i, n in enumerate(doubled))}}}\n"))
    assert out["set"] == names
    assert list(out["map"]) == names
    assert out["map"]["n0"] == str(79) and out["map"]["n30"] == str(49) and out["map"]["n10"] == str(85)
