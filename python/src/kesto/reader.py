"""A reader port, opened for the life of a with-block, and its reads."""
from __future__ import annotations

import ctypes
import os

from . import _json_text, _read_folder
from ._library import WINDOWS, IdentityRecord, card_text_library, library, path_bytes, path_text
from .card import Card
from .errors import NoCardError, NoReaderError, PhotoError, ReadError, ReaderError

# The setters' values by name, as kesto's command line spells them.
PHOTO_TYPES = {"bmp": 0, "jpg": 1, "base64": 2, "wlt": 3, "none": 4}
PHOTO_NAMES = {"tmp": 0, "name": 1, "id": 2, "name_id": 3}
SEX_TYPES = {"code": 0, "word": 1}
NATION_TYPES = {"code": 0, "name": 1, "name-zu": 2}
DATE_STYLES = {"digits": 0, "chinese": 1, "dot": 2, "dash": 3, "slash": 4}

_PORT_OPENED = 0  # the open flag: this object opened the port itself
_READ_RESULTS = (0, 1, -9)  # the record is filled; 1 and -9 say its photo was not produced
_CARD_JSON_MAX = 4096  # KESTO_CARD_JSON_MAX: always holds the card text library's answer


def choice(table, value, what):
    try:
        return table[value]
    except KeyError:
        raise ValueError("%s must be one of %s, not %r" % (what, "|".join(table), value)) from None


def find_reader(usb_only: bool = False) -> int:
    """The port of the first reader that answers (USB first, then serial); NoReaderError when none does."""
    lib = library()
    port = lib.Kesto_FindUSBReader() if usb_only else lib.Kesto_FindReader()
    if port == 0:
        raise NoReaderError("no reader found on USB ports 1001-1016" + ("" if usb_only else " or serial ports 1-16"))
    return port


class Reader:
    """``with Reader() as reader: card = reader.read()`` opens the port (found, or the one given)
    and closes it again, also when the block raises."""

    def __init__(self, port: int | None = None):
        self.port = port
        self._open = False

    def __enter__(self) -> "Reader":
        self.open()
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def open(self) -> None:
        lib = library()
        if self.port is None:
            self.port = find_reader()
        status = lib.Kesto_OpenPort(self.port)
        if status != 0:
            raise ReaderError("open port %d failed" % self.port, status)
        self._open = True

    def close(self) -> None:
        if self._open:
            library().Kesto_ClosePort(self.port)
            self._open = False

    def sam_id(self) -> str:
        """The security module's ID; ReaderError when it does not answer."""
        lib = library()
        status = lib.Kesto_GetSAMStatus(self.port, _PORT_OPENED)
        if status != 0:
            raise ReaderError("security module status", status)
        text = ctypes.create_string_buffer(256)
        status = lib.Kesto_GetSAMIDToStr(self.port, text, _PORT_OPENED)
        if status != 0:
            raise ReaderError("security module ID", status)
        return text.value.decode("ascii", "replace")

    def read(self, photo: str = "bmp", photo_dir=None, photo_name: str = "tmp", photo_name_text: str | None = None,
             sex: str = "code", nation: str = "code", born: str = "digits", valid_from: str = "digits",
             valid_to: str = "digits", long_term: bool = False, fingerprint: bool = False) -> Card:
        """Finds, selects and reads the card. Every option is set on every read (the library keeps
        them process-wide), so exactly the ones given are in force. The photo goes to photo_dir
        (made absolute: the library makes it the current directory, which is put back after the
        read), and the card names its file; without photo_dir no file is kept: the read writes
        into a private folder of its own, removed once the photo's bytes are in card.photo.
        Raises NoCardError, ReadError, or PhotoError when the photo is not produced: it holds the
        card read, or None when photo_dir cannot be used (a folder that does not exist, for one),
        which is told before the card is read."""
        if not self._open:
            raise ReaderError("the reader is not open: use it in a with-block or call open()")
        lib = library()
        options = (choice(PHOTO_TYPES, photo, "photo"), choice(SEX_TYPES, sex, "sex"),
                   choice(NATION_TYPES, nation, "nation"), choice(DATE_STYLES, born, "born"),
                   choice(DATE_STYLES, valid_from, "valid_from"), choice(DATE_STYLES, valid_to, "valid_to"),
                   None if photo_name_text is not None else choice(PHOTO_NAMES, photo_name, "photo_name"))
        own = _read_folder.make() if photo_dir is None else None
        current = _CurrentDirectory()
        try:
            return self._read(lib, options, own or photo_dir, own is None, photo_name_text, long_term, fingerprint)
        finally:
            current.restore()
            if own is not None:
                _read_folder.remove(own)

    def _read(self, lib, options, folder, keep_files, photo_name_text, long_term, fingerprint) -> Card:
        photo_type, sex, nation, born, valid_from, valid_to, photo_name = options
        for setter, value in ((lib.Kesto_SetPhotoType, photo_type), (lib.Kesto_SetSexType, sex),
                              (lib.Kesto_SetNationType, nation), (lib.Kesto_SetBornType, born),
                              (lib.Kesto_SetUserLifeBType, valid_from)):
            setter(value)
        lib.Kesto_SetUserLifeEType(valid_to, 1 if long_term else 0)
        if photo_name_text is not None:
            lib.Kesto_SetPhotoNameEx(4, path_bytes(photo_name_text))
        else:
            lib.Kesto_SetPhotoNameEx(photo_name, None)
        if folder is None:
            lib.Kesto_SetPhotoPath(0, None)
        elif lib.Kesto_SetPhotoPath(2, path_bytes(os.path.abspath(folder))) != 0:
            # Before the card is read, so no card is kept: there would be no photo for it.
            raise PhotoError("photo folder %s cannot be used" % folder, -1, None)

        manage_info = ctypes.create_string_buffer(64)
        status = lib.Kesto_StartFindIDCard(self.port, manage_info, _PORT_OPENED)
        if status != 0:
            raise NoCardError("no card found on the reader", status)
        status = lib.Kesto_SelectIDCard(self.port, manage_info, _PORT_OPENED)
        if status != 0:
            raise NoCardError("select card failed", status)

        described = self._describe_card()
        record = IdentityRecord()
        fingerprint_path = ctypes.create_string_buffer(260) if fingerprint else None
        try:
            if fingerprint:
                result = lib.Kesto_ReadFPMsg(self.port, _PORT_OPENED, ctypes.byref(record), fingerprint_path)
            else:
                result = lib.Kesto_ReadMsg(self.port, _PORT_OPENED, ctypes.byref(record))
            # A reader status of 1 leaves the record untouched: the empty number tells it from a photo failure.
            if result not in _READ_RESULTS or (result == 1 and not record.IdNumber):
                raise ReadError("read card failed", result)
            fp = (path_text(fingerprint_path.value) or None) if fingerprint_path is not None else None
            card = Card.from_record(self.port, record, described, result == 0, fp, keep_files)
        finally:
            ctypes.memset(ctypes.byref(record), 0, ctypes.sizeof(record))  # the holder's text, no longer needed
        if result != 0:
            raise PhotoError("card read, but its photo file could not be produced", result, card)
        return card

    def _describe_card(self) -> dict:
        """The selected card's text block read by its card type (before the read, so that a reader
        failure leaves no photo file behind)."""
        text, photo = ctypes.create_string_buffer(512), ctypes.create_string_buffer(1024)  # the reader's areas
        text_length, photo_length = ctypes.c_uint(0), ctypes.c_uint(0)
        status = library().Kesto_ReadBaseMsg(self.port, text, ctypes.byref(text_length), photo,
                                             ctypes.byref(photo_length), _PORT_OPENED)
        if status != 0:
            raise ReadError("read card failed", status)
        described = ctypes.create_string_buffer(_CARD_JSON_MAX)
        length = card_text_library().KestoCard_DescribeJson(text, len(text), described, len(described))
        if length < 0:
            raise ReadError("the card's text could not be described", length)
        try:
            return _json_text.loads(described.raw[:length].decode("utf-8"))
        except (ValueError, StopIteration) as error:
            raise ReadError("the card text library's answer is not understood (%s)" % error, None) from None


class _CurrentDirectory:
    """The current directory before a read, put back after it: the library makes the photo
    folder current, and the program's relative paths (and any library loaded later by a
    relative name) would otherwise lead into that folder."""

    def __init__(self):
        if WINDOWS:
            self._path, self._fd = os.getcwd(), None
        else:
            try:
                self._fd = os.open(".", os.O_RDONLY | getattr(os, "O_DIRECTORY", 0) | getattr(os, "O_CLOEXEC", 0))
            except OSError:
                self._fd = None  # a directory that cannot be opened: kept by its path, as on Windows
            self._path = None if self._fd is not None else _getcwd()

    def restore(self) -> None:
        try:
            if self._fd is not None:
                os.fchdir(self._fd)
            elif self._path is not None:
                os.chdir(self._path)
        except OSError:
            pass  # removed meanwhile: left as it is
        finally:
            if self._fd is not None:
                os.close(self._fd)
                self._fd = None


def _getcwd():
    try:
        return os.getcwd()
    except OSError:
        return None
