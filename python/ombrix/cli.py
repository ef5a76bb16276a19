"""The ``ombrix`` command: checks, converts and summarizes ORT documents.

    ombrix check [--kind KIND] [--format {text,github,json,sarif}] [-q] [--upgrade] [-v] PATH...
    ombrix json [--kind KIND] [-o FILE] [--upgrade] PATH
    ombrix summary [--kind KIND] [--json] [--all] PATH
    ombrix upgrade [--kind KIND] [-o FILE] PATH

Exit status: 0 when everything loaded, 1 when a document failed to load,
2 for a usage error, a file that could not be read, a stream that is not a
text document, memory that ran out or output that could not be written
(130 when interrupted). A PATH may be "-" for standard input, a pipe, a
FIFO, /dev/stdin or compressed: see `ombrix.inputs`; `check` takes
directories too.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

from urllib.parse import quote

from . import _upgrade, _upgrade_native
from .escapes import escape_controls, escape_json
from .inputs import COMPRESSED_SUFFIXES, STREAM_CAP, NotText, open_source, size_text
from .kinds import KIND_ALIASES, KINDS, kind_by_name
from .summary import LIST_CAP, capped, render_text, summarize

OK, FAILED, UNREADABLE = 0, 1, 2
INTERRUPTED = 130


# Loading


@dataclass
class Outcome:
    path: str
    status: int
    document: object = None
    message: str = ""  # the ValueError's text, or why the file could not be read
    # Where the ValueError puts its error: the document path, the line and
    # the column (None where it has no position).
    document_path: str = ""
    line: int | None = None
    column: int | None = None
    hint: str = ""  # the note of a strict failure on a form that upgrade mode reads
    conversions: list = field(default_factory=list)  # of upgrade mode
    # Why the fast front ends left the text to libyaml, when they did and
    # it was asked for.
    decline: str = ""


@dataclass(frozen=True)
class Target:
    """An input to load. A file that a directory's walk found by a result's
    name is checked only when its text says it is a result."""

    path: str
    results_only: bool = False


def load(target: Target, kind: str | None, upgrade: bool = False, explain: bool = False) -> Outcome:
    """Loads the input as the given kind, else as the kind its name or its
    content says, reading it once; in upgrade mode with `upgrade`. An input
    that cannot be read, or a stream that is not text, is UNREADABLE; so is
    a load that runs out of memory. With `explain`, a loaded or failed
    input gets why the fast front ends declined it, if they did (a regular
    file is read again for that)."""
    path = target.path
    try:
        source = open_source(path, kind)
        if target.results_only and source.kind != "result":
            return Outcome(path, OK)
        outcome = loaded(path, source, upgrade)
        if explain and outcome.status != UNREADABLE:
            outcome.decline = decline_of(source)
        return outcome
    except OSError as error:
        return Outcome(path, UNREADABLE, message=error.strerror or str(error))
    except NotText as error:
        return Outcome(path, UNREADABLE, message=str(error))
    except MemoryError:
        return Outcome(path, UNREADABLE, message="out of memory")


def loaded(path: str, source, upgrade: bool) -> Outcome:
    """The outcome of loading an opened source: loaded, or FAILED with the
    ValueError's text and position. What makes it UNREADABLE is raised."""
    try:
        document, conversions = _upgrade.load_source(source, upgrade=upgrade, how="ombrix.load(path, upgrade=True)")
    except NotText:
        raise
    except ValueError as error:
        notes = getattr(error, "__notes__", None)
        return Outcome(
            path,
            FAILED,
            message=str(error),
            document_path=getattr(error, "path", ""),
            line=getattr(error, "line", None),
            column=getattr(error, "column", None),
            hint=notes[0] if notes else "",
        )
    return Outcome(path, OK, document, conversions=conversions)


def decline_of(source) -> str:
    """Why the fast front ends left the source's text to libyaml, or ""
    where one of them takes it (or the text cannot be read again)."""
    text = _upgrade.source_text(source)
    return (_upgrade_native.decline(text) or "") if text is not None else ""


def load_all(targets: list[Target | Outcome], kind: str | None, upgrade: bool = False, explain: bool = False):
    """Outcomes in the order of `targets`, the files loaded in parallel
    threads (loading leaves the interpreter); an Outcome among the targets
    (a directory that could not be walked) comes as it is. Documents are
    dropped once loaded."""

    def check(target: Target | Outcome) -> Outcome:
        if isinstance(target, Outcome):
            return target
        outcome = load(target, kind, upgrade, explain)
        outcome.document = None
        return outcome

    if len(targets) <= 1:
        yield from map(check, targets)
        return
    cpus = getattr(os, "process_cpu_count", os.cpu_count)() or 1
    workers = max(1, min(len(targets), cpus))
    with ThreadPoolExecutor(max_workers=workers) as executor:
        yield from executor.map(check, targets)


# Directories

# The names of ORT's own result files (analyzer-result.yml,
# scan-result.json, evaluation-result.yml, ...), and ort-result.yml.
RESULT_NAME = re.compile(r".+-result\.(?:yml|yaml|json)")


def walked_rule(name: str) -> str | None:
    """Whether a directory's walk takes a file of this name: "any" for the
    names of a kind (*.ort.yml, *license-classifications*.yml), "result"
    for the name of a result, which is taken only when its text says it is
    one; a compression's suffix (".gz", ...) aside."""
    plain = os.path.splitext(name)[0] if name.endswith(COMPRESSED_SUFFIXES) else name
    if kind_by_name(plain):
        return "any"
    return "result" if RESULT_NAME.fullmatch(plain) else None


def walk(folder: str, kind: str | None) -> list[Target | Outcome]:
    """The files of a directory tree that a check takes, in the order of
    their names, each folder's files before its subfolders; folders whose
    names begin with "." (.git, .venv) and links to folders are passed
    over. A folder that cannot be read comes as its UNREADABLE outcome."""
    found: list[Target | Outcome] = []

    def unreadable(error: OSError) -> None:
        found.append(Outcome(error.filename or folder, UNREADABLE, message=error.strerror or str(error)))

    for top, folders, names in os.walk(folder, onerror=unreadable):
        folders[:] = sorted(name for name in folders if not name.startswith("."))
        for name in sorted(names):
            rule = walked_rule(name)
            path = os.path.join(top, name)
            if rule and os.path.isfile(path):
                found.append(Target(path, results_only=rule == "result" and kind is None))
    return found


def targets(paths: list[str], kind: str | None) -> list[Target | Outcome]:
    """The inputs of a check: each path as given, a directory's files in
    its place."""
    found: list[Target | Outcome] = []
    for path in paths:
        if path != "-" and os.path.isdir(path):
            found += walk(path, kind)
        else:
            found.append(Target(path))
    return found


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


def position(outcome: Outcome) -> tuple[int, int]:
    """Line and column of a failure for a line of text: where the loader
    put it, else the start of the file."""
    return (outcome.line or 1, outcome.column or 1)


def error_line(outcome: Outcome) -> str:
    line, column = position(outcome)
    return f"{shown(outcome.path)}:{line}:{column}: {shown(outcome.message)}"


def escape_data(text: str) -> str:
    return text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")


def escape_property(text: str) -> str:
    return escape_data(text).replace(":", "%3A").replace(",", "%2C")


def github_line(outcome: Outcome) -> str:
    """A workflow command on one line: line breaks in GitHub's own escapes
    (which the runner reads back), any other control character escaped."""
    line, column = position(outcome)
    name, message = shown(escape_property(outcome.path)), shown(escape_data(outcome.message))
    return f"::error file={name},line={line},col={column}::{message}"


def note_line(path: str, note: str, format: str = "text") -> str:
    """A note about a file: PATH: note: text, or GitHub's notice."""
    if format == "github":
        return f"::notice file={shown(escape_property(path))}::{shown(escape_data(note))}"
    return f"{shown(path)}: note: {shown(note)}"


def hint_line(outcome: Outcome, format: str = "text") -> str:
    """The note of a strict failure that upgrade mode would read."""
    return note_line(outcome.path, outcome.hint, format)


def decline_line(outcome: Outcome, format: str = "text") -> str:
    """The note of a file that the fast front ends left to libyaml."""
    return note_line(outcome.path, f"read by libyaml: {outcome.decline}", format)


def conversion_lines(outcome: Outcome) -> str:
    """A line PATH:LINE:COLUMN: rule: detail for each conversion; details
    quote the document, so they are escaped like every datum."""
    name = shown(outcome.path)
    return "".join(f"{name}:{c.line}:{c.column}: {c.rule}: {shown(c.detail)}\n" for c in outcome.conversions)


def json_text(value, indent: int | None = None) -> str:
    """JSON whose strings cannot act on a terminal: C0 escaped by json,
    DEL, C1, the separators and a name's bytes that are not UTF-8 by
    `escape_json`."""
    return escape_json(json.dumps(value, indent=indent, ensure_ascii=False))


def failure_object(outcome: Outcome) -> dict:
    failure = {
        "path": outcome.path,
        "line": outcome.line,
        "column": outcome.column,
        "document_path": outcome.document_path,
        "message": outcome.message,
    }
    return failure | {"note": outcome.hint} if outcome.hint else failure


class LinesReport:
    """One line per failure, as it comes, and the line of its note."""

    def __init__(self, format_line, format: str):
        self.format_line, self.format = format_line, format

    def failure(self, outcome: Outcome) -> None:
        write(sys.stdout, self.format_line(outcome) + "\n")
        if outcome.hint:
            write(sys.stdout, hint_line(outcome, self.format) + "\n")

    def end(self) -> None:
        pass


class JsonReport:
    """A JSON array of one object per failure, each object on a line of its
    own as it comes."""

    def __init__(self):
        self.failures = 0

    def failure(self, outcome: Outcome) -> None:
        write(sys.stdout, ("[\n" if self.failures == 0 else ",\n") + json_text(failure_object(outcome)))
        self.failures += 1

    def end(self) -> None:
        write(sys.stdout, "\n]\n" if self.failures else "[]\n")


SARIF_SCHEMA = "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json"
SARIF_RULE = {
    "id": "load-failure",
    "name": "DocumentDoesNotLoad",
    "shortDescription": {"text": "The document does not load"},
    "fullDescription": {
        "text": "The ORT document is not valid YAML, does not have the form of its kind, or fails its validation."
    },
    "defaultConfiguration": {"level": "error"},
}


def artifact_uri(path: str) -> str:
    """A file's name as a URI: relative as given, or a file: URI, every
    byte that a URI cannot hold raw percent-encoded."""
    data = os.fsencode(path).replace(os.sep.encode(), b"/")
    return "file://" + quote(data) if os.path.isabs(path) else quote(data)


def sarif_result(outcome: Outcome) -> dict:
    location: dict = {"physicalLocation": {"artifactLocation": {"uri": artifact_uri(outcome.path)}}}
    if outcome.line is not None:
        location["physicalLocation"]["region"] = {"startLine": outcome.line, "startColumn": outcome.column or 1}
    if outcome.document_path:
        location["logicalLocations"] = [{"fullyQualifiedName": outcome.document_path}]
    result = {
        "ruleId": SARIF_RULE["id"],
        "ruleIndex": 0,
        "level": "error",
        "message": {"text": outcome.message},
        "locations": [location],
    }
    return result | {"properties": {"note": outcome.hint}} if outcome.hint else result


class SarifReport:
    """A SARIF 2.1.0 log of one run, for code-scanning views; written at
    the end."""

    def __init__(self):
        self.results: list[dict] = []

    def failure(self, outcome: Outcome) -> None:
        self.results.append(sarif_result(outcome))

    def end(self) -> None:
        from . import __version__

        driver = {"name": "ombrix", "version": __version__, "rules": [SARIF_RULE]}
        log = {
            "$schema": SARIF_SCHEMA,
            "version": "2.1.0",
            "runs": [{"tool": {"driver": driver}, "columnKind": "unicodeCodePoints", "results": self.results}],
        }
        write(sys.stdout, json_text(log, indent=2) + "\n")


class QuietReport:
    def failure(self, outcome: Outcome) -> None:
        pass

    def end(self) -> None:
        pass


REPORTS = {
    "text": lambda: LinesReport(error_line, "text"),
    "github": lambda: LinesReport(github_line, "github"),
    "json": JsonReport,
    "sarif": SarifReport,
}


def report_unreadable(outcome: Outcome) -> None:
    say(f"ombrix: {shown(outcome.path)}: {shown(outcome.message)}")


def load_one(args) -> Outcome:
    """The document of a command that works on one file; failures are said
    on stderr."""
    outcome = load(Target(args.path), args.kind, getattr(args, "upgrade", False))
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
    report = QuietReport() if args.quiet else REPORTS[args.format]()
    explain = args.verbose and not args.quiet
    for outcome in load_all(targets(args.paths, args.kind), args.kind, args.upgrade, explain):
        if outcome.status == UNREADABLE and not args.quiet:
            report_unreadable(outcome)
        elif outcome.status == FAILED:
            report.failure(outcome)
        elif args.verbose and outcome.conversions and isinstance(report, LinesReport):
            write(sys.stdout, conversion_lines(outcome))
        if outcome.decline:
            report_decline(outcome, report)
        status = max(status, outcome.status)
    report.end()
    return status


def report_decline(outcome: Outcome, report) -> None:
    """The decline's note: in the lines of the text and GitHub formats, on
    stderr beside a JSON or SARIF output, which holds failures only."""
    if isinstance(report, LinesReport):
        write(sys.stdout, decline_line(outcome, report.format) + "\n")
    else:
        say(decline_line(outcome))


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
    figures = capped(figures, None if args.all else LIST_CAP)
    if args.json:
        write(sys.stdout, json_text(figures, indent=2) + "\n")
    else:
        write(sys.stdout, "".join(line + "\n" for line in render_text(figures)))
    return OK


def kind_of(document) -> str:
    return next(kind for kind, name in KINDS.items() if name == type(document).__name__)


# Arguments


def kind_argument(text: str) -> str:
    return KIND_ALIASES.get(text, text)


class ShowVersion(argparse.Action):
    """--version: the version of the installed ombrix (`ombrix.__version__`),
    looked up only when asked for."""

    def __init__(self, option_strings, dest, **options):
        super().__init__(option_strings, dest, nargs=0, help="show the version of ombrix and exit")

    def __call__(self, parser, namespace, values, option_string=None):
        from . import __version__

        parser._print_message(f"ombrix {__version__}\n", sys.stdout)
        parser.exit()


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
        epilog="PATH may be - (standard input), /dev/stdin, a pipe or a FIFO: it is read once, whole, and "
        f"must be text (no NUL byte, UTF-8, at most {size_text(STREAM_CAP)}). Input compressed with gzip, "
        "xz, bzip2 or zstd is decompressed, whatever its name. "
        "Exit status: 0 all loaded, 1 a document failed to load, "
        "2 usage error, a file that could not be read, or output or memory that ran out.",
    )
    main_parser.add_argument("--version", action=ShowVersion)
    commands = main_parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    check = commands.add_parser(
        "check",
        help="load documents and report those that fail",
        description="Load each file; print nothing for a good one and one line PATH:LINE:COLUMN: message "
        "for each that fails, in the order given. Files are loaded in parallel. A directory stands for "
        "the files in it and below it with the names of ORT documents: *.ort.yml, "
        "*license-classifications*.yml (or .yaml), and *-result.yml, .yaml or .json (ORT's results, "
        "checked when their root has `repository`), each also with .gz, .xz, .bz2 or .zst; folders whose "
        "names begin with a dot are left out.",
    )
    check.add_argument("paths", nargs="+", metavar="PATH", help="a file, a directory, or - for standard input")
    add_kind(check)
    check.add_argument(
        "--format",
        choices=list(REPORTS),
        default="text",
        help="github: GitHub Actions error annotations; json: a JSON array of one object per failure "
        "(path, line, column, document_path, message); sarif: a SARIF 2.1.0 log for code scanning "
        "(default: text)",
    )
    check.add_argument(
        "-q", "--quiet", action="store_true", help="print nothing, not even for unreadable files: only the exit status"
    )
    check.add_argument(
        "--upgrade", action="store_true", help="read older ORT forms too, converting them (upgrade mode)"
    )
    check.add_argument(
        "-v",
        "--verbose",
        action="store_true",
        help="for each file that the fast readers leave to libyaml, a note that says why (PATH: note: read by "
        "libyaml: ...; on stderr in the json and sarif formats); with --upgrade also one line "
        "PATH:LINE:COLUMN: rule: detail per conversion (text and github formats)",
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
    summary.add_argument(
        "--all",
        action="store_true",
        help=f"every entry of every list and map; by default each shows its first {LIST_CAP} "
        "(the largest counts) and how many more there are",
    )
    summary.set_defaults(run=run_summary)
    return main_parser


def parse(argv: list[str] | None):
    command_parser = parser()
    args = command_parser.parse_args(argv)
    if args.command == "check" and args.paths.count("-") > 1:
        command_parser.error("- (standard input) can be given only once")
    return args


def main(argv: list[str] | None = None) -> int:
    """Runs the command; every failure ends in one line on stderr and its
    exit status, never in a traceback."""
    try:
        try:
            args = parse(argv)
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
