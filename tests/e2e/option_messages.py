#!/usr/bin/env python3
"""Runs the real executable once per option-table case and checks the exact message
on standard output and the exit status. One table instead of a fixture directory per
option: the cases differ only in the arguments and the expected text."""
import os
import subprocess
import sys
import tempfile

MISSING = [
    ("--resolution", "Missing resolution argument, aborting.\n"),
    ("--position", "Missing position argument, aborting.\n"),
    ("--video-driver", "Missing video driver argument, aborting.\n"),
    ("-l", "Missing language argument, aborting.\n"),
    ("--language", "Missing language argument, aborting.\n"),
    ("--remote-fs", "Missing remote filesystem address, aborting.\n"),
    ("--remote-fs-password", "Missing remote filesystem password, aborting.\n"),
    ("--render-thread", "Missing render thread mode argument, aborting.\n"),
    ("--audio-driver", "Missing audio driver argument, aborting.\n"),
    ("--path", "Missing relative or absolute path, aborting.\n"),
    ("-b", "Missing list of breakpoints, aborting.\n"),
    ("--breakpoints", "Missing list of breakpoints, aborting.\n"),
    ("--frame-delay", "Missing frame delay argument, aborting.\n"),
    ("--time-scale", "Missing time scale argument, aborting.\n"),
    ("--main-pack", "Missing path to main pack file, aborting.\n"),
    ("--remote-debug", "Missing remote debug host address, aborting.\n"),
    ("--allow_focus_steal_pid", "Missing editor PID argument, aborting.\n"),
    ("--fixed-fps", "Missing fixed-fps argument, aborting.\n"),
]

VALUES = [
    (["--resolution", "12"], "Invalid resolution '12', it should be e.g. '1280x720'.\n"),
    (["--resolution", "0x600"], "Invalid resolution '0x600', width and height must be above 0.\n"),
    (["--resolution", "800x-1"], "Invalid resolution '800x-1', width and height must be above 0.\n"),
    (["--position", "3"], "Invalid position '3', it should be e.g. '80,128'.\n"),
    (["--remote-debug", "localhost"], "Invalid debug host address, it should be of the form <host/IP>:<port>.\n"),
]


def main():
    zavel = os.path.abspath(sys.argv[1])
    failures = []
    cases = [([opt], text) for opt, text in MISSING] + VALUES
    with tempfile.TemporaryDirectory() as cwd:
        for args, text in cases:
            run = subprocess.run([zavel] + args, cwd=cwd, capture_output=True, timeout=60)
            out = run.stdout.decode("utf-8", "replace")
            if run.returncode != 255 or out != text:
                failures.append(f"{args}: exit {run.returncode}, stdout {out!r}, expected {text!r}")
    for f in failures:
        print("FAILED:", f)
    print(f"{len(cases) - len(failures)} of {len(cases)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
