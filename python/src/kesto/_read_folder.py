"""A folder for one read's files when the caller names no photo folder: made fresh in a folder
of the user's own, removed with what the read wrote as soon as the photo's bytes are in memory.
A program killed in between leaves it to the next read of any program of the same user (kesto
names its folders alike), which removes the folders of processes that no longer run."""
from __future__ import annotations

import os
import stat
import sys

WINDOWS = sys.platform == "win32"
PREFIX = "kesto-read-"  # then the pid, "-", a random part: kesto read's folders are named alike
_LIBRARY_FOLDER = "KestoIDCardAPI"
_in_use: set = set()  # this process's folders of reads under way (another thread's)


def _base() -> str | None:
    """Linux: the library's private photo folder, from the same environment in the same order
    (made 0700 when missing); Windows: the user's temporary folder. None when the folder is
    refused: it must be the user's own and closed to others, or the names in it could be
    anyone's."""
    if WINDOWS:
        return os.environ.get("TEMP") or os.environ.get("TMP")
    for variable, below in (("XDG_RUNTIME_DIR", ""), ("XDG_CACHE_HOME", ""), ("HOME", ".cache")):
        value = os.environ.get(variable, "")
        if value.startswith("/"):
            parent = os.path.join(value, below) if below else value
            break
    else:
        return None
    folder = os.path.join(parent, _LIBRARY_FOLDER)
    try:
        os.makedirs(folder, mode=0o700, exist_ok=True)
        st = os.lstat(folder)
    except OSError:
        return None
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.geteuid() or st.st_mode & 0o077:
        return None
    return folder


def _running(pid: int) -> bool:
    if WINDOWS:
        import ctypes
        kernel32 = ctypes.windll.kernel32
        handle = kernel32.OpenProcess(0x00100000, False, pid)  # SYNCHRONIZE
        if not handle:
            return kernel32.GetLastError() == 5  # access denied: another user's
        try:
            return kernel32.WaitForSingleObject(handle, 0) == 0x102  # WAIT_TIMEOUT
        finally:
            kernel32.CloseHandle(handle)
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _pid(name: str) -> int:
    """The pid in a read folder's name; 0 for any other name."""
    if not name.startswith(PREFIX):
        return 0
    digits, dash, _ = name[len(PREFIX):].partition("-")
    return int(digits) if dash and digits.isdigit() and len(digits) <= 9 else 0


def remove(path: str, depth: int = 2) -> None:
    """The folder and what it holds, a few levels deep; links are removed, never followed."""
    _in_use.discard(path)
    try:
        with os.scandir(path) as entries:
            for entry in entries:
                if entry.is_dir(follow_symlinks=False) and depth > 0:
                    remove(entry.path, depth - 1)
                else:
                    try:
                        os.unlink(entry.path)
                    except OSError:
                        pass
        os.rmdir(path)
    except OSError:
        pass


def make() -> str | None:
    """A new folder that only this user can open, for one read; None when none can be made
    (the read then goes to the library's own folder, which says why it is refused)."""
    base = _base()
    if base is None:
        return None
    try:
        with os.scandir(base) as entries:
            # A folder of this pid not in use is an earlier process's (a container's program is
            # often pid 1 each time).
            leftovers = [e.path for e in entries if _pid(e.name) and e.path not in _in_use
                         and (_pid(e.name) == os.getpid() or not _running(_pid(e.name)))]
    except OSError:
        leftovers = []
    for path in leftovers:
        remove(path)
    for _ in range(8):
        path = os.path.join(base, "%s%d-%s" % (PREFIX, os.getpid(), os.urandom(8).hex()))
        try:
            os.mkdir(path, 0o700)
            _in_use.add(path)
            return path
        except FileExistsError:
            continue
        except OSError:
            return None
    return None
