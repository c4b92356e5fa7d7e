# A server of our own on python3-enet plays against the zavel client project in game/:
# it takes the client's id from its connection request, announces another client
# through system messages, calls and sets on the client's script, reads the calls
# and sets it makes back, and lets the client go.
import enet_wire as w
from enet_wire import RELIABLE, UNSEQUENCED

OTHER = 77     # a client that exists only in what the server announces
PATH = "Main"  # the client's main scene, below the tree's root


def play(s):
    srv = s.server("S")
    s.name("PORT", srv.port)
    z = s.start_zavel(f"--port={srv.port}")
    z.wait_line(f"connecting to port {srv.port}")
    me = srv.expect_connect()
    if not 2 <= me < 2**31:
        raise AssertionError(f"the client offered id {me}")
    s.name("ID", me)
    z.wait_line(f"connected as peer {me}")

    # Messages naming the server link or the client itself are dropped (taking them
    # would lose the link); the announcement after them, on the same ordered
    # channel, still comes through.
    srv.send_system(w.PEER_REMOVED, 1)
    srv.send_system(w.PEER_ADDED, me)
    srv.send_system(w.PEER_ADDED, OTHER)
    z.wait_line(f"peer {OTHER} connected")

    # The server's path id for the node: the client confirms it.
    srv.send(1, RELIABLE, 1, me, w.simplify(5, PATH))
    srv.expect_data(1, RELIABLE, me, 1, w.confirm(PATH))

    # A reliable call by path id. The client's first call back announces its own
    # path id and carries the path, until the server confirms it.
    srv.send(1, RELIABLE, 1, me, w.call("greet", ["hello from the server", 42], path_id=5))
    z.wait_line("greet from 1 on channel 1: hello from the server 42")
    srv.expect_data(1, RELIABLE, me, 1, w.simplify(1, PATH))
    srv.expect_data(1, RELIABLE, me, 1, w.call("answer", ["HELLO FROM THE SERVER", 43], path=PATH))
    srv.send(1, RELIABLE, 1, me, w.confirm(PATH))

    # Relayed from the other client, with the path in the packet: the client takes
    # the header's source as the sender, and now calls back by path id alone.
    srv.send(1, RELIABLE, OTHER, me, w.call("greet", ["relayed from 77", 7], path=PATH))
    z.wait_line(f"greet from {OTHER} on channel 1: relayed from 77 7")
    srv.expect_data(1, RELIABLE, me, 1, w.call("answer", ["RELAYED FROM 77", 8], path_id=1))

    # Unreliable, both ways.
    srv.send(2, UNSEQUENCED, 1, me, w.call("greet", ["unreliable", 1], path_id=5))
    z.wait_line("greet from 1 on channel 2: unreliable 1")
    srv.expect_data(2, UNSEQUENCED, me, 1, w.call("answer", ["UNRELIABLE", 2], path_id=1))

    # A remote set runs the property's setter.
    srv.send(1, RELIABLE, 1, me, w.set_property("score", 99, path_id=5))
    z.wait_line("score set to 99 by 1")

    # The client sends its own remote set back.
    srv.send(1, RELIABLE, 1, me, w.call("report_score", [], path_id=5))
    srv.expect_data(1, RELIABLE, me, 1, w.set_property("score", 99, path_id=1))

    # A puppet method: the server, the node's master, may call it; the other
    # client may not (refused, and the next call still runs).
    srv.send(1, RELIABLE, OTHER, me, w.call("move_to", [3], path=PATH))
    srv.send(1, RELIABLE, 1, me, w.call("move_to", [4], path_id=5))
    z.wait_line("moved to 4 by 1")

    srv.send_system(w.PEER_REMOVED, OTHER)
    z.wait_line(f"peer {OTHER} disconnected")
    srv.expect_nothing()
    srv.disconnect()
    srv.expect_disconnect()
    z.wait_line("server disconnected")
    z.wait_exit()
