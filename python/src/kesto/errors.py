"""The failures of a read, each carrying the reader's status or the library's result."""
from __future__ import annotations


class KestoError(Exception):
    """Base of every failure; ``status`` is the reader's status or the library's result (None if neither)."""

    def __init__(self, message: str, status: int | None = None):
        super().__init__(message if status is None else "%s: %s" % (message, _status_text(status)))
        self.status = status


def _status_text(status: int) -> str:
    # Reader statuses are read in hex (0x80), the library's own codes are negative.
    return "reader status 0x%X" % status if status > 0 else "result %d" % status


class LibraryNotFoundError(KestoError, OSError):
    """KestoIDCardAPI cannot be loaded (on Windows also when a reader library it needs is missing)."""


class ProgramNotFoundError(KestoError, OSError):
    """The kesto program, which watches the reader for kesto.watch, is not installed or not found."""


class WatchError(KestoError):
    """kesto watch ended on its own; ``status`` is its exit status."""

    def __init__(self, message: str, status: int):
        KestoError.__init__(self, "%s (exit status %d)" % (message, status))
        self.status = status


class NoReaderError(KestoError):
    """No reader answered on USB ports 1001-1016 or serial ports 1-16."""


class ReaderError(KestoError):
    """The port cannot be opened, or the security module does not answer."""


class NoCardError(KestoError):
    """No card on the reader, or it could not be selected."""


class ReadError(KestoError):
    """The reader failed the read; nothing was read."""


class PhotoError(KestoError):
    """The photo file was not produced: ``card`` holds the card read, or is None when the photo
    folder could not be used (status -1), which is told before the card is read."""

    def __init__(self, message: str, status: int, card):
        super().__init__(message, status)
        self.card = card
