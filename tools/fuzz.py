#!/usr/bin/env python3
"""Feeds mutated copies of the bundled samples (and of the corpus, when it is
around) to every document class, to catch crashes and sanitizer reports on
bad input. Run it against the sanitizer build:

    make build SANITIZE=1 && tools/env tools/sanitized python3 tools/fuzz.py --runs 20000

Besides mutations, a share of the inputs are built from shapes that once
made loads slow or large: sets of crafted identities, findings with NaN
scores, and anchored nodes aliased many times into the places that buffer
or hold values (keys a run drops or keeps, tool options, provenances).

Every load must either succeed or raise ValueError; anything else stops the
run with the input that caused it written to build/fuzz-failure.yml.

With --front-ends, the seeds also include the JSON forms of the documents
that load, and every input is also read by the fast front ends and by
libyaml alone through the probe module (build/release, or
$OMBRIX_PROBE_MODULE_DIR): the fast tape must equal libyaml's wherever a
fast front end takes the text, and both loads must give the same JSON or
the same message.

    make build && tools/env python3 tools/fuzz.py --front-ends --runs 100000
"""

import argparse
import os
import pathlib
import random
import sys

from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

ROOT = pathlib.Path(__file__).resolve().parent.parent
CLASSES = [LicenseClassifications, RepositoryConfiguration, OrtResult]
SEED_SIZE_LIMIT = 200_000  # bytes; larger corpus files would slow every run
# Bits of JSON for the JSON forms of the documents.
JSON_SNIPPETS = ['"', '\\"', "\\\\", "\\/", "\\n", "\\u00e9", "\\u2028", "\\ud83d\\ude00", "\\ud83d", "\\x41",
                 ": ", ", ", "{}", "[]", "null", "true", "1e5", "-0", "0.5", "  ", "\r\n", "\t", "\u2028", "\u0085"]
SNIPPETS = ["&a ", "*a", "!t ", "- ", ": ", "{", "}", "[", "]", ",", "~", "''", '"', "\n", "  ", "---\n",
            "...\n", "0x1F", "1e400", "-0", ".inf", "? ", "|\n", ">\n", "#", "\t", "\\", "\u00e9", "\ufeff"]


def seeds():
    texts = [path.read_text(encoding="utf-8") for path in sorted((ROOT / "samples").glob("*.yml"))]
    corpus = pathlib.Path(os.environ.get("OMBRIX_CORPUS") or ROOT.parent / "shared/corpus")
    for folder in ("classifications", "repo-configs", "results"):
        for path in sorted((corpus / folder).glob("*"))[:40]:
            try:
                if path.stat().st_size <= SEED_SIZE_LIMIT:
                    texts.append(path.read_text(encoding="utf-8"))
            except (OSError, UnicodeDecodeError):
                pass
    return texts


def mutate(text, rng, snippets=SNIPPETS):
    for _ in range(rng.randint(1, 4)):
        position = rng.randrange(len(text) + 1)
        choice = rng.random()
        if choice < 0.4:
            text = text[:position] + rng.choice(snippets) + text[position:]
        elif choice < 0.7:
            text = text[:position] + text[position + rng.randint(1, 20):]
        else:
            other = rng.randrange(len(text) + 1)
            text = text[:position] + text[other:other + rng.randint(1, 200)] + text[position:]
    return text


VCS = '{type: Git, url: "https://x.org/r.git", revision: abc, path: ""}'
REPOSITORY = f"repository:\n  vcs: {VCS}\n  vcs_processed: {VCS}\n  config: {{}}\n"
ENVIRONMENT = "{ort_version: '5', build_jdk: '2', java_version: '2', os: L, processors: 8, max_memory: 8}"
RUN = f"  start_time: s\n  end_time: e\n  environment: {ENVIRONMENT}\n"


def crafted_numbers(rng, count):
    """Signed 64-bit integers that share their low bits, or that differ in
    a few high ones."""
    step = rng.choice([1 << 32, 1 << 40, 1 << 62, 0x9E3779B97F4A7C15])
    return [(k * step) % (1 << 64) - (1 << 63) for k in range(count)]


def alias_fan(rng):
    """An anchored list aliased many times, as a flow mapping."""
    items = ", ".join(rng.choice(["a", "1", "'q'", "{k: v}", "[x]", ".nan"]) for _ in range(rng.randint(1, 300)))
    return "{a: &x [" + items + "], b: [" + ", ".join(["*x"] * rng.randint(1, 60)) + "]}"


def hostile(rng):
    """An ORT result built from one of the hostile shapes."""
    shape = rng.randrange(6)
    if shape == 0:
        numbers = crafted_numbers(rng, rng.randint(10, 2000))
        edges = ", ".join(f"{{from: 0, to: {n}}}" for n in numbers)
        roots = ", ".join(f"{{pkg: {n}, issues: [], dependencies: [{{pkg: {n}, issues: []}}]}}" for n in numbers[:200])
        graph = f"{{packages: [], nodes: [], edges: [{edges}], scope_roots: [{roots}], scopes: {{}}}}"
        return REPOSITORY + "analyzer:\n" + RUN + f"  config: {{}}\n  result: {{projects: [], packages: [], dependency_graphs: {{g: {graph}}}}}\n"
    if shape == 1:
        score = rng.choice([".nan", ".NaN", ".NAN", "1e-400", "-0.0", "0"])
        finding = f"{{license: MIT, location: {{path: p, start_line: 1, end_line: 2}}, score: {score}}}"
        findings = ", ".join([finding] * rng.randint(2, 2000))
        summary = f"{{start_time: s, end_time: e, licenses: [{findings}]}}"
        artifact = "{source_artifact: {url: u, hash: {value: h, algorithm: MD5}}}"
        result = f"{{provenance: {artifact}, scanner: {{name: n, version: '1', configuration: c}}, summary: {summary}}}"
        return REPOSITORY + "scanner:\n" + RUN + f"  config: {{}}\n  provenances: []\n  scan_results: [{result}]\n  scanners: {{}}\n  files: []\n"
    fan = alias_fan(rng)
    if shape == 2:  # a key the run drops, or one it keeps
        run = RUN.replace(f"environment: {ENVIRONMENT}", rng.choice(
            [f"environment: {ENVIRONMENT}", "environment: " + fan, f"environment: {ENVIRONMENT[:-1]}, junk: {fan}}}"]))
        return REPOSITORY + "analyzer:\n" + run + f"  config: {{}}\n  junk: {fan}\n"
    if shape == 3:  # free-form options
        return REPOSITORY + "scanner:\n" + RUN + f"  config: {{scanners: {{S: {fan}}}}}\n  provenances: []\n  scanners: {{}}\n  files: []\n"
    if shape == 4:  # tried forms
        provenance = f"{{source_artifact: {{url: u, hash: {{value: h, algorithm: MD5}}}}, junk: {fan}}}"
        return REPOSITORY + "scanner:\n" + RUN + f"  config: {{}}\n  provenances: [{{id: 'A:b:c:d', package_provenance: {provenance}}}]\n  scanners: {{}}\n  files: []\n"
    return REPOSITORY + f"advisor:\n{RUN}  config: {{advisors: {{A: {fan}}}}}\n  results: {{}}\n"


def json_forms(texts):
    """The library's JSON of each text that loads as some document class."""
    forms = []
    for text in texts:
        for cls in CLASSES:
            try:
                forms.append(cls.from_yaml_str(text).to_json())
                break
            except ValueError:
                pass
    return forms


def probe_module():
    """The probe module of the release build (or $OMBRIX_PROBE_MODULE_DIR)."""
    folder = os.environ.get("OMBRIX_PROBE_MODULE_DIR") or str(ROOT / "build/release")
    sys.path.insert(0, folder)
    import _ombrix_probe
    return _ombrix_probe


def front_end_difference(probe, kind, text):
    """How the fast front ends and libyaml part on the text, or None: a fast
    tape unlike libyaml's, a load whose JSON or message differs from
    libyaml's, or a route that does not fit whether a fast front end took
    the text."""
    tapes = probe.compare_tapes(text)
    if tapes is not None and tapes is not True:
        return f"the tapes differ: {tapes}"
    fast = probe.load(kind, text, "fast")
    alone = probe.load(kind, text, "libyaml")
    if fast[:2] != alone[:2]:
        return f"{kind} loads differ: fast front ends {fast[:2]!r:.500} against libyaml {alone[:2]!r:.500}"
    if (fast[2] == "libyaml") != (tapes is None):
        return f"{kind} load took route {fast[2]!r} where compare_tapes gave {tapes!r}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--front-ends", action="store_true",
                        help="also compare the fast front ends with libyaml (probe module)")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    texts = seeds()
    probe = None
    if args.front_ends:
        probe = probe_module()
        texts += json_forms(texts)
    outcomes = {"loaded": 0, "ValueError": 0}
    for run in range(args.runs):
        if rng.random() < 0.2:
            text = hostile(rng)
            if rng.random() < 0.5:
                text = mutate(text, rng)
        else:
            seed = rng.choice(texts)
            text = mutate(seed, rng, JSON_SNIPPETS + SNIPPETS if seed.startswith("{") else SNIPPETS)
        for cls in CLASSES:
            try:
                difference = probe and front_end_difference(probe, cls.__name__, text)
                if difference:
                    raise AssertionError(difference)
                doc = cls.from_yaml_str(text)
                doc.to_json(), doc.to_dict(), repr(doc)
                outcomes["loaded"] += 1
            except ValueError:
                outcomes["ValueError"] += 1
            except Exception:
                (ROOT / "build").mkdir(exist_ok=True)
                (ROOT / "build/fuzz-failure.yml").write_text(text, encoding="utf-8")
                raise
    print(f"{args.runs} inputs: {outcomes}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
