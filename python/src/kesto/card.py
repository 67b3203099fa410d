"""What a read gives: the card's fields as text, its photo as bytes and as the file's path."""
from dataclasses import dataclass, field
from typing import Optional

from ._library import IdentityRecord, path_text, record_encoding


@dataclass(frozen=True)
class Card:
    """One card as read. Text fields are str, trailing padding removed; the names are those of
    ``kesto read --json``. Fields added later (a card type and the fields of other card types)
    come after these with defaults, so code that builds or reads a Card keeps working."""

    port: int
    name: str
    sex: str
    nation: str
    born: str
    address: str
    id_number: str
    authority: str
    user_life_begin: str
    user_life_end: str
    photo_path: Optional[str] = None         # the photo file the read wrote, None when none
    photo: Optional[bytes] = field(default=None, repr=False)  # that file's bytes, read at once
    fingerprint_path: Optional[str] = None   # read(fingerprint=True): the fingerprint data's file

    @classmethod
    def from_record(cls, port: int, record: IdentityRecord, photo_produced: bool,
                    fingerprint_path: Optional[str] = None) -> "Card":
        encoding = record_encoding()

        def text(raw: bytes) -> str:
            return raw.decode(encoding, "replace").rstrip()

        photo_path = (path_text(record.PhotoFileName) or None) if photo_produced else None
        photo = None
        if photo_path is not None:
            with open(photo_path, "rb") as f:
                photo = f.read()
        return cls(port=port, name=text(record.Name), sex=text(record.Sex), nation=text(record.Nation),
                   born=text(record.Born), address=text(record.Address), id_number=text(record.IdNumber),
                   authority=text(record.Authority), user_life_begin=text(record.UserLifeBegin),
                   user_life_end=text(record.UserLifeEnd), photo_path=photo_path, photo=photo,
                   fingerprint_path=fingerprint_path)
