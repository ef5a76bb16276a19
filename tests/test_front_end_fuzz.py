"""Mutated documents read both ways: through the fast front ends (as every
load goes) and through libyaml alone. Wherever a fast front end takes a
text its tape must be libyaml's, and the two loads must give the same JSON
or the same message. The inputs are the mutations of tools/fuzz.py, from a
fixed seed: of the samples, of their JSON forms and of the shapes that once
made loads slow or large."""

import importlib.util
import os
import random

import pytest

from conftest import ROOT
from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

SAMPLES = {
    "license-classifications.yml": LicenseClassifications,
    "repository-configuration.ort.yml": RepositoryConfiguration,
    "ort-result.yml": OrtResult,
}
# Inputs per group (the hostile shapes are larger); a tenth under the
# sanitizers, which read about ten times slower.
CASES = {"yaml": 1000, "json": 1000, "hostile": 300}
if "ASAN_OPTIONS" in os.environ:
    CASES = {group: count // 10 for group, count in CASES.items()}


def fuzz_tool():
    spec = importlib.util.spec_from_file_location("ombrix_fuzz_tool", ROOT / "tools/fuzz.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


fuzz = fuzz_tool()


def sample_inputs(rng, count, as_json):
    """(kind, text): a mutated sample, or its mutated JSON form."""
    documents = []
    for name, cls in SAMPLES.items():
        text = (ROOT / "samples" / name).read_text(encoding="utf-8")
        documents.append((cls.__name__, cls.from_yaml_str(text).to_json() if as_json else text))
    snippets = fuzz.JSON_SNIPPETS + fuzz.SNIPPETS if as_json else fuzz.SNIPPETS
    for _ in range(count):
        kind, text = rng.choice(documents)
        yield kind, fuzz.mutate(text, rng, snippets)


def hostile_inputs(rng, count):
    for _ in range(count):
        text = fuzz.hostile(rng)
        yield "OrtResult", fuzz.mutate(text, rng) if rng.random() < 0.5 else text


GROUPS = {
    "yaml": lambda rng, count: sample_inputs(rng, count, as_json=False),
    "json": lambda rng, count: sample_inputs(rng, count, as_json=True),
    "hostile": hostile_inputs,
}


@pytest.mark.parametrize("group", GROUPS)
def test_fast_front_ends_read_mutated_documents_as_libyaml_does(probe_module, group):
    rng = random.Random(f"front ends {group}")
    differences = []
    for kind, text in GROUPS[group](rng, CASES[group]):
        difference = fuzz.front_end_difference(probe_module, kind, text)
        if difference:
            differences.append(f"{difference}\n  input: {text!r:.300}")
    assert not differences, f"{len(differences)} of {CASES[group]} inputs:\n" + "\n".join(differences[:5])
