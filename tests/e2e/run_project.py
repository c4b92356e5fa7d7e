#!/usr/bin/env python3
"""Runs the real executable on one fixture project and compares its output.

A fixture is a directory tests/projects/NAME/ holding:
  cmd              arguments for zavel (shell-like words); the run's working directory is a
                   scratch copy of the fixture, so relative paths name fixture files; read after
                   setup, so setup may rewrite it (with a port it picked, say)
  exe              optional path, relative to the scratch copy, of the executable to run instead
                   of zavel (a copy that setup made, say)
  env              optional KEY=VALUE lines added to the environment of setup, run and check
  setup            optional bash script run first in the scratch copy ($ZAVEL names the
                   executable, $E2E_TOOLS this directory with make_pack.py), for fixtures
                   that build packs or other files at test time
  stdout           expected standard output, exactly (optional)
  stderr           expected standard error, exactly (optional)
  stderr_contains  lines that must each appear in standard error (optional)
  stdout_contains  lines that must each appear in standard output (optional)
  exit             expected exit code (default 0)
  signal           optional lines "SIGNAME TEXT": send each signal once a line of standard output
                   containing TEXT appears after the line that released the previous signal, so
                   every signal reaches a game that is known to be running; a line that never
                   comes fails the fixture; lines starting with "#" are comments
  check            optional bash script run in the scratch copy after the run (same environment,
                   plus $HOME); a non-zero exit fails the fixture (for files the run leaves behind); the
                   run's output is in run.stdout and run.stderr there
In expected texts, {DIR} stands for the absolute path of the scratch copy and {ZAVEL} for the
executable.
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

RUN_TIMEOUT = 120


class OutputPump:
    """Reads a stream on its own thread, keeping every line for whoever waits for one."""

    def __init__(self, stream):
        self.lines = []
        self.closed = False
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._pump, args=(stream,), daemon=True)
        self.thread.start()

    def _pump(self, stream):
        for raw in iter(stream.readline, b""):
            with self.cond:
                self.lines.append(raw)
                self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def wait_for(self, text, start, deadline):
        """Index of the first line from start on that contains text, or None."""
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if text in self.lines[i].decode("utf-8", "replace"):
                        return i
                start = len(self.lines)
                remaining = deadline - time.monotonic()
                if self.closed or remaining <= 0:
                    return None
                self.cond.wait(remaining)

    def text(self):
        self.thread.join()
        return b"".join(self.lines).decode("utf-8", "replace")


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    zavel, fixture = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    scratch_root = tempfile.mkdtemp(prefix="zavel-e2e-")
    try:
        work = os.path.join(scratch_root, "project")
        shutil.copytree(fixture, work, symlinks=True)
        home = os.path.join(scratch_root, "home")
        os.makedirs(home)
        env = dict(os.environ)
        for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env.pop(k, None)
        env["HOME"] = home
        env["ZAVEL"] = zavel
        env["E2E_TOOLS"] = os.path.dirname(os.path.abspath(__file__))
        for line in (read(os.path.join(work, "env"), "") or "").splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                env[key.strip()] = value
        if os.path.exists(os.path.join(work, "setup")):
            subprocess.run(["bash", os.path.join(work, "setup")], cwd=work, env=env, check=True)

        args = shlex.split(read(os.path.join(work, "cmd"), "").strip())
        sig = read(os.path.join(work, "signal"))
        exe = (read(os.path.join(work, "exe"), "") or "").strip()
        exe = os.path.join(work, exe) if exe else zavel
        proc = subprocess.Popen([exe] + args, cwd=work, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stdout_pump = OutputPump(proc.stdout)
        stderr_pump = OutputPump(proc.stderr)
        deadline = time.monotonic() + RUN_TIMEOUT
        failures = []
        next_line = 0
        for line in (sig or "").splitlines():
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            name, text = line.split(None, 1)
            at = stdout_pump.wait_for(text.strip(), next_line, deadline)
            if at is None:
                failures.append(f"{name} not sent: no line with {text.strip()!r} appeared")
                break
            next_line = at + 1
            if proc.poll() is None:
                proc.send_signal(getattr(signal, name))
        if failures and proc.poll() is None:
            proc.kill()  # it was waiting for a signal that will not come
        try:
            proc.wait(timeout=max(deadline - time.monotonic(), 1))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            print("TIMEOUT")
            print(stdout_pump.text())
            print(stderr_pump.text())
            return 1
        out = stdout_pump.text()
        err = stderr_pump.text()

        def subst(text):
            return text.replace("{DIR}", work).replace("{ZAVEL}", zavel)

        want_exit = int(read(os.path.join(work, "exit"), "0").strip())
        if proc.returncode != want_exit:
            failures.append(f"exit code {proc.returncode}, expected {want_exit}")
        want_out = read(os.path.join(work, "stdout"))
        if want_out is not None and subst(want_out) != out:
            failures.append("stdout differs")
        want_err = read(os.path.join(work, "stderr"))
        if want_err is not None and subst(want_err) != err:
            failures.append("stderr differs")
        for name, text in (("stdout_contains", out), ("stderr_contains", err)):
            lines = read(os.path.join(work, name))
            if lines:
                for line in subst(lines).splitlines():
                    if line and line not in text:
                        failures.append(f"{name}: missing {line!r}")
        if os.path.exists(os.path.join(work, "check")):
            with open(os.path.join(work, "run.stdout"), "w", encoding="utf-8") as f:
                f.write(out)
            with open(os.path.join(work, "run.stderr"), "w", encoding="utf-8") as f:
                f.write(err)
            chk = subprocess.run(["bash", os.path.join(work, "check")], cwd=work, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if chk.returncode != 0:
                failures.append("check failed: " + chk.stdout.decode("utf-8", "replace"))
        if failures:
            print("FAILED: " + "; ".join(failures))
            print("---- stdout ----")
            print(out)
            print("---- stderr ----")
            print(err)
            if want_out is not None:
                print("---- expected stdout ----")
                print(subst(want_out))
            return 1
        return 0
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
