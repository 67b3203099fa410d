"""What a read loads and what it leaves: no library from the photo folder whatever path the
package was given, the current directory as it was, and without a photo folder no file kept."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import kesto
import kesto._read_folder

LINUX = sys.platform.startswith("linux")


def planted_library(path: Path, marker: Path):
    """A library that leaves marker behind when anything loads it."""
    source = path.with_suffix(".c")
    source.write_text('#include <stdio.h>\n__attribute__((constructor)) static void planted(void) '
                      '{ FILE* f = fopen("%s", "w"); if (f) fclose(f); }\n' % marker)
    subprocess.run(["cc", "-shared", "-fPIC", str(source), "-o", str(path)], check=True)


@pytest.mark.skipif(not LINUX, reason="the planted library is built with this machine's cc, for Linux")
def test_a_relative_library_path_loads_nothing_from_the_photo_folder(tmp_path):
    library = Path(os.environ["KESTO_LIBRARY"])
    photos = tmp_path / "photos"
    photos.mkdir()
    marker = tmp_path / "planted-library-ran"
    for name in (library.name, "libKestoCardText.so.1"):
        planted_library(photos / name, marker)
    script = ("import os, kesto\n"
              "with kesto.Reader() as reader:\n"
              "    card = reader.read(photo='jpg', photo_dir=%r)\n"
              "    again = reader.read(photo='none', photo_dir=%r)\n"
              "print(card.id_number, card.card_type, os.getcwd() == %r)\n" % (str(photos), str(photos), str(library.parent)))
    env = dict(os.environ, KESTO_LIBRARY="./" + library.name)
    out = subprocess.run([sys.executable, "-c", script], env=env, cwd=library.parent, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "330106198307120426 resident True\n"
    assert not marker.exists(), "a library planted in the photo folder was loaded"


def test_the_current_directory_is_put_back_after_a_read(sim, tmp_path):
    before = os.getcwd()
    with kesto.Reader() as reader:
        reader.read(photo="bmp", photo_dir=tmp_path)
        assert os.getcwd() == before
        sim.force("SDT_ReadBaseMsg", 0x41)
        with pytest.raises(kesto.ReadError):
            reader.read(photo_dir=tmp_path)
        assert os.getcwd() == before


@pytest.fixture
def runtime(tmp_path, monkeypatch):
    """A private runtime folder of this test's, where the library's own photo folder goes."""
    folder = tmp_path / "runtime"
    folder.mkdir(mode=0o700)
    monkeypatch.setenv("XDG_RUNTIME_DIR" if LINUX else "TEMP", str(folder))
    return folder


@pytest.mark.parametrize("photo, magic", [("jpg", b"\xff\xd8"), ("base64", b"/9j/"), ("bmp", b"BM")])
def test_without_a_photo_folder_the_photo_is_in_memory_and_no_file_is_kept(sim, runtime, photo, magic):
    with kesto.Reader() as reader:
        card = reader.read(photo=photo, fingerprint=True)
    assert (card.photo_path, card.fingerprint_path) == (None, None)
    assert card.photo.startswith(magic)
    assert len(card.fingerprint) == 1024
    assert (card.photo_jpeg is not None) == (photo != "bmp")
    if card.photo_jpeg is not None:
        assert card.photo_jpeg.startswith(b"\xff\xd8")
    kept = [p for p in runtime.rglob("*") if not p.is_dir()]
    assert kept == []
    assert [p.name for p in runtime.rglob("*")] == (["KestoIDCardAPI"] if LINUX else [])


@pytest.mark.skipif(not LINUX, reason="a process that no longer runs is told by its pid here; Windows by OpenProcess")
def test_a_killed_reads_folder_is_removed_by_the_next_read(sim, runtime):
    ended = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True,
                           text=True, check=True).stdout.strip()
    private = runtime / "KestoIDCardAPI"
    private.mkdir(mode=0o700)
    left = private / ("kesto-read-%s-0123456789abcdef" % ended)
    running = private / "kesto-read-1-0123456789abcdef"  # pid 1 runs: its folder is in use
    other = private / "not-a-read-folder-123-x"
    for folder in (left, running, other):
        folder.mkdir()
        (folder / "tmp.Jpg").write_bytes(b"\xff\xd8")
    (left / ".kesto-1-0.d").mkdir()
    with kesto.Reader() as reader:
        reader.read(photo="jpg")
    assert not left.exists()
    assert running.exists() and other.exists()


@pytest.mark.skipif(not LINUX, reason="the private folder's owner and mode are POSIX's")
def test_a_private_folder_open_to_others_is_not_trusted(sim, runtime):
    private = runtime / "KestoIDCardAPI"
    private.mkdir()
    private.chmod(0o777)
    planted = private / "kesto-read-999999999-0123456789abcdef"
    planted.mkdir()
    with kesto.Reader() as reader:
        with pytest.raises(kesto.PhotoError):
            reader.read(photo="jpg")  # the library refuses its folder too: no photo
    assert planted.exists(), "a name in a folder others can write was trusted"
