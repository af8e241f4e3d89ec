#!/usr/bin/env python3
"""A raw HTTP responder for the download tests, able to misbehave on
demand. Listens on 127.0.0.1 at a free port, prints the port, then answers
each connection by the path it asks for and prints the request it read
(Python repr, one line each). Stops after 60 s without a connection.

Paths: /ok (200, Content-Length, 1,000 bytes), /nolength (200, no
Content-Length, 70,000 bytes to the close), /lf (header lines ended by LF
alone), /notfound (404 whose reason and body say "200 OK"), /inline (a
header whose value holds "Content-Length: 5"), /huge (Content-Length
99999999999), /cut (Content-Length 100, 50 bytes, close), /letters
(Content-Length abc), /nothttp (no status line), /silent (reads the
request, never answers), /trickle (Content-Length 1,000, then the body a
byte each 20 ms), /nospace (Content-Length:5 without the blank),
anything else: 200 with the request line as the body.

    http_responder.py [FOLDER]

With a FOLDER, /files/NAME answers the file NAME of that folder (404 when
it is missing).
"""
import os
import socket
import sys
import time

BODY = bytes((i * 7 + 3) & 0xFF for i in range(1000))
LONG = bytes((i * 13 + 1) & 0xFF for i in range(70000))


FOLDER = None


def answer(path):
    if FOLDER is not None and path.startswith("/files/"):
        name = os.path.join(FOLDER, os.path.basename(path))
        if not os.path.isfile(name):
            return b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"
        with open(name, "rb") as f:
            data = f.read()
        return b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data) + data
    if path == "/ok":
        return b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n\r\n" + BODY
    if path == "/nolength":
        return b"HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\n\r\n" + LONG
    if path == "/lf":
        return b"HTTP/1.1 200 OK\nContent-Length: 1000\n\n" + BODY
    if path == "/notfound":
        return b"HTTP/1.0 404 Not 200 OK\r\nContent-Length: 6\r\n\r\n200 OK"
    if path == "/inline":
        return b"HTTP/1.0 200 OK\r\nX-Note: Content-Length: 5\r\n\r\n" + BODY
    if path == "/huge":
        return b"HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n" + BODY
    if path == "/cut":
        return b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + BODY[:50]
    if path == "/letters":
        return b"HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n" + BODY
    if path == "/nothttp":
        return b"<html>200 OK</html>\r\n\r\n"
    if path == "/nospace":
        return b"HTTP/1.0 200 OK\r\nContent-Length:5\r\n\r\n12345"
    return None


def main():
    global FOLDER
    if len(sys.argv) > 1:
        FOLDER = sys.argv[1]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    srv.settimeout(60)
    print(srv.getsockname()[1], flush=True)
    while True:
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            return
        conn.settimeout(60)
        try:
            req = b""
            while b"\n\n" not in req and b"\r\n\r\n" not in req and len(req) < 8192:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                req += chunk
            print(repr(req), flush=True)
            parts = req.split(b" ")
            path = parts[1].decode("latin-1") if len(parts) > 1 else ""
            if path == "/silent":
                conn.recv(1)  # until the client gives up and closes
            elif path == "/trickle":
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n")
                for b in BODY:  # until the client gives up and closes
                    conn.sendall(bytes([b]))
                    time.sleep(0.02)
            else:
                data = answer(path)
                if data is None:
                    line = req.split(b"\n")[0]
                    data = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(line) + line
                conn.sendall(data)
        except OSError:
            pass
        conn.close()


if __name__ == "__main__":
    main()
