"""No card data left behind: kesto read (table, JSON), the Python and Java packages without a
photo folder, and kesto serve's read (with the token) and event stream, each also killed half
way (its photo on the disk, its folder not yet removed) and run again; then the leftover search
over the writable folders finds the holder nowhere, nor does the same search over the bridge's
log (its standard error, with --debug) and the audit trail.
Usage: leftover_test.py KESTO LIBRARY PYTHON_SOURCE SAMPLE_CARD BUILD_FOLDER SCRATCH JAVA CLASS_PATH"""
import base64
import fcntl
import glob
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leftover_search  # noqa: E402

KESTO, LIBRARY, PYTHON_SOURCE, SAMPLE_CARD, BUILD_FOLDER, SCRATCH, JAVA, CLASS_PATH = sys.argv[1:9]
PYTHON = "/usr/bin/python3"
JAVA_READ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "LeftoverRead.java")


def fill(writer):
    """The rest of a pipe's buffer filled from here. The flag is the pipe's, shared with the
    process writing to it: blocking again afterwards, so that that process waits."""
    fcntl.fcntl(writer, fcntl.F_SETFL, os.O_NONBLOCK)
    try:
        while True:
            os.write(writer, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(writer, fcntl.F_SETFL, 0)


def full_pipe():
    """A pipe whose buffer is full: a process writing to it stops there until it is read."""
    reader, writer = os.pipe()
    fill(writer)
    return reader, writer


class Bridge:
    """kesto serve on a free port with --debug, its standard error (its log) to stderr."""

    def __init__(self, env, token, stderr):
        self.process = subprocess.Popen([KESTO, "serve", "--port", "0", "--debug", "--token-file", token], env=env,
                                        stdout=subprocess.PIPE, stderr=stderr, cwd=SCRATCH)
        line = self.process.stdout.readline().decode()
        if not line.startswith("listening on http://127.0.0.1:"):
            raise RuntimeError("kesto serve did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])
        self.token = open(token).read().strip()

    def read(self, body=b'{"fingerprint": true}', tries=40):
        """POST /v1/read with the token until a card is read: (status, answer)."""
        for _ in range(tries):
            with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
                s.sendall(b"POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n"
                          b"Content-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                          % (self.port, self.token.encode(), len(body), body))
                data = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            head, _, answer = data.partition(b"\r\n\r\n")
            status = int(head.split()[1])
            if status != 409:  # no card just now: the script takes it off and puts it back
                return status, json.loads(answer)
            time.sleep(0.3)
        return status, json.loads(answer)

    def events(self):
        """A WebSocket client of /v1/events sending the token, its handshake done."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        key = base64.b64encode(os.urandom(16))
        s.sendall(b"GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\nUpgrade: websocket\r\n"
                  b"Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                  % (self.port, self.token.encode(), key))
        head = b""
        while b"\r\n\r\n" not in head:
            head += s.recv(1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise RuntimeError("the event stream refused: %r" % head)
        return s

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(30)


def receive_exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise RuntimeError("the event stream closed")
        data += chunk
    return data


def placed_card(s):
    """The card of the next placed event on the stream (the server's frames are not masked; a
    message may come in several)."""
    message, opcode = b"", 0
    while True:
        first, second = receive_exact(s, 2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", receive_exact(s, 2))[0]
        elif length == 127:
            length = struct.unpack(">Q", receive_exact(s, 8))[0]
        payload = receive_exact(s, length)
        if first & 0x0F in (1, 2):
            message, opcode = payload, first & 0x0F
        elif first & 0x0F == 0:
            message += payload
        else:
            continue  # a control frame
        if first & 0x80 and opcode == 1:
            event = json.loads(message)
            if event.get("event") == "placed":
                return event["card"]


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(os.path.join(SCRATCH, "holder"))
    runtime = os.path.join(SCRATCH, "runtime")
    os.mkdir(runtime, 0o700)
    private = os.path.join(runtime, "KestoIDCardAPI")
    start = time.time() - 1
    fixture, name, id_number = leftover_search.make_holder(SAMPLE_CARD, os.path.join(SCRATCH, "holder"))
    state = os.path.join(SCRATCH, "state")
    env = dict(os.environ, KESTO_SIM_CARD=fixture, XDG_RUNTIME_DIR=runtime, KESTO_LIBRARY=LIBRARY,
               PYTHONPATH=PYTHON_SOURCE, PYTHONDONTWRITEBYTECODE="1", XDG_STATE_HOME=state)
    env.pop("KESTO_SIM_SCRIPT", None)
    # The event stream's bridge: the holder's card on and off the reader every second, so that
    # the stream sees it placed.
    script = os.path.join(SCRATCH, "holder", "script.txt")
    with open(script, "w") as f:
        f.writelines("at %dms place card.txt\nat %dms remove\n" % (s * 1000, (s + 1) * 1000) for s in range(0, 240, 2))
    scripted = dict(env, KESTO_SIM_SCRIPT=script)
    token = os.path.join(SCRATCH, "token")
    java = [JAVA, "-XX:-UsePerfData", "-Djava.security.manager=allow", "-Djna.library.path=" + os.path.dirname(LIBRARY),
            "-Djava.io.tmpdir=" + os.path.join(SCRATCH, "tmp"), "-cp", CLASS_PATH, JAVA_READ]
    os.mkdir(os.path.join(SCRATCH, "tmp"))
    # A library built with the sanitizer needs its run-time first in an interpreter or a JVM
    # (whose own allocations and segmentation faults are not ours).
    packages = dict(env)
    if os.environ.get("KESTO_PACKAGE_PRELOAD"):
        packages.update(LD_PRELOAD=os.environ["KESTO_PACKAGE_PRELOAD"],
                        ASAN_OPTIONS="detect_leaks=0:handle_segv=0:allow_user_segv_handler=1")
    failures = []

    def run(command):
        done = subprocess.run(command, env=packages if command[0] in (PYTHON, JAVA) else env, capture_output=True, cwd=SCRATCH)
        if done.returncode != 0:
            failures.append("%s exited %d: %s" % (command, done.returncode, done.stderr.decode(errors="replace")))
        return done.stdout

    def read_folders():
        return glob.glob(os.path.join(private, "kesto-read-*"))

    def bridge_folders():
        return glob.glob(os.path.join(runtime, "kesto-bridge-*"))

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
    java_id = run(java).decode().split()
    if java_id[:1] != [id_number]:
        failures.append("the Java read did not read this run's holder: %s" % java_id)
    # kesto watch, which Python's kesto.watch() runs: a placed card's event, then stopped.
    watcher = subprocess.Popen([KESTO, "watch", "--interval", "100", "--photo", "jpg", "--embed-photo"], env=scripted,
                               stdout=subprocess.PIPE)
    deadline, placed = time.time() + 30, None
    while placed is None and time.time() < deadline:
        line = watcher.stdout.readline()
        if not line:
            break
        event = json.loads(line)
        if event.get("event") == "placed":
            placed = event.get("card") or {}
    watcher.send_signal(signal.SIGTERM)
    watcher.wait(30)
    if placed is None or placed.get("id_number") != id_number or placed.get("photo_file_name") is not None:
        failures.append("kesto watch's placed card names a file or is not this run's holder's: %s" % placed)

    # kesto killed half way: its output (larger than its stream's buffer: a BMP embedded) goes to
    # a pipe already full, so it stops after the read, its photo in its folder; killed there,
    # the next run removes the folder.
    reader, writer = full_pipe()
    killed = subprocess.Popen([KESTO, "read", "--json", "--photo", "bmp", "--embed-photo"], env=env, stdout=writer, stderr=subprocess.DEVNULL)
    python_killed = subprocess.Popen([PYTHON, "-c", "import time, kesto._read_folder as f\n"
                                      "f.remove = lambda path, depth=2: (print('read', flush=True), time.sleep(120))\n"
                                      + python_read], env=packages, stdout=subprocess.PIPE)
    python_killed.stdout.readline()  # its read is done, its folder not removed
    java_killed = subprocess.Popen(java + ["hold"], env=packages, stdout=subprocess.PIPE)
    java_killed.stdout.readline()
    deadline = time.time() + 30
    while time.time() < deadline and len([f for f in read_folders() if os.listdir(f)]) < 3:
        time.sleep(0.05)
    held = [f for f in read_folders() if os.listdir(f)]
    for process in (killed, python_killed, java_killed):
        process.send_signal(signal.SIGKILL)
        process.wait()
    os.close(reader)
    os.close(writer)
    if len(held) != 3:
        failures.append("the killed runs did not stop with their photos on the disk: %s" % held)
    run([KESTO, "read", "--photo", "jpg"])
    run([PYTHON, "-c", python_read])
    run(java)
    if read_folders():
        failures.append("the killed runs' folders were not removed by the next run: %s" % read_folders())

    # Bridges killed half way: their log (--debug) goes to a pipe that fills up after the start,
    # so that a read stops at its log line, the photo in the bridge's folder, and is killed there.
    # One in a token's read, one in a read for the event stream.
    for route in ("read", "events"):
        log, log_writer = os.pipe()
        bridge = Bridge(env if route == "read" else scripted, token, log_writer)
        client = bridge.events() if route == "events" else None
        fill(log_writer)
        asking = None
        if route == "read":
            asking = socket.create_connection(("127.0.0.1", bridge.port))
            asking.sendall(b"POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n"
                           b"Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}" % (bridge.port, bridge.token.encode()))
        deadline = time.time() + 30
        while time.time() < deadline and not any(os.listdir(f) for f in bridge_folders()):
            time.sleep(0.02)
        time.sleep(0.2)  # the read's files all written, the read stopped at its log line
        held = [f for f in bridge_folders() if os.listdir(f)]
        bridge.process.send_signal(signal.SIGKILL)
        bridge.process.wait()
        for s in (client, asking):
            if s is not None:
                s.close()
        fcntl.fcntl(log, fcntl.F_SETFL, os.O_NONBLOCK)
        logged = b""
        try:
            while True:
                chunk = os.read(log, 65536)
                if not chunk:
                    break
                logged += chunk
        except BlockingIOError:
            pass
        os.close(log)
        os.close(log_writer)
        with open(os.path.join(SCRATCH, "killed-bridge-%s.log" % route), "wb") as f:
            f.write(logged.replace(b"x", b""))
        if len(held) != 1:
            failures.append("the bridge killed in its %s did not stop with a photo on the disk: %s" % (route, held))

    # A bridge run again, to its end: its start removes the killed ones' folders; a read and an
    # event's card, its log and stderr into a file.
    bridge_log = os.path.join(SCRATCH, "bridge.log")
    with open(bridge_log, "wb") as log:
        bridge = Bridge(scripted, token, log)
    if len(bridge_folders()) != 1:
        failures.append("the killed bridges' folders were not removed by the next start: %s" % bridge_folders())
    client = bridge.events()
    status, answer = bridge.read()
    if status != 200 or answer.get("id_number") != id_number or not answer.get("photo_jpeg_base64"):
        failures.append("the bridge's read: %d %s" % (status, str(answer)[:200]))
    event_card = placed_card(client)
    if event_card.get("id_number") != id_number:
        failures.append("the event stream's card: %s" % str(event_card)[:200])
    client.close()
    bridge.stop()
    if bridge_folders():
        failures.append("the bridges' folders are left: %s" % bridge_folders())
    with open(bridge_log, "rb") as f:
        if not f.read().count(b"card read: resident on port"):
            failures.append("the bridge's --debug log has no read in it")

    hits = leftover_search.search(leftover_search.writable_folders(BUILD_FOLDER), start,
                                  leftover_search.needles(name, id_number, jpeg), allowed=[fixture])
    failures += ["%s holds the holder's %s" % hit for hit in hits]
    # The bridge's logs and the audit trail, by name (the search above covers them too, but a
    # trail or a log that was not written would pass it): none holds the holder.
    trail = os.path.join(state, "kesto", "audit.jsonl")
    logs = [bridge_log, trail] + glob.glob(os.path.join(SCRATCH, "killed-bridge-*.log"))
    for path in logs:
        if not os.path.isfile(path):
            failures.append("%s was not written" % path)
            continue
        with open(path, "rb") as f:
            data = f.read()
        failures += ["%s holds the holder's %s" % (path, what)
                     for what, needle in leftover_search.needles(name, id_number, jpeg) if needle in data]
    for failure in failures:
        print(failure)
    print("%d failures; holder %s %s searched for in %s" % (len(failures), name, id_number,
                                                           ", ".join(leftover_search.writable_folders(BUILD_FOLDER))))
    shutil.rmtree(SCRATCH, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
