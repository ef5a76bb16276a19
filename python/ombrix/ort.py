"""The ORT model family: its document classes, ``Object`` and the classes of
its records (``from ombrix.ort import OrtResult``).

At run time ``ombrix.ort`` is the extension's submodule ``ombrix._ombrix.ort``,
which the ``ombrix`` package enters in ``sys.modules`` under this name before
any import can reach this file; the types are in the stub ``ort.pyi`` beside
it. This file is the module's source for tools that look for one, and, run
on its own, it makes the same names: the four classes of ``__all__``, and
through ``__getattr__`` every record class (``Package``, ...) and
enumeration alias (``Severity``, ...) the stub declares.
"""

from ombrix._classes import module_dir as __dir__  # noqa: F401
from ombrix._classes import module_getattr as __getattr__  # noqa: F401
from ombrix._ombrix.ort import (  # noqa: F401
    LicenseClassifications,
    Object,
    OrtResult,
    RepositoryConfiguration,
)

__all__ = ["Object", "LicenseClassifications", "RepositoryConfiguration", "OrtResult"]
