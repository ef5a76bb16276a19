"""Package URLs: read from text into their decoded parts, checked step by
step (the first failing step names the error), and written back in canonical
form, which reads again to the same value. Checked on the probe's `purl` key
(see tests/probe/records.hpp)."""

import json
import random
import re

import pytest

BASE = "required_item: {name: x}\n"
ESCAPE = "An escape sequence contains invalid characters"


def scalar(text):
    """`text` as a YAML double-quoted scalar, whatever it holds."""
    out = []
    for char in text:
        if char in '"\\':
            out.append("\\" + char)
        elif ord(char) < 0x20 or ord(char) == 0x7F:
            out.append(f"\\x{ord(char):02X}")
        else:
            out.append(char)
    return '"' + "".join(out) + '"'


def canonical(probe, purl):
    return json.loads(probe(BASE + f"purl: {scalar(purl)}\n"))["purl"]


def failure(probe, purl):
    with pytest.raises(ValueError) as caught:
        probe(BASE + f"purl: {scalar(purl)}\n")
    return str(caught.value)


def assert_round_trip(read, purl):
    """The canonical text of `purl` reads again to the same canonical text."""
    written = read(purl)
    assert read(written) == written, purl
    return written


@pytest.fixture
def read_in_process(probe_module):
    """Reads a purl through the probe module (JSON out), without a process
    per text: for the long runs."""

    def read(purl):
        doc = probe_module.Probe.from_yaml_str(BASE + f"purl: {scalar(purl)}\n")
        return json.loads(doc.to_json())["purl"]

    return read


# Every message a Package URL can fail with, each from the step that raises it.
@pytest.mark.parametrize(
    "purl, message",
    [
        ("", "URL scheme must be pkg"),
        ("PKG:npm/x", "URL scheme must be pkg"),
        ("npm/x", "URL scheme must be pkg"),
        (" pkg:npm/x", "URL scheme must be pkg"),
        ("pkg", "URL scheme must be pkg"),
        ("pkg:", "Missing required field package type"),
        ("pkg:///", "Missing required field package type"),
        ("pkg:?a=1", "Missing required field package type"),
        ("pkg:#src", "Missing required field package type"),
        ("pkg:npm", "Missing required field name"),
        ("pkg:1abc", "Missing required field name"),
        ("pkg:npm/", "Missing required field name"),
        ("pkg:npm/@1.0", "Missing required field name"),
        ("pkg:npm//", "Missing required field name"),
        ("pkg:npm///@1?a=1#s", "Missing required field name"),
        ("pkg:1abc/x", "Invalid package type"),
        ("pkg:npm/x?a", "Invalid qualifier"),
        ("pkg:npm/x?a=1&a=2", "Invalid qualifier"),
        ("pkg:npm/x%zz", ESCAPE),
        ("pkg:npm/x#a%2Fb", ESCAPE),
        ("pkg:maven/junit@4.13", "The namespace field must be present"),
        ("pkg:maven//n@1?a=1", "The namespace field must be present"),
    ],
)
def test_messages_carry_the_path_and_the_start_of_the_value(probe, purl, message):
    assert failure(probe, purl) == f"purl: {message} at line 2 column 7"


@pytest.mark.parametrize(
    "text, message",
    [
        ("purl:\n  pkg:npm\n", "purl: Missing required field name at line 3 column 3"),
        ("purl: 'npm/x'\n", "purl: URL scheme must be pkg at line 2 column 7"),
        ("purl:   1234\n", "purl: URL scheme must be pkg at line 2 column 9"),
        ("purl: {type: npm}\n", "purl: invalid type: map, expected A PURL string at line 2 column 7"),
        ("purl: [pkg:npm/x]\n", "purl: invalid type: sequence, expected A PURL string at line 2 column 7"),
    ],
)
def test_value_forms_and_positions(probe, text, message):
    with pytest.raises(ValueError) as caught:
        probe(BASE + text)
    assert str(caught.value) == message


# The first step that fails decides, even when later steps would fail too.
@pytest.mark.parametrize(
    "purl, message",
    [
        ("npm/x#a%2Fb", "URL scheme must be pkg"),
        ("pkg:1abc/x?a#%zz", ESCAPE),
        ("pkg:1abc/x?a#s", "Invalid qualifier"),
        ("pkg:?a", "Invalid qualifier"),
        ("pkg:1abc/%zz", "Invalid package type"),
        ("pkg:npm/%zz/@%zz", ESCAPE),
        ("pkg:maven/@1", "The namespace field must be present"),
        ("pkg:maven/%zz", ESCAPE),
        ("pkg:npm/x?checksum=sha1&b", "Invalid qualifier"),
        ("pkg:npm/?checksum=sha1", "Missing required field name"),
        ("pkg:npm/x?a=%zz&b", ESCAPE),
        ("pkg:npm/x?b&a=%zz", "Invalid qualifier"),
    ],
)
def test_the_first_failing_step_decides(probe, purl, message):
    assert failure(probe, purl) == f"purl: {message} at line 2 column 7"


@pytest.mark.parametrize(
    "purl, written",
    [
        ("pkg:npm/%40angular/core@1.0.0", "pkg:npm/%40angular/core@1.0.0"),
        ("pkg:PyPI/Django_Rest.Framework@3.0", "pkg:pypi/django-rest-framework@3.0"),
        ("pkg:NuGet/Newtonsoft.Json@13.0.1", "pkg:nuget/newtonsoft.json@13.0.1"),
        ("pkg:maven/junit/junit@4.13", "pkg:maven/junit/junit@4.13"),
        # Unknown types load and keep their parts as written.
        ("pkg:github/owner/repo@1.2", "pkg:github/owner/repo@1.2"),
        ("pkg:generic/x@1", "pkg:generic/x@1"),
        ("pkg:npm/x?B=2&a=1", "pkg:npm/x?a=1&b=2"),
        ("pkg:npm/x?a=", "pkg:npm/x"),
        ("pkg:npm/x#/src/./lib//", "pkg:npm/x#src/lib"),
    ],
)
def test_edge_cases(probe, purl, written):
    assert canonical(probe, purl) == written
    assert canonical(probe, written) == written


@pytest.mark.parametrize(
    "purl, written",
    [
        ("pkg:composer/Laravel/Framework@V10", "pkg:composer/Laravel/Framework@V10"),
        ("pkg:conan/OpenSSL@3.0?Channel=Stable", "pkg:conan/OpenSSL@3.0?channel=Stable"),
        ("pkg:pub/Flutter_Test@1.0", "pkg:pub/Flutter_Test@1.0"),
        ("pkg:cocoapods/AFNetworking@4.0.1#UIKit", "pkg:cocoapods/AFNetworking@4.0.1#UIKit"),
        ("pkg:swift/github.com/Alamofire/Alamofire@5.4.3",
         "pkg:swift/github.com/Alamofire/Alamofire@5.4.3"),
        ("pkg:hackage/Cabal_Syntax@3.10", "pkg:hackage/Cabal_Syntax@3.10"),
        ("pkg:bower/Jquery.UI", "pkg:bower/Jquery.UI"),
        ("pkg:GitHub/Owner/Repo", "pkg:github/Owner/Repo"),
        ("pkg:GENERIC/openssl@1.1.1", "pkg:generic/openssl@1.1.1"),
        ("pkg:a1.b+c-D/x", "pkg:a1.b+c-d/x"),
        ("pkg:x/y", "pkg:x/y"),
        # Unknown types have no namespace rule, known ones keep theirs.
        ("pkg:mavenish/junit", "pkg:mavenish/junit"),
        ("pkg:MAVEN/Org.Junit/JUnit@4", "pkg:maven/Org.Junit/JUnit@4"),
    ],
)
def test_any_type_of_the_right_form_is_accepted(probe, purl, written):
    assert canonical(probe, purl) == written


@pytest.mark.parametrize("type_", ["1abc", "-npm", ".npm", "+npm", "n_pm", "n%70m", "np m", "n:pm", "npü", "n@pm"])
def test_type_grammar(probe, type_):
    assert failure(probe, f"pkg:{type_}/x") == "purl: Invalid package type at line 2 column 7"


@pytest.mark.parametrize(
    "purl, written",
    [
        ("pkg:pypi/A--B__c..d", "pkg:pypi/a-b-c-d"),
        ("pkg:pypi/_x._", "pkg:pypi/-x-"),
        ("pkg:pypi/-._", "pkg:pypi/-"),
        ("pkg:pypi/Zope.Interface@5.0.DEV_1", "pkg:pypi/zope-interface@5.0.DEV_1"),
        ("pkg:PYPI/NS.A/Pkg_B", "pkg:pypi/NS.A/pkg-b"),
        # Only ASCII letters change case.
        ("pkg:pypi/%C3%9Cber_Pkg", "pkg:pypi/%C3%9Cber-pkg"),
        ("pkg:nuget/Ns/Newtonsoft_JSON.X", "pkg:nuget/Ns/newtonsoft_json.x"),
        ("pkg:nuget/%C3%9CBER", "pkg:nuget/%C3%9Cber"),
        ("pkg:maven/Org.Apache/Commons_IO@2.0", "pkg:maven/Org.Apache/Commons_IO@2.0"),
        ("pkg:maven//a//b", "pkg:maven/a/b"),
        ("pkg:npm/%40Scope.A/Pkg_B@1", "pkg:npm/%40Scope.A/Pkg_B@1"),
        ("pkg:cargo/Serde_JSON@1.0", "pkg:cargo/Serde_JSON@1.0"),
        ("pkg:gem/Rails.X@7", "pkg:gem/Rails.X@7"),
        ("pkg:golang/github.com/Gorilla/Mux@v1.8.0", "pkg:golang/github.com/Gorilla/Mux@v1.8.0"),
    ],
)
def test_type_rules(probe, purl, written):
    assert canonical(probe, purl) == written


# Which characters each part writes escaped: those outside printable ASCII
# always, and the part's own list.
PARTS = {  # text before and after the part, characters escaped in it
    "namespace": ("pkg:npm/a", "/n", "\"#%<>?@`{}"),
    "name": ("pkg:npm/a", "", "\"#%<>?@`{}/"),
    "version": ("pkg:npm/n@a", "", "\"#%<>?@`{}"),
    "qualifier value": ("pkg:npm/n?k=a", "", "\"#%&+<>?@"),
    "subpath": ("pkg:npm/n#a", "", "\"#%<>?@`"),
}
PRINTABLE_SPECIALS = "\"#%&+<>?@`{}/!$'()*,:;=[\\]^|~-._"
ALWAYS_ESCAPED = " \x00\x01\t\n\x1f\x7f\u00e9\u65e5\U0001F600"


def escaped(char):
    return "".join(f"%{byte:02X}" for byte in char.encode())


# A segment cannot hold "/" (tested below).
@pytest.mark.parametrize(
    "part, char",
    [
        (part, char)
        for part in PARTS
        for char in PRINTABLE_SPECIALS + ALWAYS_ESCAPED
        if not (char == "/" and part in ("namespace", "subpath"))
    ],
)
def test_encoding_table(probe, part, char):
    before, after, own = PARTS[part]
    always = char in ALWAYS_ESCAPED
    expected = escaped(char) if always or char in own else char
    written = canonical(probe, f"{before}{escaped(char)}b{after}")
    assert written == f"{before}{expected}b{after}"
    assert canonical(probe, written) == written


@pytest.mark.parametrize(
    "purl, written",
    [
        # Lowercase escapes are read, and written uppercase.
        ("pkg:npm/%c3%a9%2f", "pkg:npm/%C3%A9%2F"),
        # Escapes of plain characters are not kept.
        ("pkg:npm/%61%62@%31%2E0", "pkg:npm/ab@1.0"),
        # Unescaped text outside ASCII is taken as it is and written escaped.
        ("pkg:npm/\u65e5\u672c/\u00fc@\U0001F600", "pkg:npm/%E6%97%A5%E6%9C%AC/%C3%BC@%F0%9F%98%80"),
        ("pkg:npm/x?k=\u00e9&l=a b#d\u00e9j\u00e0", "pkg:npm/x?k=%C3%A9&l=a%20b#d%C3%A9j%C3%A0"),
        # Reserved characters left unescaped where the steps allow them.
        ("pkg:npm/a{b}", "pkg:npm/a%7Bb%7D"),
        ("pkg:npm/x@1@2", "pkg:npm/x%401@2"),
        ("pkg:npm/x?a=1?b=2", "pkg:npm/x%3Fa=1?b=2"),
        ("pkg:npm/x#a#b", "pkg:npm/x%23a#b"),
        ("pkg:npm/x@1/2", "pkg:npm/x@1/2"),
        ("pkg:npm/x?k=a=b+c", "pkg:npm/x?k=a=b%2Bc"),
        ("pkg:npm/x%00y", "pkg:npm/x%00y"),
    ],
)
def test_decoding_and_writing(probe, purl, written):
    assert canonical(probe, purl) == written
    assert canonical(probe, written) == written


BAD_ESCAPES = [
    "%zz",  # not hexadecimal: an error, not a literal "%"
    "%4",  # cut short
    "%",
    "%G1",
    "%1G",
    "100%",
    "%C3",  # a UTF-8 sequence cut short
    "%FF",
    "%80",
    "%C0%AF",  # overlong
    "%ED%A0%80",  # a surrogate
    "%F4%90%80%80",  # beyond U+10FFFF
    "\u00e9%A9",
]


@pytest.mark.parametrize("part", PARTS)
@pytest.mark.parametrize("bad", BAD_ESCAPES)
def test_bad_escapes_fail_in_every_part(probe, part, bad):
    before, after, _ = PARTS[part]
    assert failure(probe, before + bad + after) == f"purl: {ESCAPE} at line 2 column 7"


@pytest.mark.parametrize(
    "purl",
    [
        "pkg:npm/a%2Fb/n",
        "pkg:npm/%2F/n",
        "pkg:npm/a/%2f/n",
        "pkg:npm/n#a%2Fb",
        "pkg:npm/n#%2F",
        "pkg:npm/%zz/n",
        "pkg:npm/a/%FF/n",
    ],
)
def test_segments_that_do_not_decode_to_one_segment_fail(probe, purl):
    assert failure(probe, purl) == f"purl: {ESCAPE} at line 2 column 7"


@pytest.mark.parametrize(
    "purl, written",
    [
        ("pkg:npm//a//b///n", "pkg:npm/a/b/n"),
        ("pkg:///npm/x", "pkg:npm/x"),
        ("pkg:npm/./n", "pkg:npm/./n"),
        ("pkg:npm/../a/n", "pkg:npm/../a/n"),
        ("pkg:npm/a%20b/c%40d/n", "pkg:npm/a%20b/c%40d/n"),
        ("pkg:npm/a/%2Fn", "pkg:npm/a/%2Fn"),
        ("pkg:golang/github.com/a/b/c", "pkg:golang/github.com/a/b/c"),
        # Slashes after the name are dropped, ORT writes some.
        ("pkg:generic/unmanaged//foo%400.0.1/", "pkg:generic/unmanaged/foo%400.0.1"),
        ("pkg:npm/ns/x//", "pkg:npm/ns/x"),
        ("pkg:npm/ns/@1", "pkg:npm/ns@1"),
        ("pkg:maven/a/b/?c=1", "pkg:maven/a/b?c=1"),
        ("pkg:npm/x%2F", "pkg:npm/x%2F"),
    ],
)
def test_namespace_segments(probe, purl, written):
    assert canonical(probe, purl) == written
    assert canonical(probe, written) == written


@pytest.mark.parametrize(
    "subpath, written",
    [
        ("/src/./lib//", "src/lib"),
        ("a/../b", "a/b"),
        ("..//./", ""),
        ("", ""),
        ("/", ""),
        ("a/.../b", "a/.../b"),
        (".a/b.", ".a/b."),
        # Segments that decode to "." or ".." are dropped as well: written
        # back they would be dropped on reading.
        ("%2E/a/%2E%2E/%2e", "a"),
        ("%2E%2E%2E", "..."),
        ("a%20b/%40c", "a%20b/%40c"),
    ],
)
def test_subpath_cleaning(probe, subpath, written):
    expected = "pkg:npm/x" + (f"#{written}" if written else "")
    assert canonical(probe, f"pkg:npm/x#{subpath}") == expected
    assert canonical(probe, expected) == expected


@pytest.mark.parametrize(
    "qualifiers, written",
    [
        ("b=2&a=1&c=3", "a=1&b=2&c=3"),
        ("Repository_URL=x&ARCH=y", "arch=y&repository_url=x"),
        ("A.b-c_9=v", "a.b-c_9=v"),
        ("a=1&b=", "a=1"),
        ("a=&b=", ""),
        ("a=%20", "a=%20"),
        ("a=x%3Dy=z", "a=x=y=z"),
        ("a=%26%2B%3F%23%40", "a=%26%2B%3F%23%40"),
        ("url=https://h/p%3fq", "url=https://h/p%3Fq"),
        ("a=1#s", "a=1#s"),
    ],
)
def test_qualifiers(probe, qualifiers, written):
    expected = "pkg:npm/x" + (f"?{written}" if written else "")
    assert canonical(probe, f"pkg:npm/x?{qualifiers}") == expected
    assert canonical(probe, expected) == expected


@pytest.mark.parametrize(
    "qualifiers",
    [
        "a",
        "",  # a "?" with nothing after it is one pair without "="
        "=1",
        "a=1&",
        "a=1&&b=2",
        "&a=1",
        "a b=1",
        "a%62=1",
        "a:b=1",
        "\u00e9=1",
        "a=1&A=2",
        "a=1&b=2&a=1",
        # A key named twice fails even when one of its values is empty.
        "a=&a=1",
        "a=1&a=",
    ],
)
def test_invalid_qualifiers(probe, qualifiers):
    assert failure(probe, f"pkg:npm/x?{qualifiers}") == "purl: Invalid qualifier at line 2 column 7"


@pytest.mark.parametrize(
    "value, written",
    [
        ("sha1:ab", "sha1:ab"),
        ("SHA256:AB,sha1:Cd", "sha1:Cd,sha256:AB"),
        ("sha512:c,MD5:a,sha1:b", "md5:a,sha1:b,sha512:c"),
        ("sha1%3Aab%2Csha256%3Acd", "sha1:ab,sha256:cd"),
        ("sha1:a:b", "sha1:a:b"),
        ("sha1:", "sha1:"),
        (":x", ":x"),
        ("sha-1:a,sha1:b", "sha-1:a,sha1:b"),
    ],
)
@pytest.mark.parametrize("key", ["checksum", "CheckSum"])
def test_checksum_is_normalized(probe, key, value, written):
    assert canonical(probe, f"pkg:npm/x?{key}={value}&a=1") == f"pkg:npm/x?a=1&checksum={written}"


@pytest.mark.parametrize(
    "value",
    [
        "ab",
        "sha1:ab,",
        ",sha1:ab",
        "sha1:ab,cd",
        # An algorithm named twice is refused, with the same or another value.
        "sha1:ab,sha1:ab",
        "sha1:ab,SHA1:cd",
        "md5:x,sha1:ab,sha256:y,Sha1:ab",
    ],
)
def test_invalid_checksums(probe, value):
    assert failure(probe, f"pkg:npm/x?checksum={value}") == (
        "purl: Invalid qualifier at line 2 column 7"
    )


def test_other_qualifiers_are_not_checked_as_checksums(probe):
    assert canonical(probe, "pkg:npm/x?checksums=ab") == "pkg:npm/x?checksums=ab"


def test_python_view_is_the_canonical_text(probe_module):
    doc = probe_module.Probe.from_yaml_str(BASE + "purl: 'pkg:PyPI/A_B@1?Z=1&y=%2B#./s'\n")
    assert doc.purl == "pkg:pypi/a-b@1?y=%2B&z=1#s"
    assert json.loads(doc.to_json())["purl"] == doc.purl
    assert doc.to_dict()["purl"] == doc.purl


ROUND_TRIP_PIECES = [
    "/", "/", "@", "?", "#", "&", "=", ",", ":", "%", "%2F", "%2f", "%40", "%25", "%3F", "%23",
    "%2E", "%C3%BC", "%zz", "a", "B", "1", ".", "..", "-", "_", "+", " ", "\u00fc", "\u65e5",
    "`", "{", "\"", "<", "npm", "maven", "pypi", "nuget", "checksum=", "SHA1:", "Ab_c.D",
]


def generated_purls(count):
    rng = random.Random(20240611)
    types = ["npm", "maven", "PyPI", "nuget", "github", "a+b", "x"]
    for _ in range(count):
        body = "".join(rng.choice(ROUND_TRIP_PIECES) for _ in range(rng.randint(1, 14)))
        yield f"pkg:{rng.choice(types)}/{body}"


def test_round_trip_of_generated_texts(read_in_process):
    loaded = 0
    for purl in generated_purls(3000):
        try:
            written = read_in_process(purl)
        except ValueError:
            continue
        loaded += 1
        assert read_in_process(written) == written, purl
    # The pieces are picked so that many of the texts are Package URLs.
    assert loaded > 1000


def corpus_purls(corpus):
    found = {}
    for path in sorted((corpus / "results").glob("*.yml")):
        for line in path.read_text(encoding="utf-8").splitlines():
            match = re.fullmatch(r"\s*purl: (.*)", line)
            if match:
                found.setdefault(match.group(1), path.name)
    return found


def test_purls_of_the_corpus(corpus, read_in_process, probe_module):
    found = corpus_purls(corpus)
    if not found:
        pytest.skip("no purl in the corpus")
    for text, file in found.items():
        yaml = BASE + f"purl: {text}\n"
        if text in ('""', "''"):
            with pytest.raises(ValueError, match=r"^purl: URL scheme must be pkg at line 2 column 7$"):
                probe_module.Probe.from_yaml_str(yaml)
            continue
        written = json.loads(probe_module.Probe.from_yaml_str(yaml).to_json())["purl"]
        assert read_in_process(written) == written, (file, text)
