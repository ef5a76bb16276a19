"""The JSON writer against the plain reference writer of the probe module,
byte for byte: on the samples, the corpus, a generated result and generated documents whose
strings put every escape at every offset of the writer's words and vectors;
its two string scanners against each other; the str that to_json returns,
ASCII or not."""

import json
import math
import pathlib
import random
import struct
import subprocess
import sys

import pytest

from conftest import PROBE_BASE, ROOT, corpus_dir
from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

CLASSES = {
    "OrtResult": OrtResult,
    "RepositoryConfiguration": RepositoryConfiguration,
    "LicenseClassifications": LicenseClassifications,
}


def same_as_reference(probe_module, kind, text):
    """Writes the text's document with to_json and with the reference
    writer; both must give the same str. Returns it."""
    cls = probe_module.Probe if kind == "Probe" else CLASSES[kind]
    written = cls.from_yaml_str(text).to_json()
    assert written == probe_module.reference_json(kind, text)
    return written


def documents():
    samples = ROOT / "samples"
    found = [("OrtResult", samples / "ort-result.yml"),
             ("RepositoryConfiguration", samples / "repository-configuration.ort.yml"),
             ("LicenseClassifications", samples / "license-classifications.yml")]
    corpus = corpus_dir()
    for kind, folder in [("OrtResult", "results"), ("RepositoryConfiguration", "repo-configs"),
                         ("LicenseClassifications", "classifications")]:
        if (corpus / folder).is_dir():
            found += [(kind, path) for path in sorted((corpus / folder).glob("*.yml"))]
    return found


@pytest.mark.parametrize("kind, path", documents(), ids=lambda v: v.name[:60] if isinstance(v, pathlib.Path) else v)
def test_real_documents_as_the_reference_writes_them(probe_module, kind, path):
    text = path.read_text(encoding="utf-8-sig", errors="surrogateescape")
    try:
        CLASSES[kind].from_yaml_str(text)
    except (ValueError, UnicodeEncodeError):
        pytest.skip("not a document the model reads")
    same_as_reference(probe_module, kind, text)


def test_a_generated_result_as_the_reference_writes_it(probe_module):
    generator = corpus_dir().parent / "tools/gen_ort_result.py"
    if not generator.exists():
        pytest.skip("no generator of results here")
    text = subprocess.run([sys.executable, str(generator), "300"], capture_output=True, text=True,
                          check=True).stdout
    written = same_as_reference(probe_module, "OrtResult", text)
    assert len(json.loads(written)["analyzer"]["result"]["packages"]) == 300


# Every byte that needs an escape, and ASCII and UTF-8 of 2, 3 and 4 bytes
# that do not.
ESCAPED = [chr(c) for c in range(0x20)] + ['"', "\\"]
PLAIN = ["\x7f", "/", "é", "€", "\u2028", "😀"]
FILLER = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-_.:;,!"


def quoted(text):
    """The text as a YAML double-quoted scalar that spells out every
    character outside printable ASCII."""
    out = []
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= ord(c) < 0x7f:
            out.append(c)
        elif ord(c) <= 0xFF:
            out.append(f"\\x{ord(c):02x}")
        elif ord(c) <= 0xFFFF:
            out.append(f"\\u{ord(c):04x}")
        else:
            out.append(f"\\U{ord(c):08x}")
    return '"' + "".join(out) + '"'


def strings_with_escapes():
    """Strings of 0 to 70 characters, with a special character at each
    offset (cycling through them), runs of one special and pairs."""
    specials = ESCAPED + PLAIN
    out = []
    for length in range(71):
        base = FILLER[:length]
        out.append(base)
        for at in range(length + 1):
            special = specials[(length + at) % len(specials)]
            out.append(base[:at] + special + base[at:])
    out += [c * n for c in specials for n in (1, 7, 8, 15, 16, 17, 33)]
    out += [a + b + FILLER[:20] + b + a for a in specials for b in ('"', "\n", "é")]
    return out


def probe_document(strings):
    listed = "".join(f"- {quoted(s)}\n" for s in strings)
    mapped = "".join(f"  {quoted(s)}: {quoted(s[::-1])}\n" for s in dict.fromkeys(strings))
    return f"{PROBE_BASE}text: {quoted(strings[-1])}\nlist:\n{listed}map:\n{mapped}"


def test_escapes_at_every_offset_as_the_reference_writes_them(probe_module):
    strings = strings_with_escapes()
    text = probe_document(strings)
    written = same_as_reference(probe_module, "Probe", text)
    data = json.loads(written)
    assert data["list"] == strings
    assert data["map"] == {s: s[::-1] for s in strings}
    assert not written.isascii()


@pytest.mark.parametrize("special", ESCAPED + PLAIN, ids=lambda c: f"U+{ord(c):04X}")
def test_keys_of_free_form_records_are_escaped(probe_module, special):
    key = f"k{special}ey"
    text = (f"{PROBE_BASE}storage: {{{quoted(key)}: 1, plain: [{quoted(special)}]}}\n"
            f"free: {{{quoted(key)}: {{{quoted(special * 20)}: {quoted(key)}}}}}\n")
    written = same_as_reference(probe_module, "Probe", text)
    data = json.loads(written)
    assert data["free"] == {key: {special * 20: key}}
    assert written.isascii() == special.isascii()


@pytest.mark.parametrize(
    "values",
    [
        "u64: 18446744073709551615\ni64: -9223372036854775808\nu8: 255\nu32: 4294967295",
        "u64: 0\ni64: -1",
        "f64: 1e16\nfree: [1e-5, -0.0, 0.1, 123456789012345678, 5e-324, 1.7976931348623157e308]",
        "f64: -.inf\nfree: [.nan, .inf, -1e-7, 9999999999999998, 1e15, 1e20, 1.5e300]",
        "free: [-9223372036854775808, 18446744073709551615, 0, -0, true, false, ~, '']",
    ],
)
def test_numbers_as_the_reference_writes_them(probe_module, values):
    same_as_reference(probe_module, "Probe", f"{PROBE_BASE}{values}\n")


def test_deep_nesting_outgrows_the_first_indent(probe_module):
    # Lists in free-form values, deeper than the first run of spaces.
    text = f"{PROBE_BASE}free: " + "[" * 120 + "x, {a: [{}, []]}" + "]" * 120 + "\n"
    written = same_as_reference(probe_module, "Probe", text)
    assert "\n" + " " * 2 * 121 + '"x",' in written


def test_a_document_that_outgrows_the_first_room(probe_module):
    # Short in flow form: its JSON is many times the size of its text.
    text = "categories: [" + ", ".join(f"{{name: c{i}}}" for i in range(20_000)) + "]\n"
    written = same_as_reference(probe_module, "LicenseClassifications", text)
    assert len(written) > 3 * len(text)


@pytest.mark.parametrize("special", ["", "\n", "é", '"\x01'])
def test_long_strings_are_written_in_pieces(probe_module, special):
    # Longer than a piece of the writer, with escapes across the joints.
    strings = [(FILLER + special) * 2000, special * 70_000, "x" * (1 << 16) + special]
    text = f"{PROBE_BASE}list:\n" + "".join(f"- {quoted(s)}\n" for s in strings)
    written = same_as_reference(probe_module, "Probe", text)
    assert json.loads(written)["list"] == strings


def escaped(data):
    """The body of a JSON string, the way the writer escapes bytes."""
    short = {0x08: b"\\b", 0x0C: b"\\f", 0x0A: b"\\n", 0x0D: b"\\r", 0x09: b"\\t",
             0x22: b'\\"', 0x5C: b"\\\\"}
    return b"".join(short.get(b, b"\\u%04x" % b if b < 0x20 else bytes([b])) for b in data)


def byte_strings():
    out = [s.encode() for s in strings_with_escapes()]
    # Any byte at any offset of the words and vectors, valid UTF-8 or not.
    for length in (7, 8, 9, 15, 16, 17, 31, 32, 33):
        for at in range(length):
            for byte in (0x00, 0x1F, 0x20, 0x22, 0x5C, 0x7F, 0x80, 0xFF):
                data = bytearray(b"x" * length)
                data[at] = byte
                out.append(bytes(data))
    return out


@pytest.mark.parametrize("way", ["portable", "vector"])
def test_both_string_scanners_escape_every_byte(probe_module, way):
    for data in byte_strings():
        body, high = probe_module.escape(data, way)
        assert (body, high) == (escaped(data), any(b >= 0x80 for b in data)), data


@pytest.mark.parametrize(
    "name",
    ["plain ascii", "caf\u00e9", "\u20ac and \U0001F600", "\x7f stays"],
)
def test_to_json_returns_a_proper_str_ascii_or_not(probe_module, name):
    text = f"categories:\n- name: {quoted(name)}\n"
    written = same_as_reference(probe_module, "LicenseClassifications", text)
    assert written.isascii() == name.isascii()
    assert json.loads(written)["categories"][0]["name"] == name
    # A str like any other: hashes and compares with one built anew.
    again = "".join(list(written))
    assert hash(again) == hash(written) and again == written


def float_text(x):
    """How the writer shows a finite float, from Python's shortest repr:
    plain with a digit after the point for 1e-5 <= |x| < 1e16, else
    "1.5e-7"."""
    if x == 0:
        return "-0.0" if math.copysign(1, x) < 0 else "0.0"
    mantissa, _, exponent = repr(abs(x)).partition("e")
    whole, _, fraction = mantissa.partition(".")
    all_digits = whole + fraction
    digits = all_digits.lstrip("0")
    point = len(whole) + int(exponent or 0) - (len(all_digits) - len(digits))
    digits = digits.rstrip("0")
    sign = "-" if x < 0 else ""
    if -5 < point <= 16:
        if point <= 0:
            return f"{sign}0.{'0' * -point}{digits}"
        if point >= len(digits):
            return f"{sign}{digits}{'0' * (point - len(digits))}.0"
        return f"{sign}{digits[:point]}.{digits[point:]}"
    return f"{sign}{digits[0]}{'.' + digits[1:] if len(digits) > 1 else ''}e{point - 1}"


def random_doubles(count):
    generate = random.Random(7)
    out = []
    while len(out) < count:
        x = struct.unpack("<d", generate.getrandbits(64).to_bytes(8, "little"))[0]
        if math.isfinite(x):
            out.append(x)
    return out


FLOATS = {
    "few digits": [i / 10 for i in range(-300, 300)] + [i / 100 for i in range(1, 2000, 7)]
    + [i / 1000 + j for i in range(0, 1000, 37) for j in (0, 1, 77, 12345)]
    + [97.0, 1e15, 123456.789, 0.001, 1e-5, 1e-7, 4.35, 8.875, 2.675, 1.005],
    "powers": [10.0 ** e for e in range(-40, 40)] + [2.0 ** e for e in range(-80, 80, 3)]
    + [-(2.0 ** e) + 1 for e in range(1, 64, 4)],
    "long digits": [0.1 + 0.2, 1 / 3, 2 / 3, math.pi, -math.e, 9007199254740993.0, 4503599627370497.5,
                    5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 9999999999999998.0,
                    123456789012345678.0, 0.1 + 0.7, 1.1 * 1.1],
    "near integers": [n + d for n in (1, 10, 1000, 2 ** 52, 2 ** 53) for d in (-1e-9, -0.5, 0.5, 1e-9)],
    "random bits": random_doubles(3000),
    "random decimals": [round(random.Random(3).uniform(-1e6, 1e6), k) for k in range(10) for _ in range(50)],
}


@pytest.mark.parametrize("kind", FLOATS)
def test_floats_in_their_shortest_digits(probe_module, kind):
    values = FLOATS[kind]
    text = f"{PROBE_BASE}free: [{', '.join(repr(x) for x in values)}]\n"
    written = same_as_reference(probe_module, "Probe", text)
    block = written[written.index('"free": [') + len('"free": ['):]
    shown = [line.strip().rstrip(",") for line in block[:block.index("\n  ]")].splitlines()[1:]]
    assert shown == [float_text(x) for x in values]
