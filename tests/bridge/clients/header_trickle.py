"""Connections that send their headers a few bytes at a time, twenty new ones at every step,
so that the bridge keeps closing the oldest of them to make room while their bytes come in;
the client closes the oldest itself past 300. For SECONDS seconds; prints how many it made.

Usage: header_trickle.py PORT TOKEN SECONDS
"""
import random
import socket
import sys
import time

port, token, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
request = (f"GET /v1/reader HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
           f"X-Pad: {'a' * 200}\r\n\r\n").encode()
random.seed(2026)
end, made, open_ = time.monotonic() + seconds, 0, []  # open_: [socket, bytes sent]
while time.monotonic() < end:
    for _ in range(20):
        try:
            s = socket.create_connection(("127.0.0.1", port))
        except OSError:
            continue
        s.setblocking(False)
        open_.append([s, 0])
        made += 1
    for c in open_:
        n = random.randint(1, 8)
        try:
            c[1] += c[0].send(request[c[1]:c[1] + n])
        except OSError:
            c[1] = len(request)  # closed by the bridge, or its buffer full: let go
        if c[1] >= len(request):
            c[0].close()
    open_ = [c for c in open_ if c[1] < len(request)]
    if len(open_) > 300:
        for c in open_[:100]:
            c[0].close()
        open_ = open_[100:]
for c in open_:
    c[0].close()
print(made)
