#!/usr/bin/env python3
"""Loads the bundled sample documents and shows what ombrix makes of them.

    tools/env python3 tools/demo.py samples

For every sample whose file name matches a known document kind, the document
is loaded with the matching class of ``ombrix.ort``; a short summary and the
document's JSON are printed. The summary is the one of ``ombrix summary``
(``ombrix.summary``), worked out from the loaded document, so it shows what
the loaded model holds, not what the file says.

At the end, a few deliberately broken copies of the samples are loaded from
memory to show how errors read.

A new document kind is one entry in ``KINDS`` plus its summary in
``ombrix.summary``.
"""

from __future__ import annotations

import argparse
import fnmatch
import json
import re
import sys
from dataclasses import dataclass
from pathlib import Path

import ombrix.ort
from ombrix.summary import render_text, summarize

JSON_MAX_LINES = 60  # longer JSON is cut ...
JSON_HEAD_LINES = 40  # ... to this many lines


@dataclass(frozen=True)
class Kind:
    pattern: str  # matched against the file name
    class_name: str  # name of the document class in ombrix.ort


# First matching pattern wins. Kinds whose class ombrix.ort does not offer yet
# are skipped with a note.
KINDS = [
    Kind("*license-classifications*.yml", "LicenseClassifications"),
    Kind("*.ort.yml", "RepositoryConfiguration"),
    Kind("*result*.yml", "OrtResult"),
]


def kind_of(path: Path) -> Kind | None:
    for kind in KINDS:
        if fnmatch.fnmatch(path.name, kind.pattern):
            return kind
    return None


def document_class(kind: Kind):
    return getattr(ombrix.ort, kind.class_name, None)


def print_json(text: str) -> None:
    lines = text.splitlines()
    if len(lines) > JSON_MAX_LINES:
        print("\n".join(lines[:JSON_HEAD_LINES]))
        print(f"... ({len(lines) - JSON_HEAD_LINES} more lines left out)")
    else:
        print(text)


def heading(title: str) -> None:
    print()
    print(title)
    print("=" * len(title))


def show_sample(path: Path) -> bool:
    """Loads and prints one sample; False when it failed to load."""
    kind = kind_of(path)
    if kind is None:
        return True
    heading(f"{path} ({kind.class_name})")
    cls = document_class(kind)
    if cls is None:
        print(f"skipped: ombrix.ort has no {kind.class_name} yet")
        return True
    try:
        document = cls.from_yaml_file(str(path))
    except ValueError as error:
        print(f"failed to load: {error}")
        return False
    for line in render_text(summarize(document)):
        print(line)
    print()
    print_json(document.to_json())
    return True


# Broken copies of a license classifications sample. Each edit works on the
# text so that line numbers in the messages still match the original layout
# (apart from inserted lines), and returns (what was done, the broken text),
# or None when the sample gives no place for that edit.


def add_unknown_key(text: str, data: dict):
    match = re.search(r"^( *)- *name: *.*$", text, re.M)
    if not match:
        return None
    indent = " " * (len(match.group(1)) + 2)
    inserted = indent + 'comment: "added by hand"'
    broken = text[: match.end()] + "\n" + inserted + text[match.end() :]
    line = text.count("\n", 0, match.end()) + 2
    return f"line {line} added to the first category: {inserted.strip()}", broken


def misspell_category(text: str, data: dict):
    defined = {category["name"] for category in data["categories"]}
    for categorization in data["categorizations"]:
        if not categorization["categories"]:
            continue
        name = categorization["categories"][0]
        typo = name[:2] + name[3:] if len(name) > 3 else name + "x"
        if typo in defined:
            typo += "-typo"
        # The first mention of the name after this categorization's id.
        anchor = re.search(r"\bid: *[\"']?" + re.escape(categorization["id"]) + r"[\"']?[ \t]*$", text, re.M)
        if not anchor:
            continue
        mention = re.compile(r"(?<![\w.-])" + re.escape(name) + r"(?![\w.-])").search(text, anchor.end())
        if not mention:
            continue
        broken = text[: mention.start()] + typo + text[mention.end() :]
        return f"'{name}' misspelt as '{typo}' in categorization '{categorization['id']}'", broken
    return None


def duplicate_id(text: str, data: dict):
    ids = [categorization["id"] for categorization in data["categorizations"]]
    if len(ids) < 2:
        return None
    first, second = ids[0], ids[1]
    match = re.search(r"\bid: *[\"']?(" + re.escape(second) + r")[\"']?[ \t]*$", text, re.M)
    if not match:
        return None
    broken = text[: match.start(1)] + first + text[match.end(1) :]
    return f"categorization '{second}' renamed to '{first}'", broken


# Broken copies of a repository configuration sample, made the same way.


def scope_exclude_with_name(text: str, data: dict):
    scopes = re.search(r"^( *)scopes:[ \t]*$", text, re.M)
    if not scopes:
        return None
    entry = re.compile(r"^( *- *)pattern:", re.M).search(text, scopes.end())
    if not entry:
        return None
    start = entry.end(1)
    broken = text[:start] + "name:" + text[entry.end() :]
    line = text.count("\n", 0, start) + 1
    return f"line {line}: the first scope exclude says 'name:' instead of 'pattern:'", broken


# Broken copies of an ORT result sample.


def package_without_description(text: str, data: dict):
    match = re.search(r"^( *)description: .*\n", text[text.find("packages:") :], re.M)
    if "packages:" not in text or not match:
        return None
    start = text.find("packages:") + match.start()
    end = text.find("packages:") + match.end()
    line = text.count("\n", 0, start) + 1
    return f"line {line}: the first package's description removed", text[:start] + text[end:]


# The broken copies to show, per document class.
BREAKAGES = {
    "LicenseClassifications": [add_unknown_key, misspell_category, duplicate_id],
    "RepositoryConfiguration": [scope_exclude_with_name],
    "OrtResult": [package_without_description],
}


def show_errors(path: Path, cls) -> None:
    heading(f"How errors read (broken in-memory copies of {path})")
    text = path.read_text(encoding="utf-8")
    data = json.loads(cls.from_yaml_str(text).to_json())
    for breakage in BREAKAGES[cls.__name__]:
        edit = breakage(text, data)
        if edit is None:
            print(f"- {breakage.__name__}: no place for this edit in the sample")
            continue
        what, broken = edit
        print(f"- {what}")
        try:
            cls.from_yaml_str(broken)
        except ValueError as error:
            print(f"  ValueError: {error}")
        else:
            print("  loaded without error (unexpected)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=Path, help="folder holding the sample documents")
    args = parser.parse_args()

    samples = sorted(path for path in args.folder.iterdir() if path.is_file())
    known = [path for path in samples if kind_of(path)]
    if not known:
        print(f"no sample documents in {args.folder}")
        return 1

    ok = True
    for path in known:
        ok = show_sample(path) and ok

    # The broken copies are made from the first sample of each class that loads.
    for class_name in BREAKAGES:
        cls = getattr(ombrix.ort, class_name, None)
        if cls is None:
            continue
        for path in known:
            if kind_of(path).class_name != class_name:
                continue
            try:
                cls.from_yaml_file(str(path))
            except ValueError:
                continue  # already reported above
            show_errors(path, cls)
            break
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
