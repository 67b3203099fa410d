# Asks the bridge for the reader's state over a dual-stack IPv6 socket connected to
# ::ffff:127.0.0.1, as a Python program on an IPv6-first system may. Prints the status.
import socket
import sys

port, token = int(sys.argv[1]), sys.argv[2]
with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    s.connect(("::ffff:127.0.0.1", port))
    s.sendall(f"GET /v1/reader HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
              "Connection: close\r\n\r\n".encode())
    answer = b""
    while chunk := s.recv(4096):
        answer += chunk
print(answer.split(b" ", 2)[1].decode() if answer else 0)
