"""The front end for the block style of ORT's YAML writer: every text it takes
gives exactly the events libyaml gives; every text outside what it knows is
declined and read by libyaml. `compare_tapes` is None for a declined text,
True for a taken one whose events equal libyaml's, else the first
difference."""

import random

import pytest

from conftest import ROOT, corpus_dir


def taken(text, id):
    return pytest.param(text, True, id=id)


def declined(text, reason, offset, id):
    """A text the front end declines, with the reason it gives and the byte
    where it meets what it declines."""
    return pytest.param(text, (reason, offset), id=id)


def nested(depth):
    """Block mappings `depth` deep, the root counting as one."""
    return "".join(" " * i + "k:\n" for i in range(depth - 1)) + " " * (depth - 1) + "k: v\n"


CASES = [
    # What ORT's writer writes.
    taken('---\nrepository:\n  vcs:\n    type: "Git"\n    url: ""\n    revision: "abc"\n', "document"),
    taken("a:\n- x\n- y\nb: 1\n", "indentless sequence"),
    taken("a:\n- id: 1\n  b:\n  - 2\n- id: 3\nc: 4\n", "mappings in indentless entries"),
    taken("- a: 1\n  b: 2\n- - x\n  - y\n- -   z\n", "mappings and sequences in entries"),
    taken("a:\n    - x\n    -\n      - y\n", "deeper sequences"),
    taken("a:\nb: \nc: # c\n- \n-\n", "empty values"),
    taken('"k:1": 1\n\'k #2\' : 2\nk3 : 3\n"": 4\n', "quoted keys, space before the colon"),
    taken("a: {}\nb: [ ]\nc: { }\nd:\n- []\n", "empty flow collections"),
    taken("a: [x, 'y', \"z, w\", v u  , -1]\nb: [x,]\n", "flow sequence of scalars"),
    taken("# head\n\n---  # start\n# c\na: 1  # c\n   # c\nb: 2\n", "comments"),
    taken("a: 1\r\nb:\r\n- \"x\r\n  y\"\r\n- |\r\n  z\r\n", "CRLF line ends"),
    taken("a: 1\nb: \"x\"", "no final line break"),
    taken("\ufeff---\na: 1\n", "byte order mark at the start"),
    taken("a: ü日😀\n'ü': \"ü\"\n", "non-ASCII"),
    taken("k" * 1024 + ": 1\n", "key of 1024 characters"),
    taken(nested(128), "nesting limit"),
    # Plain scalars.
    taken("a: b  \nc: d # e\nf: g#h\ni: j:k\nl: -1\nm: ?x\nn: :x\no: x - y\n", "plain ends"),
    taken("a: b\n  c\n\n   d\n\n\n  e\nf: x\n", "multi-line plain"),
    taken("- a\n  b\n  # c\n- d\n", "multi-line plain ends at a comment"),
    taken("a:\n  x\n y\n", "multi-line plain below its key"),
    # Double-quoted scalars.
    taken(r'a: "\0\a\b\t\	\n\v\f\r\e\ \"\/\\\N\_\L\P"' + "\n", "escapes"),
    taken(r'a: "\x41\u00e9\U0001F600\x00\uFFFE"' + "\n", "hexadecimal escapes"),
    taken('a: "x  \n   y\n\n  z \t\n\n\n w"\n', "double-quoted folding"),
    taken('a: "x \\\n   y\\\n\n z\\\n"\n', "escaped line breaks"),
    taken('a: "x\\\n  \\ y \\\t"\n', "escaped blanks"),
    taken('a:\n  b: "x\ny"\n  c: 1\n', "continuation left of the key"),
    taken('a: "x\n..."\n', "dots inside a quoted scalar"),
    # Single-quoted scalars.
    taken("a: 'it''s'\nb: 'x\n\n  y  \n z'\nc: '\\n'\n", "single-quoted"),
    # Block scalars.
    taken("a: |\n  x\n\n   y\n\n\nb: >\n  x\n  y\n\n  z\n   w\n  v\n", "literal and folded"),
    taken("a: |-\n  x\n\nb: |+\n  x\n\n\nc: >-\n  x\n", "chomping"),
    taken("a: | # c\n  x\n # c\nb: |\nc: |\n\n", "empty and commented"),
    taken("- |\n x\n- >\n  y\n   z\n  w\n", "block scalars in entries"),
    taken("a: |\n  x", "block scalar at the end"),
    # Outside the subset, or not YAML: libyaml reads it.
    declined("", "no document", 0, "empty"),
    declined("# only a comment\n", "no document", 17, "no document"),
    declined("a\n", "scalar at the root", 0, "root scalar"),
    declined("%YAML 1.1\n---\na: 1\n", "directive", 0, "directive"),
    declined("a: 1\n...\n", "document end marker", 5, "document end"),
    declined("a: 1\n---\nb: 2\n", "second document", 5, "second document"),
    declined("a: !t x\n", "tag", 3, "tag"),
    declined("a: &x 1\nb: *x\n", "anchor", 3, "anchor and alias"),
    declined("? a\n: b\n", "explicit key or value indicator", 0, "complex key"),
    declined("a: {b: 1}\n", "flow mapping", 3, "flow mapping"),
    declined("a: [[x]]\n", "nested flow collection", 4, "nested flow sequence"),
    declined("a: [x,\n  y]\n", "flow sequence over lines", 6, "flow sequence over lines"),
    declined("a: [x: y]\n", "colon in a flow sequence", 5, "colon in a flow sequence"),
    declined("a: [x ", "flow sequence over lines", 6, "unterminated flow sequence"),
    declined("a: |2\n   x\n", "indentation indicator", 4, "indentation indicator"),
    declined("a:\n\t- x\n", "tab in indentation", 3, "tab in indentation"),
    declined("a:\tb\n", "tab between tokens", 2, "tab after a colon"),
    declined("-\tx\n", "tab between tokens", 1, "tab after a dash"),
    declined("a: 1\n\ufeffb: 2\n", "byte order mark past the start", 5, "byte order mark later"),
    declined("a: x\u0085y\n", "Unicode line break", 4, "NEL"),
    declined('a: "x\u2028y"\n', "Unicode line break", 5, "line separator"),
    declined("a: x\x01\n", "control character", 4, "control character"),
    declined("a: x\x7f\n", "DEL", 4, "DEL"),
    declined("a: \ufffe\n", "noncharacter U+FFFE or U+FFFF", 3, "U+FFFE"),
    declined("a: 1\rb: 2\n", "carriage return without line feed", 4, "CR alone"),
    declined("k" * 1025 + ": 1\n", "key longer than 1024 characters", 0, "key of 1025 characters"),
    declined('"a\n b": 1\n', "key over several lines", 0, "key over two lines"),
    declined("a:\n  b: 1\n c: 2\n", "unexpected indentation", 11, "key between two indentations"),
    declined("- a: 1\n b: 2\n", "unexpected indentation", 8, "key left of its mapping"),
    declined("a: b\n  c: d\n", "key in a multi-line plain scalar", 7, "key inside a plain scalar"),
    declined("a: b: c\n", "mapping on a key's line", 3, "two colons"),
    declined("a: - b\n", "sequence entry on a key's line", 3, "entry after a colon"),
    declined("a: @x\n", "reserved indicator", 3, "reserved indicator"),
    declined("a: %x\n", "directive indicator starting a scalar", 3, "percent sign"),
    declined(r'a: "\q"' + "\n", "unknown or malformed escape", 4, "unknown escape"),
    declined(r'a: "\'"' + "\n", "unknown or malformed escape", 4, "quote escape libyaml does not know"),
    declined(r'a: "\ud83d"' + "\n", "surrogate escape", 4, "surrogate escape"),
    declined('a: "x\n', "unterminated quoted scalar", 3, "unterminated quote"),
    declined("a: 'x\n---\ny'\n", "document marker in a quoted scalar", 6,
             "document marker in a quoted scalar"),
    declined('a: "x"y\n', "text after a node", 6, "text after a quoted scalar"),
    declined(nested(129), "nesting limit", 8640, "beyond the nesting limit"),
    declined("a: *x\n", "alias", 3, "alias"),
    declined("a: 1\n[b]: c\n", "complex key", 5, "flow sequence as a key"),
    declined("a: ]\n", "stray flow indicator", 3, "bracket as a value"),
    declined("a: [b}\n", "stray flow indicator", 5, "brace in a flow sequence"),
    declined("a: [b, {c: d}]\n", "nested flow collection", 7, "flow mapping in a flow sequence"),
    declined("a: [- x]\n", "block indicator in a flow sequence", 4, "entry in a flow sequence"),
    declined("a: [x #c]\n", "comment in a flow sequence", 6, "comment in a flow sequence"),
    declined("[a, b]\n", "flow collection at the root", 0, "root flow sequence"),
    declined("a: b\tc\n", "tab in a plain scalar", 4, "tab in a plain scalar"),
    declined("a: \x80\n", "C1 control", 3, "C1 control"),
    declined('a: "\\U00110000"\n', "escape beyond U+10FFFF", 4, "escape beyond Unicode"),
    declined("a: 1\nb\n", "mapping line without a key", 5, "line without a colon"),
    declined("a: 1\n- b\n", "unexpected indentation", 5, "entry among keys"),
    declined('"a":b\n', "colon without a space after it", 3, "colon before a plain scalar"),
    declined("a: |x\n", "text in a block scalar header", 4, "block scalar header"),
]


@pytest.mark.parametrize("text, outcome", CASES)
def test_taken_as_libyaml_reads_it_or_declined(probe_module, text, outcome):
    if outcome is True:
        assert probe_module.compare_tapes(text) is True
    else:
        assert probe_module.compare_tapes(text) is None
        assert probe_module.fast_decline(text) == ("block", *outcome)


KINDS = {
    "results": "OrtResult",
    "repo-configs": "RepositoryConfiguration",
    "classifications": "LicenseClassifications",
}
SAMPLE_KINDS = {
    "ort-result.yml": "OrtResult",
    "repository-configuration.ort.yml": "RepositoryConfiguration",
    "license-classifications.yml": "LicenseClassifications",
}


def documents():
    """(kind or None, path) of the samples and of every corpus document."""
    found = [
        pytest.param(SAMPLE_KINDS[path.name], path, id=path.name)
        for path in sorted((ROOT / "samples").glob("*.yml"))
    ]
    corpus = corpus_dir()
    for folder in ["results", "repo-configs", "classifications", "other"]:
        for path in sorted((corpus / folder).glob("*")) if corpus.is_dir() else []:
            found.append(pytest.param(KINDS.get(folder), path, id=f"{folder}/{path.name[:60]}"))
    return found


@pytest.mark.parametrize("kind, path", documents())
def test_documents_read_the_same_either_way(probe_module, kind, path):
    text = path.read_text(encoding="utf-8")
    assert probe_module.compare_tapes(text) in (None, True)
    if kind:
        fast = probe_module.load(kind, text, "fast")
        assert fast[:2] == probe_module.load(kind, text, "libyaml")[:2]


# What the front end takes of the corpus, in each folder: all but the
# documents with tags, and the two classifications that are not YAML.
SHARES = {"results": 0.85, "repo-configs": 0.95, "classifications": 0.85, "other": 0.9}


def test_share_of_the_corpus_taken(probe_module, corpus):
    for folder, share in SHARES.items():
        paths = sorted((corpus / folder).glob("*"))
        taken = sum(probe_module.compare_tapes(path.read_text(encoding="utf-8")) is True for path in paths)
        assert taken >= share * len(paths), folder


def ort_result(packages):
    """An ORT result as ORT's YAML writer writes it."""
    environment = (
        '  environment:\n    ort_version: "25.1.0"\n    build_jdk: "21.0.5+11-LTS"\n'
        '    java_version: "21.0.5"\n    os: "Linux"\n    processors: 16\n'
        '    max_memory: 17179869184\n    variables:\n      JAVA_HOME: "/opt/java/openjdk"\n'
    )

    def vcs(indent):
        pad = " " * indent
        return (f'{pad}type: "Git"\n{pad}url: "https://git.example.org/app.git"\n'
                f'{pad}revision: "v1"\n{pad}path: ""\n')

    out = [
        "---\nrepository:\n  vcs:\n", vcs(4), "  vcs_processed:\n", vcs(4),
        '  config:\n    excludes:\n      paths:\n      - pattern: "docs/**"\n'
        '        reason: "DOCUMENTATION_OF"\n        comment: "Not \\"shipped\\"."\n',
        'analyzer:\n  start_time: "2025-03-01T10:00:00Z"\n  end_time: "2025-03-01T10:12:31.123456Z"\n',
        environment,
        "  config:\n    allow_dynamic_versions: false\n    skip_excluded: true\n"
        "  result:\n    projects: []\n    packages:\n",
    ]  # fmt: skip
    for i in range(packages):
        out.append(
            f'    - id: "Maven:org.example:lib-{i}:1.{i}.0"\n'
            f'      purl: "pkg:maven/org.example/lib-{i}@1.{i}.0"\n'
            f'      authors:\n      - "Jane Doe"\n      - "The lib-{i} authors \\u00e9"\n'
            f'      declared_licenses:\n      - "MIT"\n'
            f'      declared_licenses_processed:\n        spdx_expression: "MIT"\n'
            f'      description: "A library with a description long enough for the writer to\\\n'
            f'        \\ split it over two lines."\n'
            f'      homepage_url: "https://lib-{i}.example.org"\n'
            f'      binary_artifact:\n        url: ""\n'
            f'        hash:\n          value: ""\n          algorithm: ""\n'
            f'      source_artifact:\n        url: "https://repo.example.org/lib-{i}-sources.jar"\n'
            f'        hash:\n          value: "0741c7a87ce42c8218072e8c35bf992dc9e9c616"\n'
            f'          algorithm: "SHA-1"\n'
            f"      vcs:\n{vcs(8)}      vcs_processed:\n{vcs(8)}"
        )
    out += ['evaluator:\n  start_time: "2025-03-01T11:48:00Z"\n  end_time: "2025-03-01T11:48:05Z"\n',
            environment, "  violations:\n"]  # fmt: skip
    for i in range(0, packages, 3):
        out.append(
            f'  - rule: "COPYLEFT"\n    pkg: "Maven:org.example:lib-{i}:1.{i}.0"\n    license: "MIT"\n'
            f'    license_sources:\n    - "DECLARED"\n    severity: "ERROR"\n'
            f'    message: "Copyleft in lib-{i}."\n'
            f"    how_to_fix: |\n      Remove the dependency.\n\n      See the policy page.\n"
        )
    return "".join(out)


def test_generated_result_reads_fast(probe_module):
    text = ort_result(50)
    json_text, error, route = probe_module.load("OrtResult", text, "fast")
    assert (error, route) == (None, "fast")
    assert json_text == probe_module.load("OrtResult", text, "libyaml")[0]
    assert probe_module.compare_tapes(text) is True


@pytest.mark.parametrize(
    "text, route",
    [
        ("required_item: {name: x}\n", "libyaml"),
        ("required_item:\n  name: x\nother: [1, 2]\n", "fast"),
        ("required_item:\n  name: 7\n  bogus: 1\n", "fallback"),
        ("required_item:\n  nam: x\n", "fallback"),
    ],
)
def test_loads_end_as_libyamls_do(probe_module, text, route):
    """A load that fails on the fast tape is read again by libyaml: its
    message, with libyaml's positions, is the one given."""
    fast = probe_module.load("Probe", text, "fast")
    assert fast[:2] == probe_module.load("Probe", text, "libyaml")[:2]
    assert fast[2] == route


# Bytes and pieces that change how YAML reads, to mutate texts with.
PIECES = [" ", "  ", "\t", "\n", "\r", "\r\n", ":", ": ", "#", " #", "-", "- ", '"', "'", "''", "\\",
          "\\\n", "|", ">", "|-", "[", "]", "{", "}", ",", "?", "!", "&", "*", "%", "a", "é", "\x7f",
          "\x00", "\u0085", "\u2028", "\ufeff", "---", "...", "\n---\n"]  # fmt: skip


def test_mutated_texts_are_declined_or_read_as_libyaml_reads_them(probe_module):
    seed_texts = [case.values[0] for case in CASES if case.values[1] is True] + [ort_result(2)]
    rng = random.Random(7)
    outcomes = {None: 0, True: 0}
    for _ in range(10000):
        text = rng.choice(seed_texts)
        for _ in range(rng.choice([1, 1, 2, 3])):
            at = rng.randrange(len(text) + 1)
            cut = rng.choice([0, 0, 1, 2])
            text = text[:at] + rng.choice(PIECES + [""]) + text[at + cut :]
        outcome = probe_module.compare_tapes(text)
        assert outcome in outcomes, (outcome, text)
        outcomes[outcome] += 1
    # Enough of them are taken for the test to mean something.
    assert outcomes[True] > 2000
