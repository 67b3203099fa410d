#!/usr/bin/env python3
"""Finds the reader, reads the card on it with the photo as JPEG, and prints the holder's fields.

    read_card.py [--library PATH] [PHOTO_FOLDER]

ctypes on the Linux library, libKestoIDCardAPI.so (C calling convention: ctypes.CDLL). For the
32-bit Windows DLL the same code works with ctypes.WinDLL, since its exports are stdcall.
"""
import argparse
import ctypes
import os
import sys


class IdentityRecord(ctypes.Structure):
    """The 547-byte record Kesto_ReadMsg fills: zero-terminated GBK text in fixed slots."""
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

KESTO_OK, KESTO_PHOTO_FAILED, KESTO_E_NO_SOURCE = 0, 1, -9
PHOTO_JPEG = 1
PHOTO_PATH_FOLDER = 2


def load(path):
    lib = ctypes.CDLL(path)
    # Every export takes 32-bit integers or pointers and returns an int.
    signatures = {
        "Kesto_FindReader": [],
        "Kesto_OpenPort": [ctypes.c_int],
        "Kesto_ClosePort": [ctypes.c_int],
        "Kesto_StartFindIDCard": [ctypes.c_int, ctypes.c_char_p, ctypes.c_int],
        "Kesto_SelectIDCard": [ctypes.c_int, ctypes.c_char_p, ctypes.c_int],
        "Kesto_SetPhotoType": [ctypes.c_int],
        "Kesto_SetPhotoPath": [ctypes.c_int, ctypes.c_char_p],
        "Kesto_ReadMsg": [ctypes.c_int, ctypes.c_int, ctypes.POINTER(IdentityRecord)],
    }
    for name, argtypes in signatures.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = ctypes.c_int
    return lib


def text(field):
    """A record text: GBK on both platforms, padded with spaces by the card."""
    return field.decode("gbk", "replace").rstrip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default="libKestoIDCardAPI.so.1")
    parser.add_argument("photo_folder", nargs="?", metavar="PHOTO_FOLDER", help="the folder for the photo file")
    args = parser.parse_args()
    lib = load(args.library)

    port = lib.Kesto_FindReader()
    if port == 0:
        sys.exit("no reader found")
    status = lib.Kesto_OpenPort(port)
    if status != 0:
        sys.exit("open port %d: reader status 0x%X" % (port, status))
    try:
        manage_info = ctypes.create_string_buffer(64)
        status = lib.Kesto_StartFindIDCard(port, manage_info, 0)  # 0: the port is open already
        if status == 0:
            status = lib.Kesto_SelectIDCard(port, manage_info, 0)
        if status != 0:
            sys.exit("no card: reader status 0x%X" % status)
        lib.Kesto_SetPhotoType(PHOTO_JPEG)
        if args.photo_folder and lib.Kesto_SetPhotoPath(PHOTO_PATH_FOLDER, os.fsencode(args.photo_folder)) != 0:
            print("cannot use %s, writing the photo to the fallback folder" % args.photo_folder, file=sys.stderr)
        record = IdentityRecord()
        result = lib.Kesto_ReadMsg(port, 0, ctypes.byref(record))
    finally:
        lib.Kesto_ClosePort(port)
    if result not in (KESTO_OK, KESTO_PHOTO_FAILED, KESTO_E_NO_SOURCE):
        sys.exit("read: reader status 0x%X" % result)

    for label, field in [("Name", "Name"), ("Sex", "Sex"), ("Nation", "Nation"), ("Born", "Born"),
                         ("Address", "Address"), ("ID number", "IdNumber"), ("Authority", "Authority"),
                         ("Valid from", "UserLifeBegin"), ("Valid to", "UserLifeEnd")]:
        print("%-10s %s" % (label, text(getattr(record, field))))
    # The photo's path is file-system text: UTF-8 on Linux (the ANSI code page on Windows).
    print("%-10s %s" % ("Photo", os.fsdecode(record.PhotoFileName)))
    if result != KESTO_OK:
        sys.exit("the card was read, but its photo was not produced (result %d)" % result)


if __name__ == "__main__":
    main()
