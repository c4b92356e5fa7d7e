#!/usr/bin/env python3
"""Runs ZVScript cases through the real executable and compares what they print.

  run_script_cases.py ZAVEL CASE...     run the cases (files or directories of cases)
  run_script_cases.py --list DIR        print every case under DIR, one per line (for CTest)

Cases live under tests/scripts/. Adding one is adding files:

  File case: GROUP/NAME.zv, run as `zavel --path tests/scripts -s res://GROUP/NAME.zv`,
  so it extends SceneTree (or MainLoop) and quits by itself. Beside it:
    NAME.stdout   expected standard output (absent: none at all)
    NAME.stderr   expected standard error (absent: none at all)
    NAME.exit     expected exit code (absent: 0)
    NAME.args     optional extra arguments, shell-like words, placed before `-s`
  The shared project is tests/scripts/project.zavel. Scripts that cases preload or extend,
  and that are not cases themselves, live in directories named `lib`.

  Project case: a directory holding its own project.zavel, run on a scratch copy as
  `zavel --path COPY ARGS` where ARGS are the words of its file `args` (absent: none, so the
  main scene runs). Beside project.zavel: `stdout`, `stderr`, `exit` as above. Its scripts
  are not cases of their own.

Comparison: colour escapes are removed from both streams, and in an expected line `{...}`
stands for any run of characters (for the engine's own source locations, say), so
"   At: {...}" matches the location line of an engine error. Every run gets an empty HOME
(user:// lives there) and ends after TIMEOUT seconds at most.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read()


def find_cases(root):
    """Every case under root: .zv files outside lib/ and project directories, and project directories."""
    root = os.path.abspath(root)
    if os.path.isfile(root) or is_project_case(root):
        return [root]
    cases = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        if dirpath != root and "project.zavel" in filenames:
            cases.append(dirpath)
            dirnames[:] = []
            continue
        dirnames[:] = [d for d in dirnames if d != "lib"]
        cases.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".zv"))
    return cases


def is_project_case(path):
    """A directory with its own project.zavel below the shared project (which has one too)."""
    if not os.path.exists(os.path.join(path, "project.zavel")):
        return False
    d = os.path.dirname(path)
    while True:
        if os.path.exists(os.path.join(d, "project.zavel")):
            return True
        parent = os.path.dirname(d)
        if parent == d:
            return False
        d = parent


def scripts_root(path):
    """The shared project directory above a file case: the nearest parent with project.zavel."""
    d = os.path.dirname(os.path.abspath(path))
    while not os.path.exists(os.path.join(d, "project.zavel")):
        parent = os.path.dirname(d)
        if parent == d:
            raise SystemExit(f"{path}: no project.zavel above the case")
        d = parent
    return d


def matches(expected, actual):
    """Line by line; `{...}` in an expected line matches any characters within the line."""
    want, got = expected.split("\n"), actual.split("\n")
    if len(want) != len(got):
        return False
    for w, g in zip(want, got):
        if "{...}" in w:
            pattern = ".*".join(re.escape(part) for part in w.split("{...}"))
            if not re.fullmatch(pattern, g):
                return False
        elif w != g:
            return False
    return True


def run_case(zavel, case, scratch):
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    env = dict(os.environ)
    for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env.pop(k, None)
    env["HOME"] = home

    if os.path.isdir(case):
        work = os.path.join(scratch, "project")
        shutil.copytree(case, work, symlinks=True)
        args = ["--path", work] + shlex.split(read(os.path.join(case, "args"), "").strip())
        expected = {k: read(os.path.join(case, k)) for k in ("stdout", "stderr", "exit")}
        cwd = work
    else:
        root = scripts_root(case)
        stem = case[: -len(".zv")]
        rel = os.path.relpath(case, root).replace(os.sep, "/")
        extra = shlex.split(read(stem + ".args", "").strip())
        args = ["--path", root] + extra + ["-s", "res://" + rel]
        expected = {k: read(stem + "." + k) for k in ("stdout", "stderr", "exit")}
        cwd = scratch

    try:
        proc = subprocess.run([zavel] + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT)
    except subprocess.TimeoutExpired as e:
        out = ANSI.sub("", (e.stdout or b"").decode("utf-8", "replace"))
        err = ANSI.sub("", (e.stderr or b"").decode("utf-8", "replace"))
        return [f"no exit after {TIMEOUT} s"], out, err, expected
    out = ANSI.sub("", proc.stdout.decode("utf-8", "replace"))
    err = ANSI.sub("", proc.stderr.decode("utf-8", "replace"))

    failures = []
    want_exit = int((expected["exit"] or "0").strip())
    if proc.returncode != want_exit:
        failures.append(f"exit code {proc.returncode}, expected {want_exit}")
    if not matches(expected["stdout"] or "", out):
        failures.append("stdout differs")
    if not matches(expected["stderr"] or "", err):
        failures.append("stderr differs")
    return failures, out, err, expected


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        root = os.path.abspath(sys.argv[2])
        for case in find_cases(root):
            print(os.path.relpath(case, root).replace(os.sep, "/"))
        return 0
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    zavel = os.path.abspath(sys.argv[1])
    cases = [c for arg in sys.argv[2:] for c in find_cases(arg)]
    failed = 0
    for case in cases:
        scratch = tempfile.mkdtemp(prefix="zavel-script-")
        try:
            failures, out, err, expected = run_case(zavel, case, scratch)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        if not failures:
            continue
        failed += 1
        print(f"FAILED {case}: " + "; ".join(failures))
        for title, text in (("stdout", out), ("expected stdout", expected["stdout"] or ""),
                            ("stderr", err), ("expected stderr", expected["stderr"] or "")):
            print(f"---- {title} ----")
            print(text, end="" if text.endswith("\n") or not text else "\n")
    if len(cases) > 1:
        print(f"{len(cases) - failed} of {len(cases)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
