"""Every type of card a counter meets, read through the package: the card type, the fields each
type carries (and None for those it does not), and what does not check out as warnings."""
import base64

import pytest

import kesto


@pytest.mark.parametrize("fixture, expected", [
    ("card.txt", dict(card_type="resident", name="林晓梅", nation="01", id_number="330106198307120426",
                      english_name=None, travel_permit_number=None, raw_text_base64=None)),
    ("hk-macao-taiwan.txt", dict(card_type="hk_macao_taiwan", name="陈嘉欣", nation=None, sex="2",
                                 id_number="810000199205080027", authority="深圳市公安局",
                                 travel_permit_number="H60123456", issue_count="01", english_name=None)),
    ("foreign-permanent-2017.txt", dict(card_type="foreign_permanent_2017", name=None, nation=None, address=None,
                                        id_number=None, english_name="HALVORSEN INGRID MARIA", chinese_name="英格丽",
                                        sex="2", born="19850214", card_number="NOR318502140270",
                                        nationality_code="NOR", nationality="挪威", nationality_english="Norway",
                                        user_life_begin="20180601", user_life_end="20280601", card_version="01",
                                        authority_code="3100")),
    ("foreign-permanent-2023.txt", dict(card_type="foreign_permanent_2023", name=None, sex=None, english_name=None)),
])
def test_each_card_type_gives_its_fields(sim, tmp_path, fixture, expected):
    sim.load(sim.sample_card / fixture)
    with kesto.Reader() as reader:
        card = reader.read(photo="jpg", photo_dir=tmp_path)
    assert {k: getattr(card, k) for k in expected} == expected
    assert card.warnings == ()
    assert card.photo.startswith(b"\xff\xd8")
    if card.card_type == "foreign_permanent_2023":
        assert len(card.raw_text) == 256
        assert base64.b64encode(card.raw_text).decode() == card.raw_text_base64
    else:
        assert card.raw_text is None


def test_a_wrong_check_character_is_a_warning(sim, tmp_path):
    text = (sim.sample_card / "card.txt").read_text(encoding="utf-8")
    (tmp_path / "card.txt").write_text(text.replace("330106198307120426", "330106198307120427"), encoding="utf-8")
    for f in ("portrait.ppm", "fingerprint.bin"):
        (tmp_path / f).write_bytes((sim.sample_card / f).read_bytes())
    sim.load(tmp_path / "card.txt")
    with kesto.Reader() as reader:
        card = reader.read(photo="none")
    assert card.id_number == "330106198307120427"
    assert [(w.field, w.code) for w in card.warnings] == [("id_number", "check_digit")]
    assert card.warnings[0].message
