#!/usr/bin/python3
# An ENet peer that is not ours: Debian's python3-enet, driven line by line on
# stdin, reporting every event on stdout. It speaks the multiplayer peer's
# packet header itself (source, target, flags: three little-endian int32).
#
# Commands:
#   client NAME PORT ID          connect to 127.0.0.1:PORT offering ID
#   server NAME                  listen on 127.0.0.1 (prints "listening NAME PORT")
#   send NAME CH FLAGS SRC TGT HEX   data packet: header then payload bytes
#   raw NAME CH FLAGS HEX        bytes as they are
#   sys NAME KIND ID             system message on channel 0
#   close NAME                   disconnect
#   quit
# Events:
#   connect NAME DATA | disconnect NAME DATA
#   data NAME CH FLAGS SRC TGT HDRFLAGS HEX | short NAME CH HEX | sysmsg NAME KIND ID
import enet
import os
import select
import struct
import sys

hosts = {}  # name -> [host, peer]


def out(*words):
    print(*words, flush=True)


def peer_of(name):
    return hosts[name][1]


def command(words):
    cmd = words[0]
    if cmd == "client":
        name, port, pid = words[1], int(words[2]), int(words[3])
        host = enet.Host(None, 1, 8, 0, 0)
        peer = host.connect(enet.Address(b"127.0.0.1", port), 8, pid)
        hosts[name] = [host, peer]
    elif cmd == "server":
        name = words[1]
        host = enet.Host(enet.Address(b"127.0.0.1", 0), 4, 8, 0, 0)
        hosts[name] = [host, None]
        out("listening", name, host.address.port)
    elif cmd == "send":
        name, ch, flags, src, tgt = words[1], int(words[2]), int(words[3]), int(words[4]), int(words[5])
        payload = bytes.fromhex(words[6]) if len(words) > 6 else b""
        data = struct.pack("<iii", src, tgt, flags) + payload
        peer_of(name).send(ch, enet.Packet(data, flags))
        hosts[name][0].flush()
    elif cmd == "raw":
        name, ch, flags = words[1], int(words[2]), int(words[3])
        data = bytes.fromhex(words[4]) if len(words) > 4 else b""
        peer_of(name).send(ch, enet.Packet(data, flags))
        hosts[name][0].flush()
    elif cmd == "sys":
        name, kind, pid = words[1], int(words[2]), int(words[3])
        peer_of(name).send(0, enet.Packet(struct.pack("<ii", kind, pid), enet.PACKET_FLAG_RELIABLE))
        hosts[name][0].flush()
    elif cmd == "close":
        peer_of(words[1]).disconnect()
        hosts[words[1]][0].flush()
    elif cmd == "quit":
        sys.exit(0)
    out("ok", cmd)


def service():
    for name, entry in list(hosts.items()):
        host = entry[0]
        while True:
            ev = host.service(0)
            if ev.type == enet.EVENT_TYPE_NONE:
                break
            if ev.type == enet.EVENT_TYPE_CONNECT:
                entry[1] = ev.peer
                out("connect", name, ev.data)
            elif ev.type == enet.EVENT_TYPE_DISCONNECT:
                out("disconnect", name, ev.data)
            elif ev.type == enet.EVENT_TYPE_RECEIVE:
                data = ev.packet.data
                if ev.channelID == 0 and len(data) == 8:
                    kind, pid = struct.unpack("<ii", data)
                    out("sysmsg", name, kind, pid)
                elif len(data) >= 12:
                    src, tgt, hflags = struct.unpack("<iii", data[:12])
                    out("data", name, ev.channelID, ev.packet.flags, src, tgt, hflags, data[12:].hex() or "-")
                else:
                    out("short", name, ev.channelID, data.hex() or "-")


out("ready")
pending = b""
while True:
    readable, _, _ = select.select([0], [], [], 0.002)
    if readable:
        chunk = os.read(0, 65536)
        if not chunk:
            break
        pending += chunk
        # Every whole line now: the buffered rest would not wake select again.
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            if line.strip():
                command(line.decode().split())
    service()
