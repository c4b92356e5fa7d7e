"""The multiplayer peer's packets, built from their layouts, for the peers of run_enet_game.py.

Everything little-endian. A data packet is a 12-byte header (source id, target id,
the ENet flags it was sent with) and a payload; the payload of a multiplayer packet
starts with a command byte:
  0 call    target word, method name + 0, argument count byte, arguments, [node path + 0]
  1 set     target word, property name + 0, value, [node path + 0]
  2 simplify path id, node path + 0
  3 confirm node path + 0
  4 raw     application bytes
The target word is a confirmed path id, or bit 31 set and the offset of the node path
appended to the packet. Values use the binary value encoding: a 32-bit header holding
the type (bit 16: wide) and the payload padded to four bytes.
"""
import struct

CHANNELS = 3
SYSTEM, RELIABLE_CHANNEL, UNRELIABLE_CHANNEL = 0, 1, 2
RELIABLE, UNSEQUENCED = 1, 2  # ENet packet flags
PEER_ADDED, PEER_REMOVED = 0, 1
CALL, SET, SIMPLIFY, CONFIRM, RAW = range(5)
PATH_IN_PACKET = 0x80000000

TYPE_NIL, TYPE_BOOL, TYPE_INT, TYPE_REAL, TYPE_STRING, TYPE_OBJECT = 0, 1, 2, 3, 4, 17
FLAG_WIDE = 1 << 16


def header(source, target, flags):
    return struct.pack("<Iii", source, target, flags)


def system(kind, peer_id):
    return struct.pack("<ii", kind, peer_id)


def _padded(data):
    return data + b"\0" * (-len(data) % 4)


class Object:
    """An object written in full: its class name and no properties."""

    def __init__(self, class_name):
        self.class_name = class_name


def _string(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + _padded(data)


def value(v):
    """The binary encoding of a bool, int, str or Object."""
    if isinstance(v, Object):
        return struct.pack("<I", TYPE_OBJECT) + _string(v.class_name) + struct.pack("<I", 0)
    if isinstance(v, bool):
        return struct.pack("<II", TYPE_BOOL, int(v))
    if isinstance(v, int):
        if -2**31 <= v < 2**31:
            return struct.pack("<Ii", TYPE_INT, v)
        return struct.pack("<Iq", TYPE_INT | FLAG_WIDE, v)
    if isinstance(v, str):
        return struct.pack("<I", TYPE_STRING) + _string(v)
    raise TypeError(v)


def _cstr(text):
    return text.encode("utf-8") + b"\0"


def call(method, args, path_id=None, path=None):
    """A remote call addressed by a confirmed path id, or with the node path appended."""
    return _addressed(CALL, method, bytes([len(args)]) + b"".join(value(a) for a in args), path_id, path)


def set_property(prop, v, path_id=None, path=None):
    return _addressed(SET, prop, value(v), path_id, path)


def _addressed(code, name, rest, path_id, path):
    assert (path_id is None) != (path is None)
    body = _cstr(name) + rest
    if path is None:
        return bytes([code]) + struct.pack("<I", path_id) + body
    offset = 1 + 4 + len(body)
    return bytes([code]) + struct.pack("<I", PATH_IN_PACKET | offset) + body + _cstr(path)


def simplify(path_id, path):
    return bytes([SIMPLIFY]) + struct.pack("<I", path_id) + _cstr(path)


def confirm(path):
    return bytes([CONFIRM]) + _cstr(path)


def raw(data):
    return bytes([RAW]) + data


def describe(channel, payload):
    """A short human reading of a received packet, for failure reports."""
    if channel == SYSTEM:
        if len(payload) == 8:
            kind, pid = struct.unpack("<ii", payload)
            return f"system message {kind} naming {pid}"
        return f"system message of {len(payload)} bytes: {payload.hex()}"
    if len(payload) < 12:
        return f"short packet {payload.hex()}"
    src, tgt, flags = struct.unpack_from("<Iii", payload)
    body = payload[12:]
    names = {CALL: "call", SET: "set", SIMPLIFY: "simplify path", CONFIRM: "confirm path", RAW: "raw"}
    kind = names.get(body[0], f"command {body[0]}") if body else "empty"
    return f"from {src} to {tgt} (header flags {flags}), {kind}: {body!r}"
