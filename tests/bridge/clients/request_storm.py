"""Requests that are in when the bridge makes room: in each round the bridge is stopped (SIGSTOP)
while whole requests are written on connections it has accepted but heard nothing from, on
keep-alive connections it has answered, and on new connections made then (each written the
moment it is connected); then it goes on (SIGCONT) and finds more than its places' worth of
connections with a request in. Every such request must get an answer, a 200 or a 503 with
Retry-After: a connection closed with no whole answer is counted as unanswered
(kept_alive_unanswered when it had had an answer before). A keep-alive connection the bridge
closed while it was idle, before the next request was written, is counted apart.
Prints the tally as one JSON line.

Usage: request_storm.py PORT TOKEN PID ROUNDS
"""
import json
import os
import selectors
import signal
import socket
import sys
import time

port, token, pid, rounds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
silent, fresh = 32, 100  # connections accepted before the stop and made during it, each round
request = f"GET /v1/reader HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n\r\n".encode()
tally = {"sent": 0, "ok": 0, "busy": 0, "busy_without_retry_after": 0, "other": 0,
         "unanswered": 0, "kept_alive_unanswered": 0, "no_answer_in_time": 0, "closed_while_idle": 0}


class Connection:
    def __init__(self):
        self.sock, self.reused, self.raw = socket.create_connection(("127.0.0.1", port)), False, b""

    def send(self, part=None):
        self.raw = b""
        self.sock.setblocking(True)
        self.sock.sendall(request[:part])
        self.sock.setblocking(False)
        tally["sent"] += 1

    # The answer once it is whole: (status, headers); None while it is not.
    def answer(self):
        end = self.raw.find(b"\r\n\r\n")
        if end < 0:
            return None
        lines = self.raw[:end].decode("latin-1").split("\r\n")
        headers = {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
        if len(self.raw) - end - 4 < int(headers.get("content-length", "0")):
            return None
        return int(lines[0].split(" ")[1]), headers


def closed(sock):
    """Whether the bridge has closed the connection (it may close an idle one for room)."""
    try:
        return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def answers(pending):
    """Waits for every connection's answer; returns those kept alive."""
    selector = selectors.DefaultSelector()
    for c in pending:
        selector.register(c.sock, selectors.EVENT_READ, c)
    alive, deadline, left = [], time.monotonic() + 60, len(pending)
    while left and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=1):
            c = key.data
            try:
                data = c.sock.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            c.raw += data
            got = c.answer()
            if data and got is None:
                continue
            selector.unregister(c.sock)
            left -= 1
            if got is None:  # closed with no whole answer
                tally["unanswered"] += 1
                tally["kept_alive_unanswered"] += c.reused
                c.sock.close()
                continue
            status, headers = got
            if status == 200:
                tally["ok"] += 1
            elif status == 503:
                tally["busy"] += 1
                tally["busy_without_retry_after"] += not headers.get("retry-after", "").isdigit()
            else:
                tally["other"] += 1
            if status == 200 and headers.get("connection", "").lower() != "close":
                c.reused = True
                alive.append(c)
            else:
                c.sock.close()
    for key in list(selector.get_map().values()):
        tally["no_answer_in_time"] += 1
        key.fileobj.close()
    return alive


first = [Connection() for _ in range(64)]  # as many as the bridge serves checked: all kept alive
for c in first:
    c.send()
kept = answers(first)
for _ in range(rounds):
    waiting = [Connection() for _ in range(silent)]
    halves = [Connection() for _ in range(silent)]  # these send part of a header: closed for room at will
    time.sleep(0.3)  # accepted, and any idle connection the bridge closed for them is closed
    idle = []
    for c in kept:
        if closed(c.sock):
            tally["closed_while_idle"] += 1
            c.sock.close()
        else:
            idle.append(c)
    os.kill(pid, signal.SIGSTOP)
    try:
        for c in halves:
            c.send(len(request) // 2)
            tally["sent"] -= 1
        for c in waiting + idle:
            c.send()
        made = []
        for _ in range(fresh):
            made.append(Connection())
            made[-1].send()
    finally:
        os.kill(pid, signal.SIGCONT)
    kept = answers(waiting + idle + made)
    for c in halves:
        c.sock.close()
for c in kept:
    c.sock.close()
print(json.dumps(tally))
