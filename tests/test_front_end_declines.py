"""Why the fast front ends leave a text to libyaml: each decline names the
construct met and where. The corpus of real documents declines only where
this table says, for the reason it says; everything else in it is taken."""

import pytest

# (front end, reason) of every corpus document a fast front end declines.
CORPUS_DECLINES = {
    "results/PixxzR__licence_non_conventional__output__scan-result.yml": ("block", "tag"),
    "results/PixxzR__license-copyleft__output__scan-result.yml": ("block", "tag"),
    "results/oss-review-toolkit__ort__cli__src__funTest__resources__semver4j-ort-result.yml": ("block", "tag"),
    # A `;` after a quoted value, inside a block mapping.
    "classifications/RoKrish14__ORT_scan__license-classifications.yml": ("block", "text after a node"),
    # A line holding only U+200B, a plain scalar where a key should be.
    "classifications/mrafiq709__oss-review-toolkit__license-classifications.yml":
        ("block", "mapping line without a key"),
}  # fmt: skip

# What starts at the offset of each reason the corpus shows.
CONSTRUCT_AT_OFFSET = {"tag": b"!<.", "text after a node": b";", "mapping line without a key": "\u200b".encode()}


def test_corpus_declines(probe_module, corpus):
    found = {}
    for folder in ["results", "repo-configs", "classifications", "other"]:
        for path in sorted((corpus / folder).glob("*")):
            text = path.read_text(encoding="utf-8")
            decline = probe_module.fast_decline(text)
            if decline is not None:
                front_end, reason, offset = decline
                found[f"{folder}/{path.name}"] = (front_end, reason)
                assert text.encode()[offset:].startswith(CONSTRUCT_AT_OFFSET[reason]), path.name
    assert found == CORPUS_DECLINES


@pytest.mark.parametrize(
    "text, words",
    [
        ("a:\n  é: &x 2\n", "the block front end declined: anchor at line 2 column 6 (byte 9)"),
        ('{"a": 1,\n "b": [1}\n', "the json front end declined: invalid JSON at line 2 column 9 (byte 17)"),
        ("# only a comment\n", "the block front end declined: no document at line 2 column 1 (byte 17)"),
    ],
)
def test_decline_in_words(probe_module, text, words):
    assert probe_module.describe_decline(text) == words


def test_taken_texts_have_no_decline(probe_module):
    assert probe_module.fast_decline("a: 1\n") is None
    assert probe_module.describe_decline('{"a": 1}') is None
