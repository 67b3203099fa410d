"""What a read gives: the card's type and fields as text, its photo as bytes and as the file's path."""
import base64
from dataclasses import dataclass, field
from typing import Any, Dict, Optional, Tuple

from ._library import IdentityRecord, path_text, record_encoding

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


@dataclass(frozen=True)
class CardWarning:
    """Something on the card that does not check out (a check character, a date that does not
    exist): the card is still read."""

    field: str
    code: str
    message: str


@dataclass(frozen=True)
class Card:
    """One card as read. Text fields are str, trailing padding removed; the names are those of
    ``kesto read --json``. A field the card's type does not carry is None: a foreigner's card has
    english_name and nationality, not name and nation."""

    port: int
    name: Optional[str] = None
    sex: Optional[str] = None
    nation: Optional[str] = None
    born: Optional[str] = None
    address: Optional[str] = None
    id_number: Optional[str] = None
    authority: Optional[str] = None
    user_life_begin: Optional[str] = None
    user_life_end: Optional[str] = None
    photo_path: Optional[str] = None         # the photo file the read wrote, None when none
    photo: Optional[bytes] = field(default=None, repr=False)  # that file's bytes, read at once
    fingerprint_path: Optional[str] = None   # read(fingerprint=True): the fingerprint data's file
    # "resident", "hk_macao_taiwan", "foreign_permanent_2017" or "foreign_permanent_2023".
    card_type: str = "resident"
    english_name: Optional[str] = None
    chinese_name: Optional[str] = None
    card_number: Optional[str] = None
    nationality_code: Optional[str] = None   # ISO 3166-1 alpha-3, as on the card
    nationality: Optional[str] = None        # its Chinese name
    nationality_english: Optional[str] = None
    card_version: Optional[str] = None
    authority_code: Optional[str] = None
    travel_permit_number: Optional[str] = None
    issue_count: Optional[str] = None
    raw_text_base64: Optional[str] = None    # the whole text block, for a type whose fields are not decoded
    warnings: Tuple[CardWarning, ...] = ()

    @property
    def raw_text(self) -> Optional[bytes]:
        """The 256-byte text block of a card whose fields are not decoded (UCS-2 little endian)."""
        return None if self.raw_text_base64 is None else base64.b64decode(self.raw_text_base64)

    @classmethod
    def from_record(cls, port: int, record: IdentityRecord, described: Dict[str, Any], photo_produced: bool,
                    fingerprint_path: Optional[str] = None) -> "Card":
        """The card from the library's record (its fields styled as the read's options ask) and the
        card text library's description of the same card."""
        encoding = record_encoding()
        card_type = described["card_type"]
        values = {key: getattr(record, _slot(key)).decode(encoding, "replace").rstrip()
                  for key in _FROM_RECORD[card_type]}
        if card_type == "foreign_permanent_2017":
            values.update({k: v for k, v in described.items() if k in ("sex", "born", "user_life_begin",
                                                                          "user_life_end")})
        photo_path = (path_text(record.PhotoFileName) or None) if photo_produced else None
        photo = None
        if photo_path is not None:
            with open(photo_path, "rb") as f:
                photo = f.read()
        return cls(port=port, photo_path=photo_path, photo=photo, fingerprint_path=fingerprint_path,
                   **values, **_typed(described))

    @classmethod
    def from_json(cls, card: Dict[str, Any], photo_is_text: bool = False) -> "Card":
        """The card as kesto read --json and kesto watch write it, the photo's bytes from
        photo_base64 when the output embeds them (photo_is_text: the photo file is itself
        Base64 text, embedded as it is)."""
        values = {k: card.get(k) for k in _RECORD_FIELDS}
        embedded = card.get("photo_base64")
        photo = None
        if embedded is not None:
            photo = embedded.encode("ascii") if photo_is_text else base64.b64decode(embedded)
        return cls(port=card["port"], photo_path=card.get("photo_file_name"), photo=photo,
                   fingerprint_path=card.get("fingerprint_file_name"), **values, **_typed(card))


def _slot(key: str) -> str:
    return {"id_number": "IdNumber", "user_life_begin": "UserLifeBegin", "user_life_end": "UserLifeEnd"}.get(
        key, key.capitalize())


def _typed(described: Dict[str, Any]) -> Dict[str, Any]:
    """The card type, the fields only the text block gives, and the warnings."""
    values = {k: described[k] for k in _FROM_TEXT if k in described}
    warnings = tuple(CardWarning(w["field"], w["code"], w["message"]) for w in described.get("warnings", ()))
    return dict(values, card_type=described.get("card_type", "resident"), warnings=warnings)
