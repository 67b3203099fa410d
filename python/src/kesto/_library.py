"""Finding and loading KestoIDCardAPI, and the exports' signatures."""
from __future__ import annotations

import ctypes
import os
import sys

from .errors import LibraryNotFoundError

WINDOWS = sys.platform == "win32"
FILE_NAME = "KestoIDCardAPI.dll" if WINDOWS else "libKestoIDCardAPI.so.1"
CARD_TEXT_FILE_NAME = "KestoCardText.dll" if WINDOWS else "libKestoCardText.so.1"
READER_FILES = ("sdtapi.dll", "WltRS.dll") if WINDOWS else ("libsdtapi.so", "libWltRS.so")


class IdentityRecord(ctypes.Structure):
    """The 547-byte record Kesto_ReadMsg fills: zero-terminated text in fixed slots."""

    _pack_ = 1
    _fields_ = [
        ("Name", ctypes.c_char * 32),
        ("Sex", ctypes.c_char * 6),
        ("Nation", ctypes.c_char * 20),
        ("Born", ctypes.c_char * 18),
        ("Address", ctypes.c_char * 72),
        ("IdNumber", ctypes.c_char * 38),
        ("Authority", ctypes.c_char * 32),
        ("UserLifeBegin", ctypes.c_char * 18),
        ("UserLifeEnd", ctypes.c_char * 18),
        ("Reserved", ctypes.c_char * 38),
        ("PhotoFileName", ctypes.c_char * 255),
    ]


assert ctypes.sizeof(IdentityRecord) == 547

_int, _uint_p, _bytes = ctypes.c_int, ctypes.POINTER(ctypes.c_uint), ctypes.c_char_p
_SIGNATURES = {
    "Kesto_OpenPort": [_int],
    "Kesto_ClosePort": [_int],
    "Kesto_GetSAMStatus": [_int, _int],
    "Kesto_GetSAMIDToStr": [_int, _bytes, _int],
    "Kesto_StartFindIDCard": [_int, _bytes, _int],
    "Kesto_SelectIDCard": [_int, _bytes, _int],
    "Kesto_ReadBaseMsg": [_int, _bytes, _uint_p, _bytes, _uint_p, _int],
    "Kesto_FindReader": [],
    "Kesto_FindUSBReader": [],
    "Kesto_ReadMsg": [_int, _int, ctypes.POINTER(IdentityRecord)],
    "Kesto_ReadFPMsg": [_int, _int, ctypes.POINTER(IdentityRecord), _bytes],
    "Kesto_SetSexType": [_int],
    "Kesto_SetNationType": [_int],
    "Kesto_SetBornType": [_int],
    "Kesto_SetUserLifeBType": [_int],
    "Kesto_SetUserLifeEType": [_int, _int],
    "Kesto_SetPhotoType": [_int],
    "Kesto_SetPhotoNameEx": [_int, _bytes],
    "Kesto_SetPhotoPath": [_int, _bytes],
}


def candidates() -> list[str]:
    """Where the library is looked for, in order: $KESTO_LIBRARY (made absolute now: a read makes
    the photo folder the current directory), beside the package, the system's loader."""
    given = os.environ.get("KESTO_LIBRARY")
    if given:
        return [os.path.abspath(given)]  # a path given is the one meant: no other library in its place
    beside = os.path.join(os.path.dirname(os.path.realpath(__file__)), FILE_NAME)
    return ([beside] if os.path.exists(beside) else []) + [FILE_NAME]


def _explain(path: str, error: OSError) -> str:
    winerror = getattr(error, "winerror", None)
    if winerror == 193:
        return "%s is not a DLL this Python can load: a %d-bit Python needs a %d-bit KestoIDCardAPI.dll" % (
            path, ctypes.sizeof(ctypes.c_void_p) * 8, ctypes.sizeof(ctypes.c_void_p) * 8)
    readers = " and ".join(READER_FILES)
    # Python 3.8 and later look for a DLL's own imports beside it and in os.add_dll_directory's
    # folders, not on PATH.
    where = ("beside it or in a folder given to os.add_dll_directory" if WINDOWS
             else "on the loader's path (LD_LIBRARY_PATH, the library's run path, the system's folders)")
    return ("%s cannot be loaded (%s); it needs the reader libraries %s (the reader vendor's, or the "
            "simulator's for tests) %s" % (path, error, readers, where))


# stdcall on 32-bit Windows; WinDLL is CDLL elsewhere on Windows.
_LOADER = ctypes.WinDLL if WINDOWS else ctypes.CDLL
_loaded: ctypes.CDLL | None = None
_card_text: ctypes.CDLL | None = None


def library() -> ctypes.CDLL:
    """The library, loaded on first use with every signature set, and KestoCardText with it:
    both by absolute paths or through the system's loader before any read, never from a
    current directory a read has changed."""
    global _loaded, _card_text
    if _loaded is None:
        errors = []
        for path in candidates():
            try:
                lib = _LOADER(path)
                break
            except OSError as error:
                errors.append(_explain(path, error))
        else:
            raise LibraryNotFoundError("; ".join(errors))
        for name, argtypes in _SIGNATURES.items():
            function = getattr(lib, name)
            function.argtypes = argtypes
            function.restype = ctypes.c_int
        card_text = _load_card_text(path)
        _loaded, _card_text = lib, card_text
    return _loaded


def _load_card_text(library_path: str) -> ctypes.CDLL:
    """KestoCardText, which reads the card's text block by its card type: beside the library
    when that was loaded from a path, else through the system's loader as the library was."""
    folder = os.path.dirname(library_path)
    path = os.path.join(folder, CARD_TEXT_FILE_NAME) if folder else CARD_TEXT_FILE_NAME
    try:
        lib = _LOADER(path)
    except OSError as error:
        raise LibraryNotFoundError("%s cannot be loaded (%s); it is installed with KestoIDCardAPI" %
                                   (path, error)) from None
    lib.KestoCard_DescribeJson.argtypes = [_bytes, _int, _bytes, _int]
    lib.KestoCard_DescribeJson.restype = _int
    return lib


def card_text_library() -> ctypes.CDLL:
    """KestoCardText, loaded with the library."""
    library()
    return _card_text


def record_encoding() -> str:
    """The record's text encoding: the ANSI code page on Windows, GBK on Linux."""
    if WINDOWS:
        return "cp%d" % ctypes.windll.kernel32.GetACP()
    return "gbk"


def path_text(raw: bytes) -> str:
    """A path the library hands back: the ANSI code page on Windows, the file system's text on Linux."""
    return raw.decode("mbcs", "replace") if WINDOWS else os.fsdecode(raw)


def path_bytes(path) -> bytes:
    return os.fspath(path).encode("mbcs") if WINDOWS else os.fsencode(path)
