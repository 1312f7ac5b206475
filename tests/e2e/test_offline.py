"""A fresh clone builds and runs with the network cut, once the Debian
packages are there: make build and make run in a network namespace of their
own (unshare), where any download would fail, and tavo started by make run
in a terminal as an operator starts it."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import BUILD_TIMEOUT, Tmux, run_tests  # noqa: E402

SRC = os.path.realpath(os.environ.get("TAVO_SRC",
                                      os.path.join(os.path.dirname(__file__), "..", "..")))
SKIP = 77  # the test's skip code (CTest SKIP_RETURN_CODE)


def offline_prefix():
    """The command that runs a command without a network: unshare as root,
    in a user namespace otherwise; None when neither can."""
    for prefix in (["unshare", "--net"], ["unshare", "--net", "--map-root-user"]):
        r = subprocess.run(prefix + ["sh", "-c", "! getent ahosts deb.debian.org >/dev/null"],
                           capture_output=True)
        if r.returncode == 0:
            return prefix
    return None


def clone(d):
    if os.path.isdir(os.path.join(SRC, ".git")):
        subprocess.run(["git", "clone", "-q", SRC, d], check=True)
    else:
        shutil.copytree(SRC, d, ignore=shutil.ignore_patterns("build*", "demo", "node_modules"))


def test_a_fresh_clone_builds_and_runs_offline():
    prefix = offline_prefix()
    if prefix is None:
        print("     (no network namespace can be made here: skipped)")
        sys.exit(SKIP)
    d = tempfile.mkdtemp(prefix="tavo-offline-")
    try:
        work = os.path.join(d, "tavo")
        clone(work)
        flags = ["JOBS=4", "CMAKE_FLAGS=-DTAVO_TESTS=OFF"]
        r = subprocess.run(prefix + ["make", "--no-print-directory", "-C", work, "build"] + flags,
                           capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
        assert "deps: installing" not in r.stdout + r.stderr, r.stdout
        assert not os.path.exists(os.path.join(work, "tests/e2e/node_modules"))
        with Tmux() as t:
            t.start_shell()
            t.run("cd %s && %s make run %s" % (work, " ".join(prefix), " ".join(flags)))
            t.wait_for(lambda s: "File name" in s, "the log-name prompt", timeout=120)
            t.send_literal("offline")
            t.keys("Enter")
            t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
            t.keys("x")
            t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "the contest screen")
            t.keys("M-x")
            t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
            t.keys("y")
            t.wait_for(lambda s: s.rstrip().endswith("$"), "back at the shell")
            t.run("echo EXIT=$?")
            s = t.wait_for(lambda s: "EXIT=" in s, "exit status")
            assert "EXIT=0" in s, s
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    run_tests([("a fresh clone builds and runs offline",
                test_a_fresh_clone_builds_and_runs_offline)], timeout=BUILD_TIMEOUT)
