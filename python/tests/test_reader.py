"""The installed package against the simulated reader: the card as text and photo, the
options, the failures with their statuses, and the port's life in a with-block."""
import os
import subprocess
import sys

import pytest

import kesto


@pytest.mark.parametrize("photo, suffix, magic", [
    ("jpg", ".Jpg", b"\xff\xd8"),
    ("bmp", ".Bmp", b"BM"),
    ("wlt", ".WLT", None),
    ("base64", ".txt", b"/9j/"),
])
def test_read_gives_text_and_photo(sim, tmp_path, photo, suffix, magic):
    with kesto.Reader() as reader:
        card = reader.read(photo=photo, photo_dir=tmp_path)
    assert card.port == 1001
    assert card.name == "林晓梅"
    assert card.address == "浙江省杭州市西湖区梧桐路88号翠苑小区3幢2单元501室"
    assert card.id_number == "330106198307120426"
    assert card.authority == "杭州市公安局西湖分局"
    assert (card.sex, card.nation, card.born) == ("2", "01", "19830712")
    assert card.photo_path == str(tmp_path / ("tmp" + suffix))
    with open(card.photo_path, "rb") as f:
        assert card.photo == f.read()
    if magic is not None:
        assert card.photo.startswith(magic)


def test_no_photo(sim, tmp_path):
    with kesto.Reader() as reader:
        card = reader.read(photo="none", photo_dir=tmp_path)
    assert (card.photo, card.photo_path) == (None, None)
    assert list(tmp_path.iterdir()) == []


def test_options_reach_the_record_and_do_not_linger(sim, tmp_path):
    with kesto.Reader(port=1001) as reader:
        styled = reader.read(photo="none", sex="word", nation="name-zu", born="chinese", valid_from="dash",
                             valid_to="dot", photo_name="id")
        plain = reader.read(photo="none")
        named = reader.read(photo="wlt", photo_dir=tmp_path, photo_name_text="holder", fingerprint=True)
    assert (styled.sex, styled.nation, styled.born) == ("女", "汉族", "1983年07月12日")
    assert (styled.user_life_begin, styled.user_life_end) == ("2010-03-15", "2030.03.15")
    assert (plain.sex, plain.nation, plain.born) == ("2", "01", "19830712")
    assert named.photo_path == str(tmp_path / "holder.WLT")
    assert named.fingerprint_path == str(tmp_path / "holder_FP.WLT")


@pytest.mark.parametrize("arrange, port, error, status", [
    (lambda sim, d: sim.serve_on(d, "none"), None, kesto.NoReaderError, None),
    (lambda sim, d: None, 5, kesto.ReaderError, 0x01),  # no reader on port 5
    (lambda sim, d: sim.force("SDT_StartFindIDCard", 0x80), None, kesto.NoCardError, 0x80),
    (lambda sim, d: sim.force("SDT_SelectIDCard", 0x81), None, kesto.NoCardError, 0x81),
    (lambda sim, d: sim.force("SDT_ReadBaseMsg", 0x41), None, kesto.ReadError, 0x41),
    # 1 from the reader reads like the library's "photo failed": the untouched record tells them apart.
    (lambda sim, d: sim.force("SDT_ReadBaseMsg", 1), None, kesto.ReadError, 1),
    (lambda sim, d: sim.reject_photo(), None, kesto.PhotoError, 1),
])
def test_failures_carry_the_status(sim, tmp_path, arrange, port, error, status):
    arrange(sim, tmp_path)
    with pytest.raises(error) as raised:
        with kesto.Reader(port) as reader:
            reader.read(photo_dir=tmp_path)
    assert raised.value.status == status
    assert isinstance(raised.value, kesto.KestoError)
    if status is not None:
        assert ("0x%X" % status) in str(raised.value)


def test_photo_error_keeps_the_card(sim, tmp_path):
    sim.reject_photo()
    with kesto.Reader() as reader:
        with pytest.raises(kesto.PhotoError) as raised:
            reader.read(photo="jpg", photo_dir=tmp_path)
    assert raised.value.card.name == "林晓梅"
    assert raised.value.card.photo is None


def test_unusable_photo_folder_is_a_photo_error_before_the_read(sim, tmp_path):
    with kesto.Reader() as reader:
        with pytest.raises(kesto.PhotoError) as raised:
            reader.read(photo="jpg", photo_dir=tmp_path / "missing")
    assert (raised.value.status, raised.value.card) == (-1, None)
    assert "SDT_ReadBaseMsg" not in sim.calls()
    assert list(tmp_path.iterdir()) == []


def test_port_is_closed_after_the_block_also_on_failure(sim, tmp_path):
    sim.force("SDT_ReadBaseMsg", 0x41)
    with pytest.raises(kesto.ReadError):
        with kesto.Reader() as reader:
            reader.read(photo_dir=tmp_path)
    calls = sim.calls()
    assert calls[-1] == "SDT_ClosePort"
    assert calls.count("SDT_OpenPort") == calls.count("SDT_ClosePort")
    with pytest.raises(kesto.ReaderError):
        reader.read()


def test_sam_id_and_bad_option(sim):
    with kesto.Reader() as reader:
        assert reader.sam_id() == "53494D0100000001000000000000002A"
        with pytest.raises(ValueError, match="photo must be one of"):
            reader.read(photo="gif")


@pytest.mark.parametrize("library, expected", [
    ("/nonexistent/libKestoIDCardAPI.so.1", "/nonexistent/libKestoIDCardAPI.so.1"),
    (None, "libKestoIDCardAPI.so.1 cannot be loaded"),  # not installed, nothing beside the package
])
def test_a_missing_library_says_what_was_tried(library, expected):
    env = dict(os.environ)
    env.pop("KESTO_LIBRARY")
    env.pop("LD_LIBRARY_PATH", None)
    if library is not None:
        env["KESTO_LIBRARY"] = library
    script = "import kesto\ntry:\n kesto.find_reader()\nexcept kesto.LibraryNotFoundError as e:\n print(e)\n"
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True).stdout
    assert expected in out
    assert "libsdtapi.so" in out
