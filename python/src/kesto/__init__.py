"""kesto: second-generation resident identity cards through KestoIDCardAPI, over ctypes.

    with kesto.Reader() as reader:
        card = reader.read(photo="jpg", photo_dir="photos")

    with kesto.watch(photo="jpg", photo_dir="photos") as events:
        for event in events:  # "placed" (with event.card), "removed", "reader-lost", "reader-back"
            ...
"""
from .card import Card, CardWarning
from .errors import (KestoError, LibraryNotFoundError, NoCardError, NoReaderError, PhotoError, ProgramNotFoundError,
                     ReadError, ReaderError, WatchError)
from .reader import Reader, find_reader

_EVENTS = ("watch", "CardEvents", "Event")


def __getattr__(name):
    # The watch's module (subprocess, json, datetime) is imported at its first use: a program
    # that only reads does not pay for it.
    if name in _EVENTS:
        from . import events
        return getattr(events, name)
    raise AttributeError("module 'kesto' has no attribute %r" % name)


def __dir__():
    return sorted(list(globals()) + list(_EVENTS))

__version__ = "1.0.0.1"
__all__ = ["Card", "CardWarning", "Reader", "find_reader", "watch", "CardEvents", "Event", "KestoError",
           "LibraryNotFoundError", "ProgramNotFoundError", "NoReaderError", "ReaderError", "NoCardError", "ReadError",
           "PhotoError", "WatchError"]
