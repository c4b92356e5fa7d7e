#!/usr/bin/env python3
"""Plays a networked game between the real executable and ENet peers that are not ours.

  run_enet_game.py ZAVEL FIXTURE

A fixture is a directory tests/projects/NAME/ holding:
  game/     the project zavel runs (a scratch copy of it)
  peers.py  the other side: a function play(session) that starts zavel and drives
            ENet clients or a server written on Debian's python3-enet, step by step,
            each step waiting for an ENet event or a line zavel prints (never a sleep)
  stdout    what zavel must print, exactly
  stderr    what zavel must report, exactly; in both, `{NAME}` stands for a value
            play() recorded with session.name(NAME, value) (ports, ids), and `{...}`
            for any run of characters within the line (source locations)
  exit      zavel's exit code (default 0)

The peers speak the multiplayer peer's 12-byte header and the multiplayer packets
themselves (see enet_wire.py), so every byte zavel sends is checked against bytes
built here, and every packet zavel receives was built here. Every wait has a
deadline, so a fault fails the run instead of hanging it.
"""
import importlib.util
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

try:
    import enet
except ImportError:
    # python3-enet lives in the system interpreter's packages; a python3 of
    # its own (pyenv, a venv) does not see them.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise SystemExit("python3-enet is missing (tools/setup.sh installs it)")

import enet_wire as wire
from run_project import OutputPump
from run_script_cases import ANSI, matches, read

STEP_TIMEOUT = 20.0  # one step; generous for a sanitizer build under load
RUN_TIMEOUT = 60.0


class Failure(Exception):
    pass


class Event:
    def __init__(self, kind, data=0, channel=None, flags=None, payload=b""):
        self.kind, self.data, self.channel, self.flags, self.payload = kind, data, channel, flags, payload

    def key(self):
        """What two events must share to be the same: every byte of the payload included."""
        return (self.kind, self.data, self.channel, self.flags, bytes(self.payload))

    def __str__(self):
        if self.kind != "receive":
            return f"{self.kind} (data {self.data})"
        return f"packet on channel {self.channel} with flags {self.flags}: {wire.describe(self.channel, self.payload)}"


class Endpoint:
    """One python3-enet host: a client with its one server link, or a server."""

    def __init__(self, session, name, host):
        self.session, self.name, self.host = session, name, host
        self.peer = None
        self.events = []
        self.port = host.address.port

    def _take(self, what):
        self.session.until(lambda: self.events, f"{self.name}: {what}")
        return self.events.pop(0)

    def _expect(self, want, what):
        ev = self._take(what)
        if ev.key() != want.key():
            raise Failure(f"{self.name}: expected {what}: {want}\n  got {ev}")
        self.session.log(f"{self.name} got {ev}")
        return ev

    def expect_connect(self):
        ev = self._take("a connection")
        if ev.kind != "connect":
            raise Failure(f"{self.name}: expected a connection, got {ev}")
        self.session.log(f"{self.name} connected")
        return ev.data

    def expect_disconnect(self):
        ev = self._take("a disconnection")
        if ev.kind != "disconnect":
            raise Failure(f"{self.name}: expected a disconnection, got {ev}")
        self.session.log(f"{self.name} disconnected")

    def expect_system(self, kind, peer_id):
        """A system message: channel 0, reliable, kind and peer id."""
        payload = wire.system(kind, peer_id)
        self._expect(Event("receive", channel=0, flags=wire.RELIABLE, payload=payload), "a system message")

    def expect_data(self, channel, flags, source, target, body, header_flags=None):
        """A data packet; its header names the flags it travelled with unless header_flags says otherwise."""
        self._expect(self._data(channel, flags, source, target, body, header_flags), "a data packet")

    def expect_data_any_order(self, *packets):
        """Packets as for expect_data, each arriving once in any order (unreliable ones may overtake)."""
        want = [self._data(*p) for p in packets]
        for _ in packets:
            ev = self._take(f"one of {len(want)} data packets")
            match = [w for w in want if w.key() == ev.key()]
            if not match:
                raise Failure(f"{self.name}: expected one of:\n  " + "\n  ".join(map(str, want)) + f"\n  got {ev}")
            want.remove(match[0])
            self.session.log(f"{self.name} got {ev}")

    @staticmethod
    def _data(channel, flags, source, target, body, header_flags=None):
        payload = wire.header(source, target, flags if header_flags is None else header_flags) + body
        return Event("receive", channel=channel, flags=flags, payload=payload)

    def expect_nothing(self):
        """Nothing arrived beyond what was expected (call after a later packet on the same path came)."""
        self.session.service(0)
        if self.events:
            raise Failure(f"{self.name}: unexpected {self.events[0]}")

    def send_raw(self, channel, flags, payload):
        self.peer.send(channel, enet.Packet(payload, flags))
        self.host.flush()

    def send(self, channel, flags, source, target, body, header_flags=None):
        self.send_raw(channel, flags, wire.header(source, target, flags if header_flags is None else header_flags) + body)

    def send_system(self, kind, peer_id):
        self.send_raw(0, wire.RELIABLE, wire.system(kind, peer_id))

    def disconnect(self):
        self.peer.disconnect()
        self.host.flush()


class Zavel:
    def __init__(self, session, args):
        self.session = session
        self.proc = subprocess.Popen([session.zavel] + args, cwd=session.scratch, env=session.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = OutputPump(self.proc.stdout)
        self.err = OutputPump(self.proc.stderr)
        self.next_line = {"out": 0, "err": 0}

    def wait_line(self, text):
        """Waits for the next line of standard output that contains text (servicing the peers meanwhile)."""
        self._wait(self.out, "out", text)

    def wait_error_line(self, text):
        """The same for standard error."""
        self._wait(self.err, "err", text)

    def _wait(self, pump, stream, text):
        found = []

        def seen():
            ended = pump.closed  # read first: a line that came before the end is still scanned
            at = pump.wait_for(text, self.next_line[stream], 0)
            if at is not None:
                found.append(at)
            return found or ended

        self.session.until(seen, f"zavel to print {text!r} (std{stream})", zavel_may_end=True)
        if not found:
            raise Failure(f"zavel ended before printing {text!r} (std{stream})")
        self.next_line[stream] = found[0] + 1
        self.session.log(f"zavel printed {text!r} (std{stream})")

    def wait_exit(self):
        self.session.until(lambda: self.proc.poll() is not None, "zavel to exit", zavel_may_end=True)
        return self.proc.returncode


class Session:
    def __init__(self, zavel, fixture, scratch):
        self.zavel, self.fixture, self.scratch = zavel, fixture, scratch
        self.endpoints = []
        self.names = {}
        self.trace = []
        self.started = None
        self.deadline = time.monotonic() + RUN_TIMEOUT
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        self.env = dict(os.environ)
        for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            self.env.pop(k, None)
        self.env["HOME"] = home
        self.game = os.path.join(scratch, "game")
        shutil.copytree(os.path.join(fixture, "game"), self.game)

    def log(self, line):
        self.trace.append(line)

    def name(self, key, value):
        self.names[key] = str(value)

    @staticmethod
    def free_port():
        """A UDP port nobody holds right now on this machine."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.bind(("127.0.0.1", 0))
            return sock.getsockname()[1]

    def start_zavel(self, *game_args):
        """Runs the game project with arguments after "--" (read by the script through OS.get_cmdline_args())."""
        self.started = Zavel(self, ["--path", self.game, "--"] + list(game_args))
        return self.started

    @staticmethod
    def failure(text):
        return Failure(text)

    def client(self, name, server_port, unique_id, range_coder=False):
        """A client on loopback offering unique_id as its connect data, as the multiplayer peer does."""
        host = enet.Host(enet.Address(b"127.0.0.1", 0), 1, wire.CHANNELS, 0, 0)
        if range_coder:
            host.compress_with_range_coder()
        ep = Endpoint(self, name, host)
        ep.peer = host.connect(enet.Address(b"127.0.0.1", server_port), wire.CHANNELS, unique_id)
        host.flush()
        self.endpoints.append(ep)
        return ep

    def server(self, name):
        host = enet.Host(enet.Address(b"127.0.0.1", 0), 4, wire.CHANNELS, 0, 0)
        ep = Endpoint(self, name, host)
        self.endpoints.append(ep)
        return ep

    def service(self, timeout):
        socks = [ep.host.socket.fileno() for ep in self.endpoints]
        if socks and timeout > 0:
            select.select(socks, [], [], timeout)
        elif timeout > 0:
            time.sleep(min(timeout, 0.01))  # nothing to service: only waiting on zavel's output
        for ep in self.endpoints:
            while True:
                ev = ep.host.service(0)
                if ev.type == enet.EVENT_TYPE_NONE:
                    break
                if ev.type == enet.EVENT_TYPE_CONNECT:
                    ep.peer = ev.peer
                    ep.events.append(Event("connect", ev.data))
                elif ev.type == enet.EVENT_TYPE_DISCONNECT:
                    ep.events.append(Event("disconnect", ev.data))
                elif ev.type == enet.EVENT_TYPE_RECEIVE:
                    flags = ev.packet.flags & (wire.RELIABLE | wire.UNSEQUENCED)
                    ep.events.append(Event("receive", channel=ev.channelID, flags=flags, payload=ev.packet.data))

    def until(self, condition, what, zavel_may_end=False):
        """Services the peers until condition holds; fails at the step's deadline, or at
        once when zavel has ended without it (unless the wait is for zavel's output or end)."""
        end = min(time.monotonic() + STEP_TIMEOUT, self.deadline)
        while not condition():
            if time.monotonic() > end:
                raise Failure(f"timed out waiting for {what}")
            ended = not zavel_may_end and self.started is not None and self.started.proc.poll() is not None
            self.service(0.01)
            if ended and not condition():
                # Whatever zavel sent before it ended has been taken by now.
                raise Failure(f"zavel ended (exit code {self.started.proc.returncode}) while waiting for {what}")


def load_play(fixture):
    found = importlib.util.spec_from_file_location("peers", os.path.join(fixture, "peers.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.play


def main():
    zavel, fixture = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    scratch = tempfile.mkdtemp(prefix="zavel-enet-")
    session = Session(zavel, fixture, scratch)
    failures = []
    try:
        try:
            load_play(fixture)(session)
        except Failure as e:
            failures.append(str(e))
        z = session.started
        if z is None:
            failures.append("play() never started zavel")
            return report(failures, session, "", "", fixture)
        try:
            z.proc.wait(timeout=2 if failures else max(session.deadline - time.monotonic(), 1))
        except subprocess.TimeoutExpired:
            failures.append("zavel did not exit")
            z.proc.kill()
            z.proc.wait()
        out = ANSI.sub("", z.out.text())
        err = ANSI.sub("", z.err.text())
        want_exit = int((read(os.path.join(fixture, "exit")) or "0").strip())
        if not failures and z.proc.returncode != want_exit:
            failures.append(f"exit code {z.proc.returncode}, expected {want_exit}")
        for stream, got in (("stdout", out), ("stderr", err)):
            want = subst(read(os.path.join(fixture, stream)) or "", session.names)
            if not matches(want, got):
                failures.append(f"{stream} differs")
        return report(failures, session, out, err, fixture)
    finally:
        if session.started and session.started.proc.poll() is None:
            session.started.proc.kill()
        shutil.rmtree(scratch, ignore_errors=True)


def subst(text, names):
    for key, value in names.items():
        text = text.replace("{" + key + "}", value)
    return text


def report(failures, session, out, err, fixture):
    if not failures:
        return 0
    print("FAILED: " + "\n".join(failures))
    print("---- what the peers saw ----")
    print("\n".join(session.trace))
    for title, text in (("stdout", out), ("expected stdout", subst(read(os.path.join(fixture, "stdout")) or "", session.names)),
                        ("stderr", err), ("expected stderr", subst(read(os.path.join(fixture, "stderr")) or "", session.names))):
        print(f"---- {title} ----")
        print(text, end="" if text.endswith("\n") or not text else "\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
