"""No card data left behind: kesto read (table, JSON) and the Python package without a photo
folder, each also killed half way (its photo on the disk, its folder not yet removed) and run
again; then the leftover search over the writable folders finds the holder nowhere.
Usage: leftover_test.py KESTO LIBRARY PYTHON_SOURCE SAMPLE_CARD BUILD_FOLDER SCRATCH"""
import base64
import fcntl
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leftover_search  # noqa: E402

KESTO, LIBRARY, PYTHON_SOURCE, SAMPLE_CARD, BUILD_FOLDER, SCRATCH = sys.argv[1:7]
PYTHON = "/usr/bin/python3"


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(os.path.join(SCRATCH, "holder"))
    runtime = os.path.join(SCRATCH, "runtime")
    os.mkdir(runtime, 0o700)
    private = os.path.join(runtime, "KestoIDCardAPI")
    start = time.time() - 1
    fixture, name, id_number = leftover_search.make_holder(SAMPLE_CARD, os.path.join(SCRATCH, "holder"))
    env = dict(os.environ, KESTO_SIM_CARD=fixture, XDG_RUNTIME_DIR=runtime, KESTO_LIBRARY=LIBRARY,
               PYTHONPATH=PYTHON_SOURCE, PYTHONDONTWRITEBYTECODE="1")
    env.pop("KESTO_SIM_SCRIPT", None)
    failures = []

    def run(command):
        done = subprocess.run(command, env=env, capture_output=True, cwd=SCRATCH)
        if done.returncode != 0:
            failures.append("%s exited %d: %s" % (command, done.returncode, done.stderr.decode(errors="replace")))
        return done.stdout

    def read_folders():
        return glob.glob(os.path.join(private, "kesto-read-*"))

    # The routes, each once.
    card = json.loads(run([KESTO, "read", "--json", "--photo", "jpg", "--embed-photo"]))
    jpeg = base64.b64decode(card["photo_base64"])
    if card["id_number"] != id_number or card["name"] != name or not jpeg.startswith(b"\xff\xd8"):
        failures.append("kesto read --json did not read this run's holder: %s" % card)
    run([KESTO, "read", "--photo", "jpg"])
    run([KESTO, "read", "--json", "--photo", "bmp", "--fingerprint"])
    python_read = ("import kesto\nwith kesto.Reader() as reader:\n    card = reader.read(photo='jpg', fingerprint=True)\n"
                   "assert card.photo_jpeg.startswith(b'\\xff\\xd8') and card.photo_path is None\n")
    run([PYTHON, "-c", python_read])

    # kesto killed half way: its output (larger than its stream's buffer: a BMP embedded) goes to
    # a pipe already full, so it stops after the read, its photo in its folder; killed there,
    # the next run removes the folder.
    reader, writer = os.pipe()
    fcntl.fcntl(writer, fcntl.F_SETFL, os.O_NONBLOCK)
    try:
        while True:
            os.write(writer, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(writer, fcntl.F_SETFL, 0)
    killed = subprocess.Popen([KESTO, "read", "--json", "--photo", "bmp", "--embed-photo"], env=env, stdout=writer, stderr=subprocess.DEVNULL)
    python_killed = subprocess.Popen([PYTHON, "-c", "import time, kesto._read_folder as f\n"
                                      "f.remove = lambda path, depth=2: (print('read', flush=True), time.sleep(120))\n"
                                      + python_read], env=env, stdout=subprocess.PIPE)
    python_killed.stdout.readline()  # its read is done, its folder not removed
    deadline = time.time() + 30
    while time.time() < deadline and len([f for f in read_folders() if os.listdir(f)]) < 2:
        time.sleep(0.05)
    held = [f for f in read_folders() if os.listdir(f)]
    for process in (killed, python_killed):
        process.send_signal(signal.SIGKILL)
        process.wait()
    os.close(reader)
    os.close(writer)
    if len(held) != 2:
        failures.append("the killed runs did not stop with their photos on the disk: %s" % held)
    run([KESTO, "read", "--photo", "jpg"])
    run([PYTHON, "-c", python_read])
    if read_folders():
        failures.append("the killed runs' folders were not removed by the next run: %s" % read_folders())

    hits = leftover_search.search(leftover_search.writable_folders(BUILD_FOLDER), start,
                                  leftover_search.needles(name, id_number, jpeg), allowed=[fixture])
    failures += ["%s holds the holder's %s" % hit for hit in hits]
    for failure in failures:
        print(failure)
    print("%d failures; holder %s %s searched for in %s" % (len(failures), name, id_number,
                                                           ", ".join(leftover_search.writable_folders(BUILD_FOLDER))))
    shutil.rmtree(SCRATCH, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
