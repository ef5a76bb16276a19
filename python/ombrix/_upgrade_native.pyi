"""Upgrade mode's reading of older ORT forms, and why a text is left to libyaml; private to the ombrix package."""

def read(kind: str, text: str, /) -> tuple[str, list[tuple[str, str, int, int, str]]]:
    """The document in upgrade mode: its JSON and the conversions."""

def decline(text: str, /) -> str | None:
    """Why the fast front ends leave the text to libyaml, or None."""
