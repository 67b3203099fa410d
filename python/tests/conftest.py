"""The simulator beside the library under test (KESTO_LIBRARY): its control functions, and card
fixtures made from its sample card."""
import ctypes
import os
import re
import shutil
from pathlib import Path

import pytest

import kesto._library


@pytest.fixture
def sim():
    """The simulated reader and decoder, reset before and after the test."""
    kesto._library.library()  # loads the stand-ins the library needs: these are the same instances
    folder = Path(os.environ["KESTO_LIBRARY"]).parent
    reader = ctypes.CDLL(str(folder / "libsdtapi.so"))
    decoder = ctypes.CDLL(str(folder / "libWltRS.so"))
    reader.Sim_ForceStatus.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
    reader.Sim_LoadCard.argtypes = [ctypes.c_char_p]
    reader.Sim_GetLog.argtypes = [ctypes.c_char_p, ctypes.c_int]
    decoder.WltSim_ForceResult.argtypes = [ctypes.c_int, ctypes.c_int]
    reader.Sim_Reset()
    decoder.WltSim_Reset()
    yield SimulatedReader(reader, decoder, folder / "sample-card")
    reader.Sim_Reset()
    decoder.WltSim_Reset()


class SimulatedReader:
    def __init__(self, reader, decoder, sample_card):
        self.reader, self.decoder, self.sample_card = reader, decoder, sample_card

    def force(self, function: str, status: int):
        self.reader.Sim_ForceStatus(function.encode(), -1, status)

    def reject_photo(self):
        self.decoder.WltSim_ForceResult(1, 0)

    def serve_on(self, folder: Path, ports: str):
        """The sample card, answering on these ports only ("none": nowhere)."""
        for f in self.sample_card.iterdir():
            shutil.copy(f, folder)
        card = (self.sample_card / "card.txt").read_text(encoding="utf-8")
        (folder / "card.txt").write_text(re.sub(r"\nports *=[^\n]*", "\nports = " + ports, card), encoding="utf-8")
        assert self.reader.Sim_LoadCard(str(folder / "card.txt").encode()) == 0

    def load(self, fixture: Path):
        assert self.reader.Sim_LoadCard(str(fixture).encode()) == 0

    def calls(self):
        size = self.reader.Sim_GetLog(None, 0) + 1
        log = ctypes.create_string_buffer(size)
        self.reader.Sim_GetLog(log, size)
        return [line.split(" ")[0] for line in log.value.decode().splitlines()]
