"""Card events: the kesto program's watch, a card put on or taken off the reader, as an iterator.
kesto watch polls the reader in a process of its own and reads each card placed once; its JSON
lines become Event objects here."""
import json
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from datetime import datetime
from pathlib import Path
from typing import Iterator, List, Optional

from ._library import WINDOWS
from .card import Card
from .errors import ProgramNotFoundError, WatchError
from .reader import DATE_STYLES, NATION_TYPES, PHOTO_NAMES, PHOTO_TYPES, SEX_TYPES, choice

PROGRAM_NAME = "kesto.exe" if WINDOWS else "kesto"
_STOP_WAIT_SECONDS = 5  # kesto stops within 300 ms of a stop request; a hung one is killed after this


@dataclass(frozen=True)
class Event:
    """One change at the reader: "placed" (with the card, read once), "removed", "reader-lost"
    (unplugged, or it stopped answering) or "reader-back"."""

    event: str
    time: datetime  # when kesto saw it, in UTC
    card: Optional[Card] = None

    @classmethod
    def from_json(cls, line: dict, photo_is_text: bool) -> "Event":
        card = line.get("card")
        return cls(event=line["event"], time=datetime.fromisoformat(line["time"].replace("Z", "+00:00")),
                   card=None if card is None else Card.from_json(card, photo_is_text))


def program() -> str:
    """The kesto program: $KESTO_PROGRAM, else beside the library ($KESTO_LIBRARY's folder, this
    package's), else on the PATH."""
    given = os.environ.get("KESTO_PROGRAM")
    if given:
        return os.path.abspath(given)  # a path given is the one meant, and from where it was given
    folders = [Path(os.environ["KESTO_LIBRARY"]).absolute().parent] if os.environ.get("KESTO_LIBRARY") else []
    folders.append(Path(__file__).resolve().parent)
    for folder in folders:
        if (folder / PROGRAM_NAME).is_file():
            return str(folder / PROGRAM_NAME)
    found = shutil.which(PROGRAM_NAME)
    if found is None:
        raise ProgramNotFoundError("the kesto program was not found in KESTO_PROGRAM, beside the library or on the PATH "
                                   "(on Debian it is the kesto package)")
    return found


def watch_arguments(port: Optional[int] = None, interval_ms: Optional[int] = None, photo: str = "bmp",
                    photo_dir=None, photo_name: str = "tmp", photo_name_text: Optional[str] = None, sex: str = "code",
                    nation: str = "code", born: str = "digits", valid_from: str = "digits",
                    valid_to: str = "digits", long_term: bool = False, fingerprint: bool = False) -> List[str]:
    """kesto watch's command line for these options (those of Reader.read), each checked first."""
    arguments = ["watch", "--photo", photo]
    choice(PHOTO_TYPES, photo, "photo")
    if port is not None:
        arguments += ["--port", str(int(port))]
    if interval_ms is not None:
        arguments += ["--interval", str(int(interval_ms))]
    if photo_dir is not None:
        arguments += ["--photo-dir", os.path.abspath(photo_dir)]
    if photo_name_text is not None:
        arguments += ["--photo-name-text", photo_name_text]
    else:
        arguments += ["--photo-name", photo_name]
        choice(PHOTO_NAMES, photo_name, "photo_name")
    for option, value, table in (("--sex", sex, SEX_TYPES), ("--nation", nation, NATION_TYPES),
                                 ("--born", born, DATE_STYLES), ("--valid-from", valid_from, DATE_STYLES),
                                 ("--valid-to", valid_to, DATE_STYLES)):
        choice(table, value, option[2:].replace("-", "_"))
        arguments += [option, value]
    if long_term:
        arguments.append("--long-term")
    if fingerprint:
        arguments.append("--fingerprint")
    if photo != "none":
        arguments.append("--embed-photo")  # the photo with its event: the next card may overwrite its file
    return arguments


class CardEvents:
    """The events of a running kesto watch. Iterate over it; leave the with-block (or call
    close()) to stop the watch. A watch that ends on its own raises WatchError with its exit
    status and message."""

    def __init__(self, arguments: List[str]):
        self._photo_is_text = arguments[arguments.index("--photo") + 1] == "base64"
        self._errors = tempfile.TemporaryFile()  # a file, so that a talkative watch never blocks on its pipe
        self._closing = False
        command = [program()] + arguments
        try:
            self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=self._errors)
        except OSError as error:
            self._errors.close()
            raise ProgramNotFoundError("%s cannot be started (%s)" % (command[0], error)) from None

    def __enter__(self) -> "CardEvents":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def __iter__(self) -> Iterator[Event]:
        for raw in self._process.stdout:
            line = raw.decode("utf-8").strip()
            if line:
                yield Event.from_json(json.loads(line), self._photo_is_text)
        status = self._process.wait()
        if not self._closing:
            self._errors.seek(0)
            message = self._errors.read().decode("utf-8", "replace").strip()
            raise WatchError("kesto watch ended" + (": " + message if message else ""), status)

    def close(self) -> None:
        """Stops the watch (SIGTERM, which it ends on cleanly; on Windows the process is ended)."""
        if self._process.poll() is None:
            self._closing = True
            self._process.terminate()
            try:
                self._process.wait(_STOP_WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process.stdout.close()
        self._errors.close()


def watch(**options) -> CardEvents:
    """Waits for cards: ``with kesto.watch(photo="jpg", photo_dir="photos") as events:`` then
    ``for event in events:``. Takes Reader.read's options and port=, interval_ms=; the reader
    must not be open in this process meanwhile (kesto opens it)."""
    return CardEvents(watch_arguments(**options))
