"""The extension module; its submodule ``ort`` is ``ombrix.ort``."""

from . import ort as ort

__all__ = ["ort"]
