"""The ``ombrix`` command: checks, converts and summarizes ORT documents.

    ombrix check [--kind KIND] [--format {text,github}] [--upgrade [-v]] PATH...
    ombrix json [--kind KIND] [-o FILE] [--upgrade] PATH
    ombrix summary [--kind KIND] [--json] PATH
    ombrix upgrade [--kind KIND] [-o FILE] PATH

Exit status: 0 when everything loaded, 1 when a document failed to load,
2 for a usage error, a file that could not be read, a stream that is not a
text document, memory that ran out or output that could not be written
(130 when interrupted). A PATH may be a pipe, a FIFO or /dev/stdin: see
`ombrix.inputs`.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

from . import _upgrade
from .escapes import escape_controls, escape_json
from .inputs import STREAM_CAP, NotText, open_source, size_text
from .kinds import KIND_ALIASES, KINDS
from .summary import render_text, summarize

OK, FAILED, UNREADABLE = 0, 1, 2
INTERRUPTED = 130


# Loading


@dataclass
class Outcome:
    path: str
    status: int
    document: object = None
    message: str = ""  # the ValueError's text, or why the file could not be read
    hint: str = ""  # the note of a strict failure on a form that upgrade mode reads
    conversions: list = field(default_factory=list)  # of upgrade mode


# Where a message puts its error. A reading error's text ends with its
# position; the text before it quotes the document (keys, values, names),
# so only a position at the very end is the reader's. A syntax error is
# libyaml's problem, its position, then maybe libyaml's context with the
# context's position: libyaml's own words, no quote, no ": ", and the
# problem's position is the one that counts. A validation error has no
# position but may end with the document's text, so none is read from it.
VALIDATION = re.compile(r"Field '[a-z_]+' is invalid: ")
SYNTAX = re.compile(r"(?:(?!: )[^`\"])*? at line (\d+) column (\d+)(?:, while [a-zA-Z %]+(?: at line \d+ column \d+)?)?")
AT_END = re.compile(r" at line (\d+) column (\d+)\Z")


def position(message: str) -> tuple[int, int]:
    """Line and column of the error a loader's message names, else 1:1."""
    if VALIDATION.match(message):
        return (1, 1)
    match = SYNTAX.fullmatch(message) or AT_END.search(message)
    return (int(match.group(1)), int(match.group(2))) if match else (1, 1)


def load(path: str, kind: str | None, upgrade: bool = False) -> Outcome:
    """Loads the input as the given kind, else as the kind its name or its
    content says, reading it once; in upgrade mode with `upgrade`. An input
    that cannot be read, or a stream that is not text, is UNREADABLE; so is
    a load that runs out of memory."""
    try:
        source = open_source(path, kind)
        document, conversions = _upgrade.load_source(source, upgrade=upgrade, how="ombrix.load(path, upgrade=True)")
    except OSError as error:
        return Outcome(path, UNREADABLE, message=error.strerror or str(error))
    except NotText as error:
        return Outcome(path, UNREADABLE, message=str(error))
    except MemoryError:
        return Outcome(path, UNREADABLE, message="out of memory")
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

    if len(paths) == 1:
        yield check(paths[0])
        return
    cpus = getattr(os, "process_cpu_count", os.cpu_count)() or 1
    workers = max(1, min(len(paths), cpus))
    with ThreadPoolExecutor(max_workers=workers) as executor:
        yield from executor.map(check, paths)


# Output


class OutputError(Exception):
    """The output could not be written: the disk is full, the reader of a
    pipe went away."""


def write(stream, text: str) -> None:
    """Writes UTF-8 whatever the locale says. Raises OutputError when the
    output cannot take it."""
    data = text.encode("utf-8")
    try:
        stream.flush()
        buffer = getattr(stream, "buffer", None)
        if buffer is None:
            stream.write(text)
        else:
            view = memoryview(data)
            # A buffered write to a pipe may take only part of the data.
            while view:
                written = buffer.write(view)
                view = view[written if written is not None else len(view) :]
            buffer.flush()
        stream.flush()
    except OSError as error:
        raise OutputError(error.strerror or str(error)) from None


def say(text: str) -> None:
    """A line on stderr; where even stderr fails there is no one to tell."""
    try:
        write(sys.stderr, text + "\n")
    except OutputError:
        pass


def shown(text: str) -> str:
    return escape_controls(text)


def error_line(outcome: Outcome) -> str:
    line, column = position(outcome.message)
    return f"{shown(outcome.path)}:{line}:{column}: {shown(outcome.message)}"


def escape_data(text: str) -> str:
    return text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")


def escape_property(text: str) -> str:
    return escape_data(text).replace(":", "%3A").replace(",", "%2C")


def github_line(outcome: Outcome) -> str:
    """A workflow command on one line: line breaks in GitHub's own escapes
    (which the runner reads back), any other control character escaped."""
    line, column = position(outcome.message)
    name, message = shown(escape_property(outcome.path)), shown(escape_data(outcome.message))
    return f"::error file={name},line={line},col={column}::{message}"


def hint_line(outcome: Outcome, format: str = "text") -> str:
    """The note of a strict failure that upgrade mode would read."""
    if format == "github":
        return f"::notice file={shown(escape_property(outcome.path))}::{shown(escape_data(outcome.hint))}"
    return f"{shown(outcome.path)}: note: {shown(outcome.hint)}"


def conversion_lines(outcome: Outcome) -> str:
    """A line PATH:LINE:COLUMN: rule: detail for each conversion; details
    quote the document, so they are escaped like every datum."""
    name = shown(outcome.path)
    return "".join(
        f"{name}:{c.line}:{c.column}: {c.rule}: {shown(c.detail)}\n" for c in outcome.conversions
    )


def report_unreadable(outcome: Outcome) -> None:
    say(f"ombrix: {shown(outcome.path)}: {shown(outcome.message)}")


def load_one(args) -> Outcome:
    """The document of a command that works on one file; failures are said
    on stderr."""
    outcome = load(args.path, args.kind, getattr(args, "upgrade", False))
    if outcome.status == UNREADABLE:
        report_unreadable(outcome)
    elif outcome.status == FAILED:
        say(error_line(outcome))
        if outcome.hint:
            say(hint_line(outcome))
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
        say(f"ombrix: {shown(args.output)}: {shown(error.strerror or str(error))}")
        return UNREADABLE
    return OK


def run_summary(args) -> int:
    outcome = load_one(args)
    if outcome.status != OK:
        return outcome.status
    figures = {"kind": kind_of(outcome.document), **summarize(outcome.document)}
    if args.json:
        write(sys.stdout, escape_json(json.dumps(figures, indent=2, ensure_ascii=False)) + "\n")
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


class Parser(argparse.ArgumentParser):
    """Help and usage written as all other output is, so that a failed write
    is said (argparse's own writing drops it)."""

    def _print_message(self, message, file=None):
        if message:
            write(file or sys.stderr, message)


def parser() -> argparse.ArgumentParser:
    main_parser = Parser(
        prog="ombrix",
        description="Check, convert and summarize ORT documents: results, repository configurations "
        "(.ort.yml) and license classifications.",
        epilog="PATH may be /dev/stdin, a pipe or a FIFO: it is read once, whole, and must be text "
        f"(no NUL byte, UTF-8, at most {size_text(STREAM_CAP)}). "
        "Exit status: 0 all loaded, 1 a document failed to load, "
        "2 usage error, a file that could not be read, or output or memory that ran out.",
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
    """Runs the command; every failure ends in one line on stderr and its
    exit status, never in a traceback."""
    try:
        try:
            args = parser().parse_args(argv)
        except SystemExit as stop:  # --help, --version, or a usage error
            status = stop.code if isinstance(stop.code, int) else UNREADABLE
        else:
            status = args.run(args)
        return status
    except OutputError as error:
        silence_stdout()
        say(f"ombrix: cannot write the output: {error}")
    except MemoryError:
        say("ombrix: out of memory")
    except RuntimeError as error:
        if not str(error).startswith("can't start new thread"):
            raise
        say("ombrix: out of memory: cannot start a thread")
    except KeyboardInterrupt:
        say("ombrix: interrupted")
        return INTERRUPTED
    return UNREADABLE


def silence_stdout() -> None:
    """Points stdout at /dev/null, so that the interpreter's last flush of
    what could not be written fails no more."""
    try:
        descriptor = sys.stdout.fileno()
    except (AttributeError, OSError, ValueError):
        return
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, descriptor)
    os.close(null)


if __name__ == "__main__":
    sys.exit(main())
