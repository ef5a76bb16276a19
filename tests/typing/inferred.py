"""What the type checker infers for a program that navigates a result."""

from typing import TYPE_CHECKING, Any, Literal, assert_type

import ombrix.ort
from ombrix.ort import OrtResult

if TYPE_CHECKING:
    from ombrix.ort import DependencyGraphEdge, Package, Repository, Severity, VcsInfo


def first_edge_source(edge: DependencyGraphEdge) -> int:
    assert_type(edge["from"], int)
    assert_type(edge.to, int)
    return edge["from"]


def package_summary(package: Package) -> str:
    assert_type(package.purl, str)
    assert_type(package.cpe, str | None)
    assert_type(package.declared_licenses, list[str])
    assert_type(package.vcs, VcsInfo)
    return package.id


doc = OrtResult.from_yaml_file("result.yml")
assert_type(doc, OrtResult)
assert_type(ombrix.ort.RepositoryConfiguration.from_yaml_str(""), ombrix.ort.RepositoryConfiguration)
assert_type(doc["repository"], Repository)
assert_type(doc.repository.vcs.url, str)
assert_type(doc.to_json(), str)
assert_type(doc.to_dict(), dict[str, Any])
if doc.analyzer is not None and doc.analyzer.result is not None:
    result = doc.analyzer.result
    assert_type(result.packages, list[Package])
    for graph in result.dependency_graphs.values():
        assert_type(graph.nodes[0].pkg, int | None)
        assert_type(graph.edges[0]["from"], int)
    for issues in result.issues.values():
        assert_type(issues[0].severity, Severity)
        assert_type(issues[0].severity, Literal["HINT", "WARNING", "ERROR"])
obj = ombrix.ort.Object("X", {"a": 1})
assert_type(obj["a"], Any)
assert_type(obj.__type__, str)
assert_type(list(obj), list[str])
