#!/usr/bin/env python3
"""Loads the bundled sample documents and shows what ombrix makes of them.

    tools/env python3 tools/demo.py samples

For every sample whose file name matches a known document kind, the document
is loaded with the matching class of ``ombrix.ort``; a short summary and the
document's JSON are printed. The summary is worked out from the loaded
document (its tree of ``Object``s, or ``to_json()``), so it shows what the
loaded model holds, not what the file says.

At the end, a few deliberately broken copies of the samples are loaded from
memory to show how errors read.

A new document kind is one entry in ``KINDS`` plus one summary function.
"""

from __future__ import annotations

import argparse
import fnmatch
import json
import re
import sys
from collections import Counter
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import ombrix.ort

JSON_MAX_LINES = 60  # longer JSON is cut ...
JSON_HEAD_LINES = 40  # ... to this many lines


# Summaries. Each takes the loaded document and returns the lines to print.
# Those written against plain data (json.loads of to_json()) are wrapped in
# from_json().


def from_json(summarize: Callable[[dict], list[str]]) -> Callable[[object], list[str]]:
    def summarize_document(document) -> list[str]:
        return summarize(json.loads(document.to_json()))

    return summarize_document


def summarize_license_classifications(data: dict) -> list[str]:
    categories = [category["name"] for category in data["categories"]]
    categorizations = data["categorizations"]
    licenses_per_category = {name: 0 for name in categories}
    unclassified = []
    for categorization in categorizations:
        if not categorization["categories"]:
            unclassified.append(categorization["id"])
        for name in categorization["categories"]:
            licenses_per_category[name] = licenses_per_category.get(name, 0) + 1

    lines = [
        f"{len(categories)} categories, {len(categorizations)} categorizations",
        "licenses per category:",
    ]
    width = max((len(name) for name in licenses_per_category), default=0)
    for name, count in licenses_per_category.items():
        lines.append(f"  {name:<{width}}  {count:>4}")
    unused = [name for name, count in licenses_per_category.items() if count == 0]
    lines.append("categories used by no license: " + (", ".join(unused) if unused else "none"))
    if unclassified:
        lines.append("licenses without any category: " + ", ".join(unclassified))
    return lines


def count_by_reason(entries) -> str:
    """'6 (TEST_OF 2, EXAMPLE_OF 1, ...)', most frequent reason first."""
    reasons = Counter(entry.reason for entry in entries)
    if not reasons:
        return "none"
    return f"{len(entries)} (" + ", ".join(f"{reason} {count}" for reason, count in reasons.most_common()) + ")"


def plural(count: int, word: str, words: str = "") -> str:
    return f"{count} {word if count == 1 else words or word + 's'}"


def summarize_repository_configuration(doc) -> list[str]:
    """Walks the Object tree; every optional section may be None."""
    lines = []
    analyzer = doc.analyzer
    if analyzer is None:
        lines.append("analyzer: no settings")
    else:
        dynamic = {True: "allowed", False: "not allowed", None: "not set"}[analyzer.allow_dynamic_versions]
        lines.append(f"analyzer: dynamic versions {dynamic}")
        enabled = analyzer.enabled_package_managers or []
        disabled = analyzer.disabled_package_managers or []
        lines.append(
            f"package managers: enabled {', '.join(enabled) or 'none listed'}"
            f"; disabled {', '.join(disabled) or 'none listed'}"
        )
        for name, settings in (analyzer.package_managers or {}).items():
            after = settings.must_run_after or []
            options = settings.options or {}
            lines.append(
                f"  {name}: {plural(len(options), 'option') if options else 'no options'}"
                + (f", runs after {', '.join(after)}" if after else "")
            )
    excludes, includes = doc.excludes, doc.includes
    lines.append("path excludes: " + count_by_reason(excludes.paths if excludes is not None else []))
    lines.append("scope excludes: " + count_by_reason(excludes.scopes if excludes is not None else []))
    lines.append("path includes: " + count_by_reason(includes.paths if includes is not None else []))
    resolutions = doc.resolutions
    if resolutions is None:
        lines.append("resolutions: none")
    else:
        lines.append(
            "resolutions: "
            + ", ".join(
                [
                    plural(len(resolutions.issues), "issue"),
                    plural(len(resolutions.rule_violations), "rule violation"),
                    plural(len(resolutions.vulnerabilities), "vulnerability", "vulnerabilities"),
                ]
            )
        )
    curations = doc.curations
    packages = curations.packages if curations is not None else []
    findings = curations.license_findings if curations is not None else []
    lines.append(f"curated packages: {', '.join(curation.id for curation in packages) or 'none'}")
    lines.append(f"license finding curations: {len(findings)}")
    configurations = doc.package_configurations
    lines.append(f"package configurations: {', '.join(configuration.id for configuration in configurations) or 'none'}")
    choices = doc.license_choices
    if choices is None:
        lines.append("license choices: none")
    else:
        per_package = choices.package_license_choices
        lines.append(
            f"license choices: {len(choices.repository_license_choices)} for the repository, "
            f"{sum(len(package.license_choices) for package in per_package)} "
            f"for {plural(len(per_package), 'package')}"
        )
    snippets = doc.snippet_choices
    criteria = [choice.choice for entry in snippets for choice in entry.choices]
    lines.append(
        f"snippet choices: {count_by_reason(criteria)} for {plural(len(snippets), 'provenance')}"
        if snippets
        else "snippet choices: none"
    )
    return lines


def purl_type(purl: str) -> str:
    return purl.removeprefix("pkg:").split("/", 1)[0]


def count_references(references) -> int:
    return sum(1 + count_references(reference.dependencies) for reference in references)


def summarize_ort_result(doc) -> list[str]:
    repository = doc.repository
    lines = [f"repository: {repository.vcs_processed.url} at {repository.vcs_processed.revision[:12]}"]
    if repository.nested_repositories:
        lines.append("nested repositories: " + ", ".join(repository.nested_repositories))
    run = doc.analyzer
    if run is None:
        return lines + ["no analyzer run"]
    environment = run.environment
    lines.append(
        f"analyzer: ORT {environment.ort_version} on {environment.os}, {environment.processors} processors, "
        f"from {run.start_time} to {run.end_time}"
    )
    result = run.result
    if result is None:
        return lines + ["the analyzer run has no result"]
    for project in result.projects:
        scopes = ", ".join(f"{scope.name} ({count_references(scope.dependencies)})" for scope in project.scopes)
        lines.append(f"project {project.id} ({project.definition_file_path}): scopes {scopes or 'none'}")
    types = Counter(purl_type(package.purl) for package in result.packages)
    lines.append(f"{plural(len(result.packages), 'package')} by Package URL type: {counted(types)}")
    licenses = Counter(package.declared_licenses_processed.spdx_expression for package in result.packages)
    lines.append("declared licenses: " + ", ".join(f"{name} {count}" for name, count in licenses.most_common()))
    issues = [(identifier, issue) for identifier, found in result.issues.items() for issue in found]
    for identifier, issue in issues:
        lines.append(f"issue of {identifier}: {issue.severity} from {issue.source}: {issue.message}")
    for name, graph in result.dependency_graphs.items():
        lines.append(
            f"dependency graph {name}: {plural(len(graph.packages), 'package')}, "
            f"{plural(len(graph.nodes), 'node')}, {plural(len(graph.edges), 'edge')}, "
            f"{plural(len(graph.scopes), 'scope')}"
        )
    lines += summarize_scanner(doc.scanner)
    lines += summarize_advisor(doc.advisor)
    lines += summarize_evaluator(doc.evaluator)
    if doc.labels:
        lines.append("labels: " + ", ".join(f"{key}={value}" for key, value in doc.labels.items()))
    return lines


def counted(counter: Counter) -> str:
    return ", ".join(f"{name} {count}" for name, count in counter.most_common()) or "none"


def summarize_scanner(scan) -> list[str]:
    if scan is None:
        return ["no scanner run"]
    lines = []
    findings = Counter()
    for scanned in scan.scan_results or []:
        summary = scanned.summary
        snippets = sum(len(finding.snippets) for finding in summary.snippets)
        lines.append(
            f"scan by {scanned.scanner.name} {scanned.scanner.version}: "
            f"{plural(len(summary.licenses), 'license finding')} "
            f"({', '.join(sorted({finding.license for finding in summary.licenses}))}), "
            f"{plural(len(summary.copyrights), 'copyright')}, {plural(snippets, 'snippet')}"
        )
        findings.update(finding.license for finding in summary.licenses)
    lines.append(f"license findings by license: {counted(findings)}")
    lines.append(f"file lists: {sum(len(files.files) for files in scan.files)} files")
    return lines


def highest_severity(vulnerability) -> str:
    """The most severe rating among the references, by score."""
    rated = [reference for reference in vulnerability.references if reference.severity is not None]
    if not rated:
        return "unrated"
    return max(rated, key=lambda reference: reference.score or 0.0).severity


def summarize_advisor(run) -> list[str]:
    if run is None:
        return ["no advisor run"]
    answers = [(identifier, answer) for identifier, found in run.results.items() for answer in found]
    vulnerabilities = [(identifier, found) for identifier, answer in answers for found in answer.vulnerabilities]
    defects = [found for _, answer in answers for found in answer.defects]
    advisors = sorted({answer.advisor.name for _, answer in answers})
    lines = [
        f"advisor: {', '.join(advisors) or 'no advisors'} on {plural(len(run.results), 'package')}, "
        f"{plural(len(vulnerabilities), 'vulnerability', 'vulnerabilities')}, {plural(len(defects), 'defect')}",
        "vulnerabilities by severity: " + counted(Counter(highest_severity(found) for _, found in vulnerabilities)),
    ]
    for identifier, found in vulnerabilities:
        versions = ", ".join(sorted(found.first_fixed_versions))
        fixed = f"fixed in {versions}" if versions else "no fixed version known"
        lines.append(f"  {found.id} in {identifier} ({highest_severity(found)}): {found.summary}; {fixed}")
    return lines


def summarize_evaluator(run) -> list[str]:
    if run is None:
        return ["no evaluator run"]
    violations = run.violations
    lines = [
        f"rule violations: {len(violations)}, by severity: {counted(Counter(v.severity for v in violations))}",
        "violations by rule: " + counted(Counter(violation.rule for violation in violations)),
    ]
    for violation in violations:
        subject = violation.pkg or "the repository"
        license_text = f" ({violation.license})" if violation.license else ""
        lines.append(f"  {violation.severity} {violation.rule}: {subject}{license_text}")
    return lines


def summarize_top_level(data: dict) -> list[str]:
    """Fallback for kinds that have no summary of their own yet."""
    lines = ["top-level keys:"]
    for key, value in data.items():
        if isinstance(value, (list, dict)):
            lines.append(f"  {key}: {type(value).__name__} of {len(value)}")
        else:
            lines.append(f"  {key}: {json.dumps(value)}")
    return lines


@dataclass(frozen=True)
class Kind:
    pattern: str  # matched against the file name
    class_name: str  # name of the document class in ombrix.ort
    summarize: Callable[[object], list[str]]  # takes the loaded document


# First matching pattern wins. Kinds whose class ombrix.ort does not offer yet
# are skipped with a note.
KINDS = [
    Kind("*license-classifications*.yml", "LicenseClassifications", from_json(summarize_license_classifications)),
    Kind("*.ort.yml", "RepositoryConfiguration", summarize_repository_configuration),
    Kind("*result*.yml", "OrtResult", summarize_ort_result),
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
    for line in kind.summarize(document):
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
