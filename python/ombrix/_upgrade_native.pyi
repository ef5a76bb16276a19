"""Upgrade mode's reading of older ORT forms, private to the ombrix package."""

def read(kind: str, text: str, /) -> tuple[str, list[tuple[str, str, int, int, str]]]:
    """The document in upgrade mode: its JSON and the conversions."""
