"""What a read gives: the card's type and fields as text, its photo as bytes (and as the file's
path when the caller keeps the file)."""
from __future__ import annotations

import binascii

from ._library import IdentityRecord, path_text, record_encoding
from ._value import Value

# The fields each card type has in the library's record; the rest of a type's fields come from
# the card's text block, as kesto read --json shows them.
_RECORD_FIELDS = ("name", "sex", "nation", "born", "address", "id_number", "authority", "user_life_begin",
                  "user_life_end")
_FROM_RECORD = {
    "resident": _RECORD_FIELDS,
    "hk_macao_taiwan": tuple(f for f in _RECORD_FIELDS if f != "nation"),
    "foreign_permanent_2017": (),
    "foreign_permanent_2023": (),
}
_FROM_TEXT = ("english_name", "chinese_name", "card_number", "nationality_code", "nationality",
              "nationality_english", "card_version", "authority_code", "travel_permit_number", "issue_count",
              "raw_text_base64")
_JPEG_START, _JPEG_BASE64_START = b"\xff\xd8", b"/9j/"


class CardWarning(Value):
    """Something on the card that does not check out (a check character, a date that does not
    exist): the card is still read. CardWarning(field, code, message)."""

    _fields = (("field", Value.REQUIRED), ("code", Value.REQUIRED), ("message", Value.REQUIRED))
    __slots__ = tuple(name for name, _ in _fields)


class Card(Value):
    """One card as read, immutable, compared and hashed by its fields. Text fields are str,
    trailing padding removed; the names are those of ``kesto read --json``. A field the card's
    type does not carry is None: a foreigner's card has english_name and nationality, not name
    and nation.

    port; name, sex, nation, born, address, id_number, authority, user_life_begin, user_life_end;
    photo_path (the photo file the read wrote and the caller keeps, None when none is kept),
    photo (the photo's bytes, read at once; not in repr), fingerprint_path, fingerprint (its
    bytes); card_type ("resident", "hk_macao_taiwan", "foreign_permanent_2017" or
    "foreign_permanent_2023"); english_name, chinese_name, card_number, nationality_code (ISO
    3166-1 alpha-3, as on the card), nationality (its Chinese name), nationality_english,
    card_version, authority_code, travel_permit_number, issue_count; raw_text_base64 (the
    whole text block, for a type whose fields are not decoded); warnings (CardWarning, ...)."""

    _fields = (("port", Value.REQUIRED),) + tuple((name, None) for name in _RECORD_FIELDS) + (
        ("photo_path", None), ("photo", None), ("fingerprint_path", None), ("fingerprint", None),
        ("card_type", "resident")) + tuple((name, None) for name in _FROM_TEXT) + (("warnings", ()),)
    _hidden = ("photo", "fingerprint")  # bytes, and the holder's face: not in repr
    __slots__ = tuple(name for name, _ in _fields)

    @property
    def photo_jpeg(self) -> bytes | None:
        """The photo as JPEG: a jpg read's bytes, or a base64 read's text decoded; else None."""
        if self.photo is None:
            return None
        if self.photo.startswith(_JPEG_START):
            return self.photo
        if self.photo.startswith(_JPEG_BASE64_START):
            try:
                return binascii.a2b_base64(self.photo)
            except binascii.Error:
                return None
        return None

    @property
    def raw_text(self) -> bytes | None:
        """The 256-byte text block of a card whose fields are not decoded (UCS-2 little endian)."""
        return None if self.raw_text_base64 is None else binascii.a2b_base64(self.raw_text_base64)

    @classmethod
    def from_record(cls, port: int, record: IdentityRecord, described: dict, photo_produced: bool,
                    fingerprint_path: str | None = None, keep_files: bool = True) -> "Card":
        """The card from the library's record (its fields styled as the read's options ask) and the
        card text library's description of the same card; the files' bytes read now, their
        paths given only when keep_files (the caller keeps them)."""
        encoding = record_encoding()
        card_type = described["card_type"]
        values = {key: getattr(record, _slot(key)).decode(encoding, "replace").rstrip()
                  for key in _FROM_RECORD[card_type]}
        if card_type == "foreign_permanent_2017":
            values.update({k: v for k, v in described.items() if k in ("sex", "born", "user_life_begin",
                                                                          "user_life_end")})
        photo_path = (path_text(record.PhotoFileName) or None) if photo_produced else None
        photo = _read(photo_path)
        fingerprint = _read(fingerprint_path)
        if not keep_files:
            photo_path = fingerprint_path = None
        return cls(port=port, photo_path=photo_path, photo=photo, fingerprint_path=fingerprint_path,
                   fingerprint=fingerprint, **values, **_typed(described))

    @classmethod
    def from_json(cls, card: dict, photo_is_text: bool = False) -> "Card":
        """The card as kesto read --json and kesto watch write it, the photo's bytes from
        photo_base64 when the output embeds them (photo_is_text: the photo file is itself
        Base64 text, embedded as it is)."""
        values = {k: card.get(k) for k in _RECORD_FIELDS}
        embedded = card.get("photo_base64")
        photo = None
        if embedded is not None:
            photo = embedded.encode("ascii") if photo_is_text else binascii.a2b_base64(embedded)
        return cls(port=card["port"], photo_path=card.get("photo_file_name"), photo=photo,
                   fingerprint_path=card.get("fingerprint_file_name"), **values, **_typed(card))


def _slot(key: str) -> str:
    return {"id_number": "IdNumber", "user_life_begin": "UserLifeBegin", "user_life_end": "UserLifeEnd"}.get(
        key, key.capitalize())


def _read(path: str | None) -> bytes | None:
    if path is None:
        return None
    with open(path, "rb") as f:
        return f.read()


def _typed(described: dict) -> dict:
    """The card type, the fields only the text block gives, and the warnings."""
    values = {k: described[k] for k in _FROM_TEXT if k in described}
    warnings = tuple(CardWarning(w["field"], w["code"], w["message"]) for w in described.get("warnings", ()))
    return dict(values, card_type=described.get("card_type", "resident"), warnings=warnings)
