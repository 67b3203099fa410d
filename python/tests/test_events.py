"""kesto.watch: the events of a scripted reader in order, each placed card as Reader.read gives
it, the watch stopped with its block, and a watch that cannot go on raising its exit status."""
import shutil

import pytest

import kesto


def script(folder, sample_card, steps):
    for f in sample_card.iterdir():
        shutil.copy(f, folder)
    (folder / "script.txt").write_text(steps, encoding="utf-8")
    return folder / "script.txt"


def events_until(events, count):
    seen = []
    for event in events:
        seen.append(event)
        if len(seen) == count:
            break
    return seen


def test_events_come_in_order_and_the_block_stops_the_watch(sim, tmp_path, monkeypatch):
    steps = "at 0ms remove\nat 300ms place card.txt\nat 1000ms remove\nat 1500ms unplug\nat 2000ms plug\n"
    monkeypatch.setenv("KESTO_SIM_SCRIPT", str(script(tmp_path, sim.sample_card, steps)))
    photos = tmp_path / "photos"
    photos.mkdir()
    with kesto.watch(interval_ms=50, photo="jpg", photo_dir=photos) as events:
        seen = events_until(events, 4)
    assert [e.event for e in seen] == ["placed", "removed", "reader-lost", "reader-back"]
    assert [e.card is None for e in seen] == [False, True, True, True]
    assert all(a.time <= b.time for a, b in zip(seen, seen[1:]))
    assert seen[0].time.utcoffset().total_seconds() == 0
    card = seen[0].card
    assert (card.card_type, card.name, card.port) == ("resident", "林晓梅", 1001)
    assert card.photo_path == str(photos / "tmp.Jpg")
    assert card.photo.startswith(b"\xff\xd8")
    assert events._process.returncode is not None  # stopped with the block


@pytest.mark.parametrize("fixture", ["card.txt", "hk-macao-taiwan.txt", "foreign-permanent-2017.txt",
                                     "foreign-permanent-2023.txt"])
def test_a_placed_card_is_the_card_a_read_gives(sim, tmp_path, monkeypatch, fixture):
    monkeypatch.setenv("KESTO_SIM_SCRIPT", str(script(tmp_path, sim.sample_card, "at 0ms place %s\n" % fixture)))
    options = dict(photo="none", sex="word", nation="name", born="dash")
    with kesto.watch(interval_ms=50, **options) as events:
        (placed,) = events_until(events, 1)
    sim.load(sim.sample_card / fixture)
    with kesto.Reader() as reader:
        assert placed.card == reader.read(**options)


def test_a_watch_that_cannot_go_on_raises_its_status(sim, tmp_path):
    with pytest.raises(kesto.WatchError) as raised:
        with kesto.watch(photo="bmp", photo_dir=tmp_path / "missing") as events:
            list(events)
    assert raised.value.status == 7  # a file operation failed
    assert "photo folder" in str(raised.value)


def test_bad_options_and_a_missing_program(sim, monkeypatch):
    with pytest.raises(ValueError, match="photo must be one of"):
        kesto.watch(photo="gif")
    monkeypatch.setenv("KESTO_PROGRAM", "/nonexistent/kesto")
    with pytest.raises(kesto.ProgramNotFoundError, match="/nonexistent/kesto"):
        kesto.watch(photo="none")
