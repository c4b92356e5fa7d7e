#!/usr/bin/env python3
# Plain TCP and UDP peers from Python's socket module, driven line by line on
# stdin. Every command answers with one line.
#
#   udp_echo                  -> "udp PORT4 PORT6": echoes each datagram to its sender
#   udp_send HOST PORT SIZE.. -> "sent": one datagram of each SIZE (bytes 0, 1, 2, ...)
#   tcp_listen                -> "tcp PORT", then accepts one connection ("accepted")
#   tcp_connect HOST PORT     -> "connected"
#   tcp_write HEX             -> "written"
#   tcp_expect N              -> "got HEX" once N bytes came
#   tcp_close                 -> "closed"
import os
import select
import socket
import sys

udp = []
listener = None
conn = None


def out(*words):
    print(*words, flush=True)


def command(words):
    global listener, conn
    cmd = words[0]
    if cmd == "udp_echo":
        s4 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s4.bind(("127.0.0.1", 0))
        s6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        s6.bind(("::1", 0))
        udp.extend([s4, s6])
        out("udp", s4.getsockname()[1], s6.getsockname()[1])
    elif cmd == "udp_send":
        host, port = words[1], int(words[2])
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        s = socket.socket(family, socket.SOCK_DGRAM)
        for size in words[3:]:
            s.sendto(bytes(i % 256 for i in range(int(size))), (host, port))
        s.close()
        out("sent")
    elif cmd == "tcp_listen":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        out("tcp", listener.getsockname()[1])
    elif cmd == "tcp_connect":
        host, port = words[1], int(words[2])
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        conn = socket.socket(family, socket.SOCK_STREAM)
        conn.connect((host, port))
        out("connected")
    elif cmd == "tcp_write":
        conn.sendall(bytes.fromhex(words[1]))
        out("written")
    elif cmd == "tcp_expect":
        n = int(words[1])
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                break
            data += chunk
        out("got", data.hex() or "-")
    elif cmd == "tcp_close":
        conn.close()
        conn = None
        out("closed")


out("ready")
pending = b""
while True:
    watched = [0] + udp + ([listener] if listener else [])
    readable, _, _ = select.select(watched, [], [], 1.0)
    for r in readable:
        if r == 0:
            chunk = os.read(0, 65536)
            if not chunk:
                sys.exit(0)
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.strip():
                    command(line.decode().split())
        elif r is listener:
            conn, _ = listener.accept()
            listener.close()
            listener = None
            out("accepted")
        else:
            data, addr = r.recvfrom(65536)
            r.sendto(data, addr)
