"""The ``ombrix`` command: checks, converts and summarizes ORT documents.

    ombrix check [--kind KIND] [--format {text,github}] [--upgrade [-v]] PATH...
    ombrix json [--kind KIND] [-o FILE] [--upgrade] PATH
    ombrix summary [--kind KIND] [--json] PATH
    ombrix upgrade [--kind KIND] [-o FILE] PATH

Exit status: 0 when everything loaded, 1 when a document failed to load,
2 for a usage error or a file that could not be read.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

from . import _upgrade, ort
from .summary import render_text, summarize

OK, FAILED, UNREADABLE = 0, 1, 2

# Document kinds by their name on the command line.
KINDS = {
    "result": "OrtResult",
    "repository-configuration": "RepositoryConfiguration",
    "license-classifications": "LicenseClassifications",
}
KIND_ALIASES = {
    "ort-result": "result",
    "repository-config": "repository-configuration",
    "config": "repository-configuration",
    "classifications": "license-classifications",
}


# Which kind a file holds


def kind_by_name(path: str) -> str | None:
    name = os.path.basename(path)
    if name == ".ort.yml" or name.endswith(".ort.yml"):
        return "repository-configuration"
    if "license-classifications" in name and name.endswith((".yml", ".yaml")):
        return "license-classifications"
    return None


# Root keys that decide the kind. A result is the only kind with
# `repository` at its root; classifications have `categories` or
# `categorizations`.
RESULT_KEY = "repository"
CLASSIFICATION_KEYS = {"categories", "categorizations"}
WANTED_KEYS = "repository|categories|categorizations"

# A line that starts a block mapping entry with one of the wanted keys.
BLOCK_KEY = re.compile(rb"""(?:(%s)|"(%s)"|'(%s)')[ \t]*:(?:[ \t\r\n]|$)""" % ((WANTED_KEYS.encode(),) * 3))
# A line that holds nothing for the reader: blank, comment or directive.
IGNORED_LINE = re.compile(rb"[ \t]*(?:#.*)?\r?\n?$|%")
DOCUMENT_START = re.compile(rb"---(?:[ \t]+|\r?\n?$)")
DOCUMENT_END = re.compile(rb"(?:---|\.\.\.)(?:[ \t\r\n]|$)")

# Tokens of flow collections (JSON, or YAML flow style). A `#` inside a plain
# scalar belongs to it; one where a token starts begins a comment.
FLOW_TOKEN = re.compile(
    r""""(?:[^"\\]|\\.)*"|'(?:[^']|'')*'|[{}\[\],]|:|(?P<comment>#[^\n]*)"""
    r"""|[^\s{}\[\],:"'#][^\s{}\[\],:]*|\S""",
    re.S,
)


def flow_root_keys(text: str):
    """The keys of the flow mapping that starts `text`, one by one."""
    depth, key_next, candidate = 0, False, None
    for match in FLOW_TOKEN.finditer(text):
        token = match.group()
        if match.group("comment"):
            continue
        if token in "{[":
            depth += 1
            key_next, candidate = depth == 1 and token == "{", None
        elif token in "}]":
            depth -= 1
            if depth <= 0:
                return
        elif depth != 1:
            continue
        elif token == ",":
            key_next, candidate = True, None
        elif token == ":":
            if candidate is not None:
                yield candidate
            key_next, candidate = False, None
        elif key_next:
            candidate, key_next = unquote(token), False
        else:
            candidate = None


def unquote(token: str) -> str:
    if token.startswith('"'):
        try:
            return json.loads(token)
        except ValueError:
            return token[1:-1]
    if token.startswith("'"):
        return token[1:-1].replace("''", "'")
    return token


def kind_by_content(stream) -> str:
    """The kind of document in a binary stream, from the keys at its root.

    Block YAML is read line by line: the root mapping's keys are the lines
    at the indentation of its first line, and the scan stops at the first
    `repository`. Text whose root is a flow mapping (JSON too) is read whole
    and scanned token by token."""
    indent = None
    keys: set[str] = set()
    for line in stream:
        if indent is None:
            line = line.removeprefix(b"\xef\xbb\xbf")
            if IGNORED_LINE.match(line):
                continue
            start = DOCUMENT_START.match(line)
            if start:
                line = line[start.end() :]
                if IGNORED_LINE.match(line):
                    continue
            body = line.lstrip(b" ")
            if body.startswith(b"{"):
                text = (body + stream.read()).decode("utf-8", "replace")
                for key in flow_root_keys(text):
                    if key in (RESULT_KEY, *CLASSIFICATION_KEYS):
                        keys.add(key)
                    if key == RESULT_KEY:
                        break
                break
            indent = len(line) - len(body)
        elif DOCUMENT_END.match(line):
            break
        elif len(line) - len(line.lstrip(b" ")) != indent:
            continue
        match = BLOCK_KEY.match(line, indent)
        if match:
            keys.add(next(group for group in match.groups() if group).decode())
            if RESULT_KEY in keys:
                break
    if RESULT_KEY in keys:
        return "result"
    if keys & CLASSIFICATION_KEYS:
        return "license-classifications"
    return "repository-configuration"


# Loading


@dataclass
class Outcome:
    path: str
    status: int
    document: object = None
    message: str = ""  # the ValueError's text, or why the file could not be read
    hint: str = ""  # the note of a strict failure on a form that upgrade mode reads
    conversions: list = field(default_factory=list)  # of upgrade mode


POSITION = re.compile(r" at line (\d+) column (\d+)")


def position(message: str) -> tuple[int, int]:
    """Line and column of the first position a message names, else 1:1."""
    match = POSITION.search(message)
    return (int(match.group(1)), int(match.group(2))) if match else (1, 1)


def load(path: str, kind: str | None, upgrade: bool = False) -> Outcome:
    """Loads the file as the given kind, else as the kind its name or its
    content says; in upgrade mode with `upgrade`. A file that cannot be
    opened is UNREADABLE."""
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return Outcome(path, UNREADABLE, message="file name is not valid UTF-8")
    try:
        with open(path, "rb") as stream:
            kind = kind or kind_by_name(path) or kind_by_content(stream)
    except OSError as error:
        return Outcome(path, UNREADABLE, message=error.strerror or str(error))
    try:
        if upgrade:
            document, conversions = _upgrade.upgrade_file(path, kind)
        else:
            document, conversions = _upgrade.load(path, kind=kind), []
    except ValueError as error:
        notes = getattr(error, "__notes__", None)
        return Outcome(path, FAILED, message=str(error), hint=notes[0] if notes else "")
    return Outcome(path, OK, document, conversions=conversions)


def load_all(paths: list[str], kind: str | None, upgrade: bool = False):
    """Outcomes in the order of `paths`, the files loaded in parallel threads
    (loading leaves the interpreter). Documents are dropped once loaded."""

    def check(path: str) -> Outcome:
        outcome = load(path, kind, upgrade)
        outcome.document = None
        return outcome

    cpus = getattr(os, "process_cpu_count", os.cpu_count)() or 1
    workers = max(1, min(len(paths), cpus))
    with ThreadPoolExecutor(max_workers=workers) as executor:
        yield from executor.map(check, paths)


# Output


def write(stream, text: str) -> None:
    """Writes UTF-8 whatever the locale says; file names that are not UTF-8
    come back as their bytes."""
    stream.flush()
    data = text.encode("utf-8", "surrogateescape")
    buffer = getattr(stream, "buffer", None)
    if buffer is None:
        stream.write(data.decode("utf-8", "replace"))
    else:
        buffer.write(data)
        buffer.flush()


def error_line(outcome: Outcome) -> str:
    line, column = position(outcome.message)
    return f"{outcome.path}:{line}:{column}: {outcome.message}"


def escape_data(text: str) -> str:
    return text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")


def escape_property(text: str) -> str:
    return escape_data(text).replace(":", "%3A").replace(",", "%2C")


def github_line(outcome: Outcome) -> str:
    line, column = position(outcome.message)
    return f"::error file={escape_property(outcome.path)},line={line},col={column}::{escape_data(outcome.message)}"


def hint_line(outcome: Outcome, format: str = "text") -> str:
    if format == "github":
        return f"::notice file={escape_property(outcome.path)}::{escape_data(outcome.hint)}"
    return f"{outcome.path}: note: {outcome.hint}"


def conversion_lines(outcome: Outcome) -> str:
    return "".join(
        f"{outcome.path}:{c.line}:{c.column}: {c.rule}: {c.detail}\n" for c in outcome.conversions
    )


def report_unreadable(outcome: Outcome) -> None:
    write(sys.stderr, f"ombrix: {outcome.path}: {outcome.message}\n")


def load_one(args) -> Outcome:
    """The document of a command that works on one file; failures are said
    on stderr."""
    outcome = load(args.path, args.kind, getattr(args, "upgrade", False))
    if outcome.status == UNREADABLE:
        report_unreadable(outcome)
    elif outcome.status == FAILED:
        write(sys.stderr, error_line(outcome) + "\n")
        if outcome.hint:
            write(sys.stderr, hint_line(outcome) + "\n")
    return outcome


# Commands


def run_check(args) -> int:
    status = OK
    format_line = github_line if args.format == "github" else error_line
    for outcome in load_all(args.paths, args.kind, args.upgrade):
        if outcome.status == UNREADABLE:
            report_unreadable(outcome)
        elif outcome.status == FAILED:
            write(sys.stdout, format_line(outcome) + "\n")
            if outcome.hint:
                write(sys.stdout, hint_line(outcome, args.format) + "\n")
        elif args.verbose and outcome.conversions:
            write(sys.stdout, conversion_lines(outcome))
        status = max(status, outcome.status)
    return status


def run_upgrade(args) -> int:
    args.upgrade = True
    outcome = load_one(args)
    if outcome.status != OK:
        return outcome.status
    status = write_json(args, outcome)
    if outcome.conversions:
        write(sys.stderr, conversion_lines(outcome))
    return status


def run_json(args) -> int:
    outcome = load_one(args)
    if outcome.status != OK:
        return outcome.status
    return write_json(args, outcome)


def write_json(args, outcome: Outcome) -> int:
    text = outcome.document.to_json() + "\n"
    if args.output is None:
        write(sys.stdout, text)
        return OK
    try:
        with open(args.output, "w", encoding="utf-8", newline="") as output:
            output.write(text)
    except OSError as error:
        write(sys.stderr, f"ombrix: {args.output}: {error.strerror or error}\n")
        return UNREADABLE
    return OK


def run_summary(args) -> int:
    outcome = load_one(args)
    if outcome.status != OK:
        return outcome.status
    figures = {"kind": kind_of(outcome.document), **summarize(outcome.document)}
    if args.json:
        write(sys.stdout, json.dumps(figures, indent=2, ensure_ascii=False) + "\n")
    else:
        write(sys.stdout, "".join(line + "\n" for line in render_text(figures)))
    return OK


def kind_of(document) -> str:
    return next(kind for kind, name in KINDS.items() if name == type(document).__name__)


# Arguments


def kind_argument(text: str) -> str:
    return KIND_ALIASES.get(text, text)


def version() -> str:
    from importlib import metadata

    try:
        return metadata.version("ombrix")
    except metadata.PackageNotFoundError:
        return "(not installed)"


def add_kind(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--kind",
        type=kind_argument,
        choices=list(KINDS),
        help="read every file as this kind of document (also: ort-result, config, classifications); "
        "by default *.ort.yml is a repository configuration, *license-classifications*.yml "
        "license classifications, and any other file is a result when it has `repository` at its root, "
        "license classifications when it has `categories` or `categorizations`, else a repository configuration",
    )


def parser() -> argparse.ArgumentParser:
    main_parser = argparse.ArgumentParser(
        prog="ombrix",
        description="Check, convert and summarize ORT documents: results, repository configurations "
        "(.ort.yml) and license classifications.",
        epilog="Exit status: 0 all loaded, 1 a document failed to load, "
        "2 usage error or a file that could not be read.",
    )
    main_parser.add_argument("--version", action="version", version=f"ombrix {version()}")
    commands = main_parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    check = commands.add_parser(
        "check",
        help="load documents and report those that fail",
        description="Load each file; print nothing for a good one and one line PATH:LINE:COLUMN: message "
        "for each that fails, in the order given. Files are loaded in parallel.",
    )
    check.add_argument("paths", nargs="+", metavar="PATH")
    add_kind(check)
    check.add_argument(
        "--format",
        choices=["text", "github"],
        default="text",
        help="github: GitHub Actions error annotations (default: text)",
    )
    check.add_argument(
        "--upgrade", action="store_true", help="read older ORT forms too, converting them (upgrade mode)"
    )
    check.add_argument(
        "-v", "--verbose", action="store_true", help="with --upgrade: one line PATH:LINE:COLUMN: rule: detail per conversion"
    )
    check.set_defaults(run=run_check)

    to_json = commands.add_parser(
        "json",
        help="write a document as JSON",
        description="Load a document and write its JSON text (to_json()) followed by one newline, UTF-8.",
    )
    to_json.add_argument("path", metavar="PATH")
    add_kind(to_json)
    to_json.add_argument(
        "-o", "--output", metavar="FILE", help="write to FILE (to_json() and a final newline) instead of stdout"
    )
    to_json.add_argument(
        "--upgrade", action="store_true", help="read older ORT forms too, converting them (upgrade mode)"
    )
    to_json.set_defaults(run=run_json)

    upgrade = commands.add_parser(
        "upgrade",
        help="read a document in an older ORT form and write it as JSON",
        description="Load a document in upgrade mode, converting older ORT forms, and write its JSON "
        "text (to_json()) followed by one newline; the conversions go to stderr, one line "
        "PATH:LINE:COLUMN: rule: detail each.",
    )
    upgrade.add_argument("path", metavar="PATH")
    add_kind(upgrade)
    upgrade.add_argument(
        "-o", "--output", metavar="FILE", help="write to FILE (to_json() and a final newline) instead of stdout"
    )
    upgrade.set_defaults(run=run_upgrade)

    summary = commands.add_parser(
        "summary",
        help="show the figures of a document at a glance",
        description="Load a document and show its figures: for a result its projects, packages, scans, "
        "findings, vulnerabilities, rule violations and issues.",
    )
    summary.add_argument("path", metavar="PATH")
    add_kind(summary)
    summary.add_argument("--json", action="store_true", help="the same figures as a JSON object")
    summary.set_defaults(run=run_summary)
    return main_parser


def main(argv: list[str] | None = None) -> int:
    try:
        args = parser().parse_args(argv)
    except SystemExit as stop:  # --help, --version, or a usage error
        return stop.code if isinstance(stop.code, int) else 2
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
