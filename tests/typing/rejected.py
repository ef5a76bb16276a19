"""Mistakes the type checker finds: each line marked `# error: CODE` must
fail with that error code, and no other line may."""

import ombrix.ort
from ombrix.ort import OrtResult

doc = OrtResult.from_yaml_file("result.yml")
repository = doc.repository
url: int = repository.vcs.url  # error: assignment
repository.vcs.urll  # error: attr-defined
repository.vcs["urll"].anything  # the key of no field is Any
ombrix.ort.Object("X").anything  # error: attr-defined
if doc.analyzer and doc.analyzer.result:
    doc.analyzer.result.packages[0].purll  # error: attr-defined
    doc.analyzer.result.packages[0].cpe.lower()  # error: union-attr
doc.from_yaml_file(1)  # error: arg-type
doc.values()  # error: attr-defined
