# Clients of our own on python3-enet with ENet's range coder talk to the zavel
# server project in game/. Its main server compresses with the same coder: a call
# larger than one datagram goes each way, and what came from zavel was compressed.
# Its second server expects zlib: it reports the first datagram it cannot read,
# naming the sender, and only that one.
import enet_wire as w
from enet_wire import RELIABLE

C, D = 4242, 4343
PATH = "Main"
TEXT = "la " * 700  # 2100 bytes: fragments, and very compressible


def play(s):
    port = s.free_port()
    zlib_port = s.free_port()
    while zlib_port == port:
        zlib_port = s.free_port()
    s.name("PORT", port)
    s.name("ZLIB_PORT", zlib_port)
    z = s.start_zavel(f"--port={port}", f"--zlib-port={zlib_port}")
    z.wait_line(f"listening on port {zlib_port}")

    # Range-coded datagrams to the zlib server: the first is reported; those after
    # it, from another client too, are dropped without a report (the whole run is
    # left for them to arrive, and the stderr of the run shows the one report).
    d = s.client("D", zlib_port, D, range_coder=True)
    s.name("PORT_D", d.port)
    z.wait_error_line(f"Dropped a datagram from 127.0.0.1:{d.port} that does not decompress")
    d.peer.reset()
    d2 = s.client("D2", zlib_port, D + 1, range_coder=True)
    d2.peer.reset()
    c = s.client("C", port, C, range_coder=True)
    c.expect_connect()

    before = c.host.totalReceivedData  # datagram bytes as they came, before decompression
    c.send(1, RELIABLE, C, 1, w.call("shout", [TEXT], path=PATH))
    z.wait_line(f"shout of {len(TEXT)} characters from {C}")
    c.expect_data(1, RELIABLE, 1, C, w.simplify(1, PATH))
    c.expect_data(1, RELIABLE, 1, C, w.call("echo", [TEXT.upper()], path=PATH))
    received = c.host.totalReceivedData - before
    if received >= len(TEXT):
        raise s.failure(f"{received} bytes on the wire for a {len(TEXT)}-byte answer: zavel did not compress")

    c.disconnect()
    c.expect_disconnect()
    z.wait_line(f"peer {C} disconnected")
    z.wait_exit()
