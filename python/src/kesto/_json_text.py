"""The card text library's JSON answer, parsed by the interpreter's own C scanner: the json
module imports re (and enum with it), which would double the package's import time; the
scanner is what json.loads runs on the same text."""
from __future__ import annotations

try:
    from _json import make_scanner as _make_scanner
except ImportError:  # an interpreter without the accelerator
    _make_scanner = None


class _Context:
    strict = True
    object_hook = None
    object_pairs_hook = None
    parse_float = float
    parse_int = int
    parse_constant = float


_scan = None


def loads(text: str):
    """json.loads of one JSON value with nothing around it but white space."""
    global _scan
    if _make_scanner is None:
        import json
        return json.loads(text)
    if _scan is None:
        _scan = _make_scanner(_Context())
    start = len(text) - len(text.lstrip())
    value, end = _scan(text, start)
    if text[end:].strip():
        raise ValueError("extra data after the JSON value at %d" % end)
    return value
