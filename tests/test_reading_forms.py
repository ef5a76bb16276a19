"""Reading rules of their own that records plug into the machinery: coded
enumerations, records with merged keys, values matched against several
forms, and free-form maps standing for a whole record. Checked on the probe
(see tests/probe/probe.cpp)."""

import json

import pytest

from conftest import PROBE_BASE as BASE
from conftest import probe_error as error
from conftest import read_probe as read

MACHINE = "machine: {os: linux, cores: 2}"


@pytest.mark.parametrize("text, expected", [("HIGH", "HIGH"), ("'LOW'", "LOW"), ("2", "MEDIUM"), ("3", "HIGH")])
def test_enumeration_values(probe, text, expected):
    assert read(probe, f"level: {text}\n")["level"] == expected


@pytest.mark.parametrize(
    "text, rendering",
    [
        ("0", "0"),
        ("4", "4"),
        ('"2"', "2"),
        ("high", "high"),
        ("2.0", "2.0"),
        ("1.10", "1.1"),
        ("", "Null"),
        ("~", "Null"),
        ("true", "Bool(true)"),
        ("[a, 1]", 'Sequence [String("a"), Number(1)]'),
        ("{a: 1}", 'Mapping {String("a"): Number(1)}'),
        ("!custom x", 'TaggedValue { tag: !custom, value: String("x") }'),
    ],
)
def test_enumeration_errors(probe, text, rendering):
    message = error(probe, f"level: {text}\n")
    assert message.startswith(f"level: invalid Level value: {rendering} at line 2 column ")


def test_default_and_list_of_enumerations(probe):
    out = read(probe, "levels: [1, HIGH, 2]\n")
    assert out["level"] == "MEDIUM" and out["levels"] == ["LOW", "HIGH", "MEDIUM"]


def test_merged_keys_are_read_and_written_flat(probe):
    out = read(probe, f"run: {{config: c, {MACHINE}, end_time: e, start_time: s, extra: [1]}}\n")
    assert list(out["run"].items()) == [
        ("start_time", "s"),
        ("end_time", "e"),
        ("machine", {"os": "linux", "cores": 2, "variables": {}}),
        ("config", "c"),
        ("level", None),
    ]


@pytest.mark.parametrize(
    "run, message",
    [
        # The run's own keys are checked before the embedded ones.
        ("{level: HIGH}", "run: missing field `config` at line 2 column 6"),
        ("{config: c}", "run: missing field `start_time` at line 2 column 6"),
        ("{config: c, start_time: s}", "run: missing field `end_time` at line 2 column 6"),
        ("{config: c, start_time: s, end_time: e}", "run: missing field `machine` at line 2 column 6"),
        # Embedded values accept only what was buffered as their type.
        (f"{{config: c, start_time: 2024, end_time: e, {MACHINE}}}",
         "run: invalid type: integer `2024`, expected a string at line 2 column 6"),
        (f"{{config: c, start_time: s, end_time: true, {MACHINE}}}",
         "run: invalid type: boolean `true`, expected a string at line 2 column 6"),
        ("{config: c, start_time: s, end_time: e, machine: {os: l, cores: '2'}}",
         'run: invalid type: string "2", expected u32 at line 2 column 6'),
        ("{config: c, start_time: s, end_time: e, machine: {os: l, cores: 2, variables: {A: 1}}}",
         "run: invalid type: integer `1`, expected a string at line 2 column 6"),
        ("{config: c, start_time: s, end_time: e, machine: [l]}",
         "run: invalid length 1, expected struct Machine with 5 elements at line 2 column 6"),
        ("{config: c, start_time: s, end_time: e, machine: 5}",
         "run: invalid type: integer `5`, expected struct Machine at line 2 column 6"),
        (f"{{config: c, start_time: s, start_time: t, end_time: e, {MACHINE}}}",
         "run: duplicate field `start_time` at line 2 column 6"),
        (f"{{config: c, config: d, start_time: s, end_time: e, {MACHINE}}}",
         "run: duplicate field `config` at line 2 column 6"),
        (f"{{config: [c], start_time: s, end_time: e, {MACHINE}}}",
         "run.config: invalid type: sequence, expected a string at line 2 column 15"),
    ],
)
def test_merged_key_errors(probe, run, message):
    assert error(probe, f"run: {run}\n") == message


def test_embedded_record_in_sequence_form(probe):
    out = read(probe, "run: {config: c, start_time: '2024', end_time: e, machine: [l, 4]}\n")
    assert out["run"]["machine"] == {"os": "l", "cores": 4, "variables": {}}
    out = read(probe, "run: {config: c, start_time: s, end_time: e, machine: [l, 4, {A: B}]}\n")
    assert out["run"]["machine"]["variables"] == {"A": "B"}
    assert error(probe, "run: {config: c, start_time: s, end_time: e, machine: [l, 4, {}, x, ~, y]}\n") == (
        "run: invalid length 6, expected fewer elements in sequence at line 2 column 6")


def test_merged_records_in_lists_and_positions_of_their_errors(probe):
    out = read(probe, f"runs:\n- {{config: c, start_time: s, end_time: e, {MACHINE}}}\n")
    assert out["runs"][0]["config"] == "c"
    assert error(probe, f"runs:\n- {{config: c, start_time: 1, end_time: e, {MACHINE}}}\n") == (
        "runs[0]: invalid type: integer `1`, expected a string at line 3 column 3")


@pytest.mark.parametrize(
    "origin, expected",
    [
        ("{url: u, revision: r}", {"url": "u", "revision": "r"}),
        ("{revision: r, url: u, artifact: a}", {"url": "u", "revision": "r"}),
        ("{url: u, artifact: a}", {"artifact": "a"}),
        ("{url: u, revision: 123, artifact: a}", {"artifact": "a"}),
        ("[u, r]", {"url": "u", "revision": "r"}),
        ("{0: u, 1: r}", {"url": "u", "revision": "r"}),
        ("{url: u, revision: '1234'}", {"url": "u", "revision": "1234"}),
        ("~", None),
        ("", None),
    ],
)
def test_forms_tried_in_order(probe, origin, expected):
    assert read(probe, f"sourced: {{name: n, origin: {origin}}}\n")["sourced"]["origin"] == expected


@pytest.mark.parametrize("origin", ["{}", "{url: u, revision: 1234}", "[u, r, x]", "[1]", "5", "{url: u, revision: r, url: v}"])
def test_no_form_fits(probe, origin):
    # Reported at the record holding the value, like a missing key of it.
    assert error(probe, f"sourced:\n  name: n\n  origin: {origin}\n") == (
        "sourced: data did not match any variant of untagged enum Origin at line 3 column 3")


def test_free_map_record(probe):
    text = probe(BASE + "storage: {type: x, b: 5, a: [true, 5.0, '5']}\n")
    out = json.loads(text)
    assert list(out["storage"]) == ["a", "b", "type"]
    assert out["storage"]["a"] == [True, 5.0, "5"]
    assert '"a": [\n      true,\n      5.0,\n      "5"\n    ],' in text
    assert read(probe, "storages: {s1: {z: 1}, s0: }\n")["storages"] == {"s1": {"z": 1}, "s0": {}}
    assert error(probe, "storage: [1]\n") == (
        "storage: invalid type: sequence, expected struct Storage at line 2 column 10")


RUN = "run: {config: c, start_time: s, end_time: e, machine: %s}\n"
DIRECT = "machine: %s\n"


@pytest.mark.parametrize("label, expected", [("5", "5"), ("1.10", "1.1"), ("true", "true"), ("'x'", "x"), ("", None)])
@pytest.mark.parametrize("where", ["run", "direct"])
def test_a_field_keeps_its_own_codec_on_every_path(probe, where, label, expected):
    # The label takes any scalar as text, read from the tape directly or
    # from the buffered keys of a record with merged keys.
    machine = "{os: l, cores: 1, label: %s}" % label
    if where == "run":
        assert read(probe, RUN % machine)["run"]["machine"].get("label") == expected
    else:
        assert read(probe, DIRECT % machine)["machine"].get("label") == expected


@pytest.mark.parametrize(
    "machine, direct, merged",
    [
        ("{os: l, cores: 1, label: [x]}",
         "machine.label: expected a string or an integer scalar at line 2 column 35",
         "run: expected a string or an integer scalar at line 2 column 6"),
        ("{os: l, cores: 1, owner: 'a:b'}",
         "machine.owner: Field 'identifier' is invalid: must be in the format "
         "'type:namespace:name:version' at line 2 column 35",
         "run: Field 'identifier' is invalid: must be in the format "
         "'type:namespace:name:version' at line 2 column 6"),
    ],
)
def test_failures_of_own_codecs_on_every_path(probe, machine, direct, merged):
    assert error(probe, DIRECT % machine) == direct
    assert error(probe, RUN % machine) == merged


@pytest.mark.parametrize(
    "grade, expected",
    [("GOOD", "GOOD"), ("2", "BAD"), ("!t GOOD", "GOOD"), ("!!str 1", "invalid Grade value: 1"), ("'1'", "invalid Grade value: 1"),
     (".nan", "invalid Grade value: Null"), ("[GOOD]", 'invalid Grade value: Sequence [String("GOOD")]')],
)
@pytest.mark.parametrize("where", ["run", "direct"])
def test_an_enumeration_read_as_a_free_form_value(probe, where, grade, expected):
    # Tags other than YAML's string tag are ignored and non-finite floats are
    # null, read from the tape directly or from the buffered keys of a record
    # with merged keys.
    if where == "run":
        text = "run: {config: c, start_time: s, end_time: e, machine: [l, 1], grade: %s}\n" % grade
    else:
        text = "grade: %s\n" % grade
    if expected.startswith("invalid"):
        assert expected in error(probe, text)
    else:
        out = read(probe, text)
        assert (out["run"] if where == "run" else out)["grade"] == expected


def test_identifier_read_from_buffered_keys(probe):
    out = read(probe, RUN % "{os: l, cores: 1, owner: 'Maven:org:x:1'}")
    assert out["run"]["machine"]["owner"] == "Maven:org:x:1"


def test_set_identity_of_two_numbers(probe):
    # Enough elements to leave the linear scan for the hash index.
    edges = ", ".join(f"{{from: {i % 20}, to: {i % 20 + 1}, note: n{i}}}" for i in range(45))
    out = read(probe, f"edges: [{edges}, {{from: 2, to: 1}}]\n")["edges"]
    assert [(e["from"], e["to"]) for e in out] == [(i, i + 1) for i in range(20)] + [(2, 1)]
    assert [e["note"] for e in out[:20]] == [f"n{i}" for i in range(20)]


def test_set_identity_of_whole_records(probe):
    spans = ", ".join(f"{{path: p{i % 3}, start_line: {i % 2}, end_line: 9}}" for i in range(30))
    out = read(probe, f"spans: [{spans}]\n")["spans"]
    assert [(s["path"], s["start_line"]) for s in out] == [
        ("p0", 0), ("p1", 1), ("p2", 0), ("p0", 1), ("p1", 0), ("p2", 1)]


def test_set_identity_of_alternatives(probe):
    # The form first, then the form's own value: a repository written as a
    # sequence is the same as one written as a mapping; nulls are all alike.
    sources = [
        "{name: a, origin: {url: u, revision: r}}",
        "{name: b, origin: [u, r]}",
        "{name: c, origin: {artifact: u}}",
        "{name: d, origin: {url: u, revision: r2}}",
        "{name: e, origin: ~}",
        "{name: f, origin: }",
        "{name: g, origin: {artifact: u, extra: 1}}",
    ]
    out = read(probe, "sources: [%s]\n" % ", ".join(sources))["sources"]
    assert [s["name"] for s in out] == ["a", "c", "d", "e"]


@pytest.mark.parametrize(
    "key, shown",
    [("5", "5"), ("'5'", "5"), ("true", "true"), ("~", "~"), ("1.10", "1.10"), ("!t 7", "7")],
)
@pytest.mark.parametrize(
    "where, prefix",
    [
        # Set aside by a record with merged keys, and nested in such a value.
        ("run: {config: c, %s: %s}\n", "run.%s"),
        ("run: {config: c, other: {%s: %s}}\n", "run.other.%s"),
        # Buffered for the forms of a value.
        ("sourced: {name: n, origin: {%s: %s}}\n", "sourced.origin.%s"),
    ],
)
def test_paths_through_buffered_keys_show_the_key_as_written(probe, where, prefix, key, shown):
    # Any scalar key is its text in the path, as on every other reading path.
    huge = "99999999999999999999"
    assert error(probe, where % (key, huge)) == (
        prefix % shown + f": invalid type: integer `{huge}` as u128, expected any YAML value"
        f" at line 2 column {(where % (key, huge)).index(huge) + 1}")
