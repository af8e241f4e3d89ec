#!/usr/bin/env python3
"""A time server for the web toolkit's network tests, on 127.0.0.1 at a free
port. It prints its port as its first line, then "accepted" for every
connection it takes, and answers each one as its mode says:

  whole HEX     send the bytes in one segment, then close
  split HEX     send the first two bytes, pause, send the rest, then close
  silent        send nothing and keep the connection until the client closes
  close         close at once without sending
"""
import socket
import sys
import time


def serve(conn, mode, payload):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if mode == "whole":
        conn.sendall(payload)
    elif mode == "split":
        conn.sendall(payload[:2])
        time.sleep(0.3)
        conn.sendall(payload[2:])
    elif mode == "silent":
        conn.settimeout(60)
        try:
            while conn.recv(64):
                pass
        except OSError:
            pass


def main():
    mode = sys.argv[1]
    payload = bytes.fromhex(sys.argv[2]) if len(sys.argv) > 2 else b""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        print("accepted", flush=True)
        try:
            serve(conn, mode, payload)
        finally:
            conn.close()


if __name__ == "__main__":
    main()
