# Two clients of our own on python3-enet play against the zavel server project in game/:
# they are announced to each other, relay packets through it, call its script in
# every transfer mode, one forges a sender; one leaves and the server lets the other go.
import enet_wire as w
from enet_wire import RELIABLE, UNSEQUENCED

A, B = 1001, 1002
PATH = "Main"  # the server's main scene, below the tree's root


def play(s):
    port = s.free_port()
    s.name("PORT", port)
    z = s.start_zavel(f"--port={port}")
    z.wait_line(f"listening on port {port} as peer 1")

    a = s.client("A", port, A)
    s.name("PORT_A", a.port)
    a.expect_connect()
    z.wait_line(f"peer {A} connected")
    b = s.client("B", port, B)
    b.expect_connect()
    z.wait_line(f"peer {B} connected")
    a.expect_system(w.PEER_ADDED, B)
    b.expect_system(w.PEER_ADDED, A)

    # Relayed to one client, on the channel and with the flags it came with; the
    # server's script does not see it.
    a.send(1, RELIABLE, A, B, w.raw(b"A to B, reliable"))
    b.expect_data(1, RELIABLE, A, B, w.raw(b"A to B, reliable"))
    a.send(2, UNSEQUENCED, A, B, w.raw(b"A to B, unreliable"))
    b.expect_data(2, UNSEQUENCED, A, B, w.raw(b"A to B, unreliable"))
    # To every client but the server's script. The header's flags carry a bit that
    # is ENet's own (no-allocate): the copy the server makes must not take it, or it
    # would point into the packet the server has already let go.
    a.send(1, RELIABLE, A, -1, w.raw(b"to every client"), header_flags=RELIABLE | 4)
    b.expect_data(1, RELIABLE, A, -1, w.raw(b"to every client"), header_flags=RELIABLE | 4)
    # To everyone: the script gets it and so does B.
    a.send(1, RELIABLE, A, 0, w.raw(b"to everyone"))
    b.expect_data(1, RELIABLE, A, 0, w.raw(b"to everyone"))
    z.wait_line(f"bytes from {A}: to everyone")

    # A reliable call naming its node by path. The answers come back on the same
    # channel in order: the echo, then the server's first call to A, which announces
    # its path id and carries the path until A confirms it.
    a.send(1, RELIABLE, A, 1, w.call("report", ["reliable", 2], path=PATH))
    z.wait_line(f"report from {A} on channel 1: reliable 2")
    a.expect_data(1, RELIABLE, 1, A, w.raw(b"echo reliable"))
    a.expect_data(1, RELIABLE, 1, A, w.simplify(1, PATH))
    a.expect_data(1, RELIABLE, 1, A, w.call("ack", ["reliable", 20], path=PATH))
    a.send(1, RELIABLE, A, 1, w.confirm(PATH))
    # A's own path id for the node; the server confirms it (after taking A's
    # confirmation, which came first on this channel).
    a.send(1, RELIABLE, A, 1, w.simplify(9, PATH))
    a.expect_data(1, RELIABLE, 1, A, w.confirm(PATH))

    # Unreliable (unsequenced) and unreliable ordered calls by path id: both on
    # channel 2, answered in the mode they name; the server's calls now carry its id.
    a.send(2, UNSEQUENCED, A, 1, w.call("report", ["unreliable", 0], path_id=9))
    z.wait_line(f"report from {A} on channel 2: unreliable 0")
    a.expect_data_any_order((2, UNSEQUENCED, 1, A, w.raw(b"echo unreliable")),
                            (2, UNSEQUENCED, 1, A, w.call("ack", ["unreliable", 0], path_id=1)))
    a.send(2, 0, A, 1, w.call("report", ["unreliable-ordered", 1], path_id=9))
    z.wait_line(f"report from {A} on channel 2: unreliable-ordered 1")
    a.expect_data_any_order((2, 0, 1, A, w.raw(b"echo unreliable-ordered")),
                            (2, UNSEQUENCED, 1, A, w.call("ack", ["unreliable-ordered", 10], path_id=1)))

    # Remote sets, by path and by path id.
    a.send(1, RELIABLE, A, 1, w.set_property("motd", "welcome", path=PATH))
    z.wait_line(f"motd set by {A}: welcome")
    a.send(2, UNSEQUENCED, A, 1, w.set_property("motd", "be nice", path_id=9))
    z.wait_line(f"motd set by {A}: be nice")

    # A call to every peer that runs on the server too. A confirmed the server's
    # path id and gets it alone; B has not and gets the path: one packet each.
    a.send(1, RELIABLE, A, 1, w.call("shout_all", ["hello all"], path_id=9))
    z.wait_line("announce: hello all")
    a.expect_data(1, RELIABLE, 1, A, w.call("announce", ["hello all"], path_id=1))
    b.expect_data(1, RELIABLE, 1, B, w.simplify(1, PATH))
    b.expect_data(1, RELIABLE, 1, B, w.call("announce", ["hello all"], path=PATH))
    b.send(1, RELIABLE, B, 1, w.confirm(PATH))
    # B confirms, then calls on the same channel: once it runs, one broadcast.
    b.send(1, RELIABLE, B, 1, w.call("shout_all", ["hello again"], path=PATH))
    z.wait_line("announce: hello again")
    a.expect_data(1, RELIABLE, 1, 0, w.call("announce", ["hello again"], path_id=1))
    b.expect_data(1, RELIABLE, 1, 0, w.call("announce", ["hello again"], path_id=1))

    # Hostile packets, each refused with a report while the server goes on.
    bad = [
        (1, RELIABLE, b"\x01\0\0\0\x01\0\0\0\x01\0\0"),  # a header one byte short
        (0, RELIABLE, w.system(w.PEER_ADDED, 5)),  # system messages only go to clients
    ]
    for channel, flags, payload in bad:
        a.send_raw(channel, flags, payload)
    calls = [
        w.call("report", ["unknown path id", 0], path_id=42),
        w.call("report", ["outside the root", 0], path="../root/Main"),  # names nothing below the root
        w.call("report", ["no such node", 0], path="Elsewhere"),
        b"\0\x09\0\0\0report",  # the name never ends
        w.call("report", ["one argument short", 0], path_id=9)[:-8],  # the count says 2, one is there
        w.call("report", ["object", w.Object("Node")], path_id=9),  # objects are not decoded
        w.call("report", ["too many", 0, 1], path_id=9),
        b"\x09unknown command",
    ]
    for body in calls:
        a.send(1, RELIABLE, A, 1, body)
    # Still serving; an absolute path is fine while it stays below the root.
    a.send(1, RELIABLE, A, 1, w.call("report", ["reliable", 3], path="/root/Main"))
    z.wait_line(f"report from {A} on channel 1: reliable 3")
    a.expect_data(1, RELIABLE, 1, A, w.raw(b"echo reliable"))
    a.expect_data(1, RELIABLE, 1, A, w.call("ack", ["reliable", 30], path_id=1))

    # A claims to be B: refused and not relayed. Then a call to a puppet method,
    # which the server (the node's master) refuses. Reliable on one channel, so
    # once the next good packet is through, both were dealt with.
    a.send(1, RELIABLE, B, 0, w.call("report", ["forged", 7], path=PATH))
    a.send(1, RELIABLE, A, 1, w.call("take_over", [], path_id=9))
    a.send(1, RELIABLE, A, 0, w.raw(b"after the forgery"))
    b.expect_data(1, RELIABLE, A, 0, w.raw(b"after the forgery"))
    z.wait_line(f"bytes from {A}: after the forgery")
    a.expect_nothing()
    b.expect_nothing()

    # A leaves: the script hears it and B is told.
    a.disconnect()
    a.expect_disconnect()
    z.wait_line(f"peer {A} disconnected")
    b.expect_system(w.PEER_REMOVED, A)
    # B is let go by the server.
    b.send(1, RELIABLE, B, 1, w.call("leave", [], path=PATH))
    z.wait_line(f"peer {B} asks to leave")
    b.expect_disconnect()
    z.wait_line("every peer has left, stopping")
    z.wait_exit()
