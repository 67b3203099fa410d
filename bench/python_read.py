#!/usr/bin/env python3
"""The Python package's one-read program (import, open, one read) against ctypes making the same
calls: the CPU time (user + system) of a whole run, start and exit included, the two taken in
turn in each round; the median of the rounds' ratios and their spread.
Usage: bench/python_read.py BUILD_BIN_FOLDER PACKAGE_SOURCE [ROUNDS (20)] [RUNS A ROUND (20)]"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile

PACKAGE = """
import kesto
with kesto.Reader() as reader:
    card = reader.read(photo="jpg")
assert card.photo[:2] == b"\\xff\\xd8"
"""

# The floor: the same exports in the same order, the record's text decoded, the card text's JSON
# parsed, the photo read into memory, with the read's files in a fresh folder removed afterwards.
CTYPES = """
import ctypes, json, os
lib = ctypes.CDLL(os.environ["KESTO_LIBRARY"])
text_lib = ctypes.CDLL(os.path.join(os.path.dirname(os.environ["KESTO_LIBRARY"]), "libKestoCardText.so.1"))
folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "floor-%d" % os.getpid())
os.mkdir(folder, 0o700)
port = lib.Kesto_FindReader()
lib.Kesto_OpenPort(port)
for setter in (lib.Kesto_SetPhotoType,):
    setter(1)
for setter in (lib.Kesto_SetSexType, lib.Kesto_SetNationType, lib.Kesto_SetBornType, lib.Kesto_SetUserLifeBType):
    setter(0)
lib.Kesto_SetUserLifeEType(0, 0)
lib.Kesto_SetPhotoNameEx(0, None)
lib.Kesto_SetPhotoPath(2, folder.encode())
info = ctypes.create_string_buffer(64)
lib.Kesto_StartFindIDCard(port, info, 0)
lib.Kesto_SelectIDCard(port, info, 0)
text, photo = ctypes.create_string_buffer(512), ctypes.create_string_buffer(1024)
n1, n2 = ctypes.c_uint(0), ctypes.c_uint(0)
lib.Kesto_ReadBaseMsg(port, text, ctypes.byref(n1), photo, ctypes.byref(n2), 0)
described = ctypes.create_string_buffer(4096)
length = text_lib.KestoCard_DescribeJson(text, 512, described, 4096)
card = json.loads(described.raw[:length].decode())
record = ctypes.create_string_buffer(547)
lib.Kesto_ReadMsg(port, 0, record)
fields = [record.raw[a:b].split(b"\\0")[0].decode("gbk") for a, b in ((0, 32), (32, 38), (38, 58), (58, 76), (76, 148),
                                                                    (148, 186), (186, 218), (218, 236), (236, 254))]
path = record.raw[292:547].split(b"\\0")[0]
with open(path, "rb") as f:
    jpeg = f.read()
os.chdir("/")
for name in os.listdir(folder):
    os.unlink(os.path.join(folder, name))
os.rmdir(folder)
lib.Kesto_ClosePort(port)
assert jpeg[:2] == b"\\xff\\xd8"
"""


def cpu_seconds(command, runs, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(runs):
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) / runs


def main():
    folder, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    python = "/usr/bin/python3"  # Debian's, as the package's tests use it
    with tempfile.TemporaryDirectory() as scratch:
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, KESTO_LIBRARY=os.path.join(folder, "libKestoIDCardAPI.so.1"), XDG_RUNTIME_DIR=runtime,
                   PYTHONPATH=source, PYTHONDONTWRITEBYTECODE="")
        env.pop("KESTO_SIM_CARD", None)
        ours_cmd, floor_cmd = [python, "-c", PACKAGE], [python, "-c", CTYPES]
        cpu_seconds(ours_cmd, 3, env)  # the package's bytecode cached, the files in the page cache
        cpu_seconds(floor_cmd, 3, env)
        ratios, ours, floors = [], [], []
        for _ in range(rounds):
            a = cpu_seconds(ours_cmd, runs, env)
            b = cpu_seconds(floor_cmd, runs, env)
            ours.append(a)
            floors.append(b)
            ratios.append(a / b if b > 0 else float("inf"))
        assert os.listdir(os.path.join(runtime, "KestoIDCardAPI")) == [], "a read left a folder behind"
    ms = lambda values: f"{statistics.median(values) * 1000:.2f} ms [{min(values) * 1000:.2f}, {max(values) * 1000:.2f}]"
    print(f"python one-read program {ms(ours)}; ctypes making the same calls {ms(floors)}; "
          f"ratio {statistics.median(ratios):.2f} [{min(ratios):.2f}, {max(ratios):.2f}] over {rounds} rounds of {runs} runs")


if __name__ == "__main__":
    main()
