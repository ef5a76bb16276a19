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


def mutate(text, rng):
    for _ in range(rng.randint(1, 4)):
        position = rng.randrange(len(text) + 1)
        choice = rng.random()
        if choice < 0.4:
            text = text[:position] + rng.choice(SNIPPETS) + text[position:]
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    texts = seeds()
    outcomes = {"loaded": 0, "ValueError": 0}
    for run in range(args.runs):
        if rng.random() < 0.2:
            text = hostile(rng)
            if rng.random() < 0.5:
                text = mutate(text, rng)
        else:
            text = mutate(rng.choice(texts), rng)
        for cls in CLASSES:
            try:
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
