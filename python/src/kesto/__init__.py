"""kesto: second-generation resident identity cards through KestoIDCardAPI, over ctypes.

    with kesto.Reader() as reader:
        card = reader.read(photo="jpg", photo_dir="photos")
"""
from .card import Card
from .errors import (KestoError, LibraryNotFoundError, NoCardError, NoReaderError, PhotoError, ReadError,
                     ReaderError)
from .reader import Reader, find_reader

__version__ = "1.0.0.1"
__all__ = ["Card", "Reader", "find_reader", "KestoError", "LibraryNotFoundError", "NoReaderError", "ReaderError",
           "NoCardError", "ReadError", "PhotoError"]
