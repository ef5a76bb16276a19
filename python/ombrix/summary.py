"""Summaries of loaded documents: the figures a person wants at a glance.

``summarize(document)`` returns the figures as plain data (a dict of numbers,
texts, lists and dicts, ready for ``json.dumps``); ``render_text(figures)``
lays the same dict out as aligned text. Text and JSON are both made from that
one dict, so they always show the same figures.

The figures are worked out from the loaded document's tree of ``Object``s,
so they show what the model holds, not what the file says. Every optional
part of a document may be ``None``.

Keys of the figures are labels (snake_case, shown with spaces in the text),
except in the two kinds of map below, whose keys are data (license names,
rule names, package identifiers ...) and are shown as they are. The text
shows data with its control characters escaped (as `\\n`, `\\u{1b}`), so that a
document cannot act on the terminal it is shown on.

``capped(figures)`` keeps a summary a summary: every list and every map of
data keeps its first `LIST_CAP` entries (a `Counts` its largest counts),
and beside each one cut, ``KEY_more`` says how many entries it left out.
The text shows that number as "and N more" at the end of the list; the
JSON has the key itself, only where something was left out.
"""

from __future__ import annotations

from collections import Counter

from .escapes import escape_controls

__all__ = ["Counts", "Named", "summarize", "capped", "render_text", "LIST_CAP"]

# The most entries a list or a map of a summary shows.
LIST_CAP = 10
MORE = "_more"


class Counts(dict):
    """A count per name (keys are data). Shown on one line as
    'total (name count, ...)', largest count first."""

    @classmethod
    def of(cls, names, every=()) -> "Counts":
        """Counts the names; the names in `every` are listed even at 0."""
        counter = Counter(names)
        counts = cls((name, counter.get(name, 0)) for name in every)
        counts.update((name, count) for name, count in counter.most_common() if name not in counts)
        return counts


class Named(dict):
    """Figures per name (keys are data, values are figures)."""


# Capping


def capped(figures: dict, limit: int | None = LIST_CAP) -> dict:
    """The figures with every list and every map of data cut to its first
    `limit` entries (None: all); beside each one cut, `KEY_more` says how
    many entries were left out."""
    result = {}
    for key, value in figures.items():
        result[key], left = cut(value, limit)
        if left:
            result[key + MORE] = left
    return result


def cut(value, limit: int | None):
    """The value cut to `limit` entries, and how many it left out. A cut
    `Counts` keeps the total of all its counts, which its text shows."""
    if isinstance(value, Counts):
        kept = Counts(list(value.items())[:limit])
        kept.total = sum(value.values())
        return kept, len(value) - len(kept)
    if isinstance(value, Named):
        items = list(value.items())[:limit]
        kept = Named((name, capped(item, limit) if is_record(item) else item) for name, item in items)
        return kept, len(value) - len(kept)
    if isinstance(value, list):
        kept = [capped(item, limit) if is_record(item) else item for item in value[:limit]]
        return kept, len(value) - len(kept)
    if is_record(value):
        return capped(value, limit), 0
    return value, 0


def is_record(value) -> bool:
    """A dict of figures under labels."""
    return isinstance(value, dict) and not isinstance(value, (Counts, Named))


# Rendering


def label(key: str) -> str:
    return key.replace("_", " ")


def and_more(parts: list[str], more: int) -> str:
    return ", ".join(parts + [f"and {more} more"] if more else parts)


def inline(value, more: int = 0) -> str:
    """A value that fits on one line, as text; `more` entries left out."""
    if value is None:
        return "none"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, Counts):
        if not value:
            return "none"
        parts = [f"{escape_controls(str(name))} {count}" for name, count in value.items()]
        return f"{getattr(value, 'total', sum(value.values()))} ({and_more(parts, more)})"
    if isinstance(value, dict):
        return ", ".join(f"{escape_controls(str(key))}={inline(item)}" for key, item in value.items()) or "none"
    if isinstance(value, list):
        if all(isinstance(item, dict) for item in value) and value:
            return "; ".join(record_line(item) for item in value)
        return and_more([inline(item) for item in value], more) or "none"
    return escape_controls(str(value))


def shown_keys(record: dict) -> list:
    """The keys shown on lines of their own: not the `KEY_more` of a list."""
    return [key for key in record if not (key.endswith(MORE) and key.removesuffix(MORE) in record)]


def record_line(record: dict) -> str:
    """One record of a list, on one line."""
    return ", ".join(
        f"{label(key)}: {inline(record[key], record.get(key + MORE, 0))}" for key in shown_keys(record)
    )


def is_block(value) -> bool:
    """Values shown on lines of their own, below their label."""
    if isinstance(value, Counts) or not value:
        return False
    if isinstance(value, dict):
        return True
    return isinstance(value, list) and all(isinstance(item, dict) for item in value)


def render_lines(figures: dict, depth: int, data_keys: bool, lines: list[str]) -> None:
    indent = "  " * depth
    keys = list(figures) if data_keys else shown_keys(figures)
    names = {key: escape_controls(str(key)) if data_keys else label(key) for key in keys}
    width = max((len(names[key]) for key in keys if not is_block(figures[key])), default=0)
    for key in keys:
        name, value = names[key], figures[key]
        more = 0 if data_keys else figures.get(key + MORE, 0)
        if not is_block(value):
            lines.append(f"{indent}{name + ':':<{width + 1}} {inline(value, more)}".rstrip())
            continue
        lines.append(f"{indent}{name}:")
        if isinstance(value, dict):
            render_lines(value, depth + 1, isinstance(value, Named), lines)
        else:
            lines.extend(f"{indent}  - {record_line(item)}" for item in value)
        if more:
            lines.append(f"{indent}  and {more} more")


def render_text(figures: dict) -> list[str]:
    """The figures as aligned lines of text."""
    lines: list[str] = []
    render_lines(figures, 0, False, lines)
    return lines


# Shared helpers


def count_by_reason(entries) -> Counts:
    return Counts.of(entry.reason for entry in entries)


def purl_type(purl: str) -> str:
    return purl.removeprefix("pkg:").split("/", 1)[0]


def count_references(references) -> int:
    """Package references in a dependency tree, however deep."""
    return sum(1 + count_references(reference.dependencies) for reference in references)


def reference_issues(references):
    """The issues of a dependency tree's references, however deep."""
    for reference in references:
        yield from reference.issues
        yield from reference_issues(reference.dependencies)


# License classifications


def summarize_license_classifications(doc) -> dict:
    categories = [category.name for category in doc.categories]
    categorizations = doc.categorizations
    # The declared categories in their order, then any others.
    per_category = Counts.of(
        (name for categorization in categorizations for name in categorization.categories), every=categories
    )
    return {
        "categories": len(categories),
        "categorizations": len(categorizations),
        "licenses_per_category": Named(per_category),
        "categories_used_by_no_license": [name for name, count in per_category.items() if count == 0],
        "licenses_without_any_category": [c.id for c in categorizations if not c.categories],
    }


# Repository configurations


def summarize_analyzer_settings(analyzer) -> dict | None:
    if analyzer is None:
        return None
    dynamic = {True: "allowed", False: "not allowed", None: "not set"}[analyzer.allow_dynamic_versions]
    managers = Named()
    for name, settings in (analyzer.package_managers or {}).items():
        managers[name] = {
            "options": len(settings.options or {}),
            "must_run_after": list(settings.must_run_after or []),
        }
    return {
        "dynamic_versions": dynamic,
        "enabled_package_managers": list(analyzer.enabled_package_managers or []),
        "disabled_package_managers": list(analyzer.disabled_package_managers or []),
        "package_managers": managers,
    }


def summarize_repository_configuration(doc) -> dict:
    excludes, includes = doc.excludes, doc.includes
    resolutions, curations, choices = doc.resolutions, doc.curations, doc.license_choices
    per_package = choices.package_license_choices if choices is not None else []
    snippets = doc.snippet_choices
    return {
        "analyzer": summarize_analyzer_settings(doc.analyzer),
        "path_excludes": count_by_reason(excludes.paths if excludes is not None else []),
        "scope_excludes": count_by_reason(excludes.scopes if excludes is not None else []),
        "path_includes": count_by_reason(includes.paths if includes is not None else []),
        "resolutions": {
            "issues": len(resolutions.issues) if resolutions is not None else 0,
            "rule_violations": len(resolutions.rule_violations) if resolutions is not None else 0,
            "vulnerabilities": len(resolutions.vulnerabilities) if resolutions is not None else 0,
        },
        "curated_packages": [curation.id for curation in (curations.packages if curations is not None else [])],
        "license_finding_curations": len(curations.license_findings) if curations is not None else 0,
        "package_configurations": [configuration.id for configuration in doc.package_configurations],
        "license_choices": {
            "repository": len(choices.repository_license_choices) if choices is not None else 0,
            "packages": len(per_package),
            "package_choices": sum(len(package.license_choices) for package in per_package),
        },
        "snippet_choices": {
            "provenances": len(snippets),
            "choices": count_by_reason(choice.choice for entry in snippets for choice in entry.choices),
        },
    }


# ORT results


def highest_severity(vulnerability) -> str:
    """The rating of the reference with the highest score."""
    rated = [reference for reference in vulnerability.references if reference.severity is not None]
    if not rated:
        return "unrated"
    return max(rated, key=lambda reference: reference.score or 0.0).severity


def summarize_analyzer(run) -> tuple[dict | None, list]:
    """The analyzer's figures, and the issues it holds."""
    if run is None:
        return None, []
    environment, result = run.environment, run.result
    figures = {
        "ort_version": environment.ort_version,
        "os": environment.os,
        "processors": environment.processors,
        "start_time": run.start_time,
        "end_time": run.end_time,
    }
    if result is None:
        return figures | {"result": None}, []
    projects, packages = result.projects, result.packages
    scopes = [scope for project in projects for scope in project.scopes]
    graphs = result.dependency_graphs
    figures |= {
        "projects": len(projects),
        "scopes": len(scopes),
        "packages": len(packages),
        "packages_by_purl_type": Counts.of(purl_type(package.purl) for package in packages),
        "declared_licenses": Counts.of(
            package.declared_licenses_processed.spdx_expression or "none" for package in packages
        ),
        "dependency_graphs": len(graphs),
        "project_list": [
            {
                "id": project.id,
                "definition_file": project.definition_file_path,
                "dependencies_by_scope": Counts((scope.name, count_references(scope.dependencies)) for scope in project.scopes),
            }
            for project in projects
        ],
        "graph_list": [
            {
                "name": name,
                "packages": len(graph.packages),
                "nodes": len(graph.nodes),
                "edges": len(graph.edges),
                "scopes": len(graph.scopes),
            }
            for name, graph in graphs.items()
        ],
    }
    # A graph keeps each issue on its node; its scope roots only point there.
    issues = [issue for found in result.issues.values() for issue in found]
    issues += [issue for scope in scopes for issue in reference_issues(scope.dependencies)]
    issues += [issue for graph in graphs.values() for node in graph.nodes for issue in node.issues]
    return figures, issues


def summarize_scanner(run) -> tuple[dict | None, list]:
    if run is None:
        return None, []
    scans = run.scan_results or []
    summaries = [scan.summary for scan in scans]
    figures = {
        "scan_results": len(scans),
        "license_findings": sum(len(summary.licenses) for summary in summaries),
        "copyright_findings": sum(len(summary.copyrights) for summary in summaries),
        "snippet_findings": sum(len(summary.snippets) for summary in summaries),
        "snippets": sum(len(finding.snippets) for summary in summaries for finding in summary.snippets),
        "license_findings_by_license": Counts.of(
            finding.license for summary in summaries for finding in summary.licenses
        ),
        "files": sum(len(files.files) for files in run.files),
        "scan_list": [
            {
                "scanner": f"{scan.scanner.name} {scan.scanner.version}",
                "licenses": sorted({finding.license for finding in scan.summary.licenses}),
                "copyrights": len(scan.summary.copyrights),
                "snippets": sum(len(finding.snippets) for finding in scan.summary.snippets),
            }
            for scan in scans
        ],
    }
    issues = [issue for found in run.issues.values() for issue in found]
    issues += [issue for summary in summaries for issue in summary.issues]
    for resolution in run.provenances:
        issues += [
            issue
            for issue in (resolution.package_provenance_resolution_issue, resolution.nested_provenance_resolution_issue)
            if issue is not None
        ]
    return figures, issues


def summarize_advisor(run) -> tuple[dict | None, list]:
    if run is None:
        return None, []
    answers = [(identifier, answer) for identifier, found in run.results.items() for answer in found]
    vulnerabilities = [(identifier, answer, found) for identifier, answer in answers for found in answer.vulnerabilities]
    figures = {
        "packages": len(run.results),
        "advisors": sorted({answer.advisor.name for _, answer in answers}),
        "vulnerabilities": len(vulnerabilities),
        "vulnerabilities_by_provider": Counts.of(answer.advisor.name for _, answer, _ in vulnerabilities),
        "vulnerabilities_by_severity": Counts.of(highest_severity(found) for _, _, found in vulnerabilities),
        "defects": sum(len(answer.defects) for _, answer in answers),
        "vulnerability_list": [
            {
                "id": found.id,
                "package": identifier,
                "severity": highest_severity(found),
                "summary": found.summary,
                "fixed_in": sorted(found.first_fixed_versions),
            }
            for identifier, _, found in vulnerabilities
        ],
    }
    issues = list(run.provider_issues) + [issue for _, answer in answers for issue in answer.summary.issues]
    return figures, issues


def summarize_evaluator(run) -> dict | None:
    if run is None:
        return None
    violations = run.violations
    return {
        "rule_violations": len(violations),
        "by_severity": Counts.of((violation.severity for violation in violations), every=("ERROR", "WARNING", "HINT")),
        "by_rule": Counts.of(violation.rule for violation in violations),
        "violation_list": [
            {
                "severity": violation.severity,
                "rule": violation.rule,
                "package": violation.pkg,
                "license": violation.license,
            }
            for violation in violations
        ],
    }


def summarize_ort_result(doc) -> dict:
    repository = doc.repository
    analyzer, analyzer_issues = summarize_analyzer(doc.analyzer)
    scanner, scanner_issues = summarize_scanner(doc.scanner)
    advisor, advisor_issues = summarize_advisor(doc.advisor)
    issues = {"analyzer": analyzer_issues, "scanner": scanner_issues, "advisor": advisor_issues}
    return {
        "repository": {
            "url": repository.vcs_processed.url,
            "revision": repository.vcs_processed.revision,
            "nested_repositories": list(repository.nested_repositories),
        },
        "analyzer": analyzer,
        "scanner": scanner,
        "advisor": advisor,
        "evaluator": summarize_evaluator(doc.evaluator),
        "issues": {
            "by_severity": Counts.of(
                (issue.severity for found in issues.values() for issue in found), every=("ERROR", "WARNING", "HINT")
            ),
            "by_stage": Counts((stage, len(found)) for stage, found in issues.items()),
        },
        "labels": Named(doc.labels),
    }


SUMMARIES = {
    "OrtResult": summarize_ort_result,
    "RepositoryConfiguration": summarize_repository_configuration,
    "LicenseClassifications": summarize_license_classifications,
}


def summarize(document) -> dict:
    """The figures of a loaded document of any of the three kinds."""
    return SUMMARIES[type(document).__name__](document)
