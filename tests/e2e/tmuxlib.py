"""A small harness for end-to-end tests: one private tmux server per test,
an 80 x 25 window, keys by send-keys, the screen by capture-pane, the bytes
the program wrote by pipe-pane."""

import itertools
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unicodedata


def cell_width(ch):
    """Cells a terminal gives ch (East Asian Wide and Fullwidth take two)."""
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def cells(line):
    """The line as a list of cells; a wide character fills its first cell and
    leaves '' in the second."""
    out = []
    for ch in line:
        out.append(ch)
        if cell_width(ch) == 2:
            out.append("")
    return out


def text_at(line, col, length):
    """The text starting at 1-based cell col, length cells long."""
    c = cells(line)
    return "".join(c[col - 1:col - 1 + length])


_servers = itertools.count()


class Tmux:
    def __init__(self, width=80, height=25, extended_keys=False, env=None):
        # One server per Tmux, also for two opened in the same millisecond.
        self.sock = "tavo-e2e-%d-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000,
                                           next(_servers))
        self.dir = tempfile.mkdtemp(prefix="tavo-e2e-")
        self.log = os.path.join(self.dir, "pane.log")
        self.width, self.height = width, height
        self.extended_keys = extended_keys
        self.env = dict(env or {})

    def tmux(self, *args, check=True):
        r = subprocess.run(["tmux", "-u", "-f", "/dev/null", "-L", self.sock] + list(args),
                           capture_output=True, text=True)
        if check and r.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), r.stderr))
        return r.stdout

    def start_shell(self):
        """Starts an interactive shell in the pane and waits for its prompt."""
        env = " ".join("%s=%s" % kv for kv in self.env.items())
        cmd = "env PS1='$ ' LANG=C.UTF-8 %s bash --norc --noprofile -i" % env
        self.tmux("new-session", "-d", "-s", "t", "-x", str(self.width), "-y", str(self.height),
                  cmd)
        self.tmux("set", "-s", "escape-time", "0")
        if self.extended_keys:
            self.tmux("set", "-s", "extended-keys", "on")
        self.tmux("pipe-pane", "-o", "-t", "t", "cat >> %s" % self.log)
        self.wait_for(lambda s: "$" in s, "shell prompt")

    def run(self, command):
        self.send_literal(command)
        self.keys("Enter")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def send_literal(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t").split("\n")

    def screen_text(self):
        return "\n".join(self.screen())

    def fmt(self, f):
        return self.tmux("display", "-p", "-t", "t", f).strip()

    def written(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_for(self, pred, what, timeout=10.0):
        """The screen once pred holds for it. A frame larger than one read of
        the terminal reaches tmux in parts, so a screen can be caught half
        drawn: it may not parse (a number cell half written), which counts as
        not yet, the error told at the end; and pred must hold on two reads in
        a row that show the same screen, so that the rest of a frame whose
        first part satisfied it is seen before the caller reads the screen."""
        end = time.time() + timeout
        last, error, held = "", None, None
        while time.time() < end:
            last = self.screen_text()
            try:
                ok = pred(last)
                error = None
            except (ValueError, IndexError, KeyError) as e:
                ok, error = False, e
            if ok and last == held:
                return last
            held = last if ok else None
            time.sleep(0.02)
        raise AssertionError("timed out waiting for %s%s; screen:\n%s" %
                             (what, "" if error is None else " (%r)" % error, last))

    def pane_pid(self):
        return int(self.fmt("#{pane_pid}"))

    def close(self):
        self.tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_until(pred, what, timeout=10.0):
    """Waits until pred() holds, polling, at most timeout seconds."""
    end = time.time() + timeout
    while not pred():
        if time.time() > end:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.02)


def exit_code(t):
    """Waits for the shell prompt after the program ended; its exit status."""
    t.wait_for(lambda s: [l for l in s.split("\n") if l.strip()][-1].startswith("$"),
               "shell prompt")
    t.run("echo EXIT=$?")
    s = t.wait_for(lambda s: re.search(r"EXIT=\d+", s), "exit status")
    return int(re.search(r"EXIT=(\d+)", s).group(1))


def cursor(t):
    """The cursor's column and row, counted from 1."""
    return int(t.fmt("#{cursor_x}")) + 1, int(t.fmt("#{cursor_y}")) + 1


def bin_path(name):
    return os.path.join(os.environ.get("TAVO_BIN", "build"), name)


def start_tavo(t, cfg, args, screen="Multipliers"):
    """tavo in t's pane, in a fresh work folder holding tavo.cfg with cfg:
    past the start banner to the contest screen. Returns the folder."""
    work = os.path.join(t.dir, "work")
    os.mkdir(work)
    with open(os.path.join(work, "tavo.cfg"), "w") as f:
        f.write(cfg)
    t.start_shell()
    t.run("cd %s && unset BAK && %s %s" % (work, os.path.abspath(bin_path("tavo")), args))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
    t.keys("x")
    t.wait_for(lambda s: screen in s and "August" not in s, "contest screen")
    return work


class Skipped(Exception):
    """Raised by a test that cannot run here (what it needs is missing); the
    runner reports it as skipped, never as passed."""


class TimedOut(Exception):
    pass


# Each test function's limit: far beyond a correct run, so that a hang fails
# the one test (and the run goes on) instead of holding everything.
TEST_TIMEOUT = 150
# The limit of a test that builds the whole tree from nothing (a package, a
# fresh clone): minutes on a machine of two cores while other tests run.
BUILD_TIMEOUT = 1200


def _run_one(name, call, timeout=TEST_TIMEOUT):
    """Runs call() within timeout seconds; "ok", "skip" or "FAIL", printed."""
    def expired(signum, frame):
        raise TimedOut("no result after %d s" % timeout)
    old = signal.signal(signal.SIGALRM, expired)
    signal.alarm(timeout)
    try:
        call()
        print("ok   %s" % name)
        return "ok"
    except Skipped as e:
        print("skip %s: %s" % (name, e))
        return "skip"
    except Exception as e:
        print("FAIL %s: %s" % (name, e if isinstance(e, AssertionError) else repr(e)))
        return "FAIL"
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, old)


def _report(results):
    import sys
    failed, skipped = results.count("FAIL"), results.count("skip")
    print("%d passed, %d skipped, %d failed" % (len(results) - failed - skipped, skipped, failed))
    sys.exit(1 if failed else 0)


def run_in_temp_dirs(tests, prefix):
    """Runs each test function with a temporary folder of its own, reports
    every failure, not just the first, and ends with 1 when any failed."""
    results = []
    for test in tests:
        d = tempfile.mkdtemp(prefix=prefix)
        try:
            results.append(_run_one(test.__name__, lambda: test(d)))
        finally:
            shutil.rmtree(d, ignore_errors=True)
    _report(results)


def find_child(shell_pid, name):
    """The pid of the process called name started by the pane's shell."""
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(shell_pid)],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        pid, comm = line.split(None, 1)
        if comm.strip().startswith(name[:15]):
            return int(pid)
    return None


# A test run beside the others (one that mostly waits on real time) has
# this long from the run's start.
BESIDE_TIMEOUT = 280


def _run_beside(name, call, outcome):
    try:
        call()
        print("ok   %s" % name)
        outcome[name] = "ok"
    except Skipped as e:
        print("skip %s: %s" % (name, e))
        outcome[name] = "skip"
    except Exception as e:
        print("FAIL %s: %s" % (name, e if isinstance(e, AssertionError) else repr(e)))
        outcome[name] = "FAIL"


def run_tests(tests, timeout=TEST_TIMEOUT, beside=()):
    """Runs (name, function) pairs, each within timeout seconds, reports every
    failure, not just the first, and ends with 1 when any failed. The pairs of beside run each on a
    thread of its own while the others run one after the other."""
    import threading
    outcome = {}
    started = time.time()
    threads = []
    for name, test in beside:
        t = threading.Thread(target=_run_beside, args=(name, test, outcome), daemon=True)
        t.start()
        threads.append((name, t))
    results = [_run_one(name, test, timeout) for name, test in tests]
    for name, t in threads:
        t.join(max(0.0, BESIDE_TIMEOUT - (time.time() - started)))
        if name not in outcome:
            print("FAIL %s: no result after %d s" % (name, BESIDE_TIMEOUT))
        results.append(outcome.get(name, "FAIL"))
    _report(results)
