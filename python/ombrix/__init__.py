"""ombrix: ORT documents as an immutable, validated, typed model.

``from ombrix.ort import OrtResult`` is the ORT import path.
"""

import sys

from . import _ombrix
from ._ombrix import ort

# Makes ``import ombrix.ort`` and ``from ombrix.ort import ...`` work.
sys.modules[__name__ + ".ort"] = ort

from ._upgrade import Conversion, load, loads, upgrade  # noqa: E402

__all__ = ["ort", "load", "loads", "upgrade", "Conversion"]
