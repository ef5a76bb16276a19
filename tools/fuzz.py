#!/usr/bin/env python3
"""Feeds mutated copies of the bundled samples (and of the corpus, when it is
around) to every document class, to catch crashes and sanitizer reports on
bad input. Run it against the sanitizer build:

    make build SANITIZE=1 && tools/env tools/sanitized python3 tools/fuzz.py --runs 20000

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    texts = seeds()
    outcomes = {"loaded": 0, "ValueError": 0}
    for run in range(args.runs):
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
