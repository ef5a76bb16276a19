"""ombrix: ORT documents as an immutable, validated, typed model.

``from ombrix.ort import OrtResult`` is the ORT import path.
"""

import sys

from . import _ombrix
from ._ombrix import ort

# Makes ``import ombrix.ort`` and ``from ombrix.ort import ...`` work.
sys.modules[__name__ + ".ort"] = ort

# What the package adds to the classes: names, pickling, Mapping.
from . import _classes  # noqa: E402

# Record classes and enumeration aliases by name, before a document made
# them (PEP 562); the module's own names and __all__ stay as they are.
ort.__getattr__ = _classes.module_getattr
ort.__dir__ = _classes.module_dir


def _version():
    """The version of the installed distribution this package belongs to;
    in a source tree, the project's version from its pyproject.toml."""
    import pathlib
    import re
    from importlib import metadata

    here = pathlib.Path(__file__).resolve()
    try:
        distribution = metadata.distribution(__name__)
        if pathlib.Path(distribution.locate_file(f"{__name__}/__init__.py")).resolve() == here:
            return distribution.version
    except (metadata.PackageNotFoundError, OSError):
        pass
    project = here.parent.parent.parent / "pyproject.toml"
    try:
        found = re.search(r'(?m)^version\s*=\s*"([^"]+)"', project.read_text(encoding="utf-8"))
    except OSError:
        found = None
    return found.group(1) if found else "0+unknown"


def __getattr__(name):
    """``ombrix.__version__``, the version of ombrix, worked out on first
    use (reading metadata costs more than the rest of the import)."""
    if name == "__version__":
        version = globals().setdefault("__version__", _version())
        return version
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


from ._upgrade import Conversion, load, loads, upgrade  # noqa: E402

__all__ = ["ort", "load", "loads", "upgrade", "Conversion"]

