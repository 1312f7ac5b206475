"""tavo keying in a real terminal, its timing read from the recording port
back end (TAVO_PORT_TRACE stamps every line change with CLOCK_MONOTONIC):
the whole process stopped for 20 to 200 ms in the middle of a text still
sends the text exactly, and no mark or gap is ever shorter than its ticks; and with real-time priority refused
(RLIMIT_RTPRIO 0, CAP_SYS_NICE dropped) the operator is told once on
standard error and the CW window's title says "CW no RT"; where the
priority is granted, neither (skipped, and said so, where it is not)."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Skipped, Tmux, bin_path, find_child, run_tests, text_at  # noqa: E402
from test_keyer_exit import read_trace  # noqa: E402

TICK_NS = 1e9 * 1024 / 1193180
MESSAGE = "CQ TEST DE JA1ZZZ JA1ZZZ TEST 5NN 599"
COM_KEY = (0x3FC, 0x01)

MORSE = {
    "A": ".-", "B": "-...", "C": "-.-.", "D": "-..", "E": ".", "F": "..-.", "G": "--.",
    "H": "....", "I": "..", "J": ".---", "K": "-.-", "L": ".-..", "M": "--", "N": "-.",
    "O": "---", "P": ".--.", "Q": "--.-", "R": ".-.", "S": "...", "T": "-", "U": "..-",
    "V": "...-", "W": ".--", "X": "-..-", "Y": "-.--", "Z": "--..", "0": "-----",
    "1": ".----", "2": "..---", "3": "...--", "4": "....-", "5": ".....", "6": "-....",
    "7": "--...", "8": "---..", "9": "----.",
}
TEXT_OF = {v: k for k, v in MORSE.items()}


def config(extra=""):
    return ("MYCALL JA1ZZZ\nPROV TK\nWPM 40\nPOWER --\nCWPORT COM1\nF1_A %s\n%s"
            % (MESSAGE, extra))


def start_tavo(t, prefix="", stderr=None):
    work = os.path.join(t.dir, "work")
    os.mkdir(work)
    with open(os.path.join(work, "tavo.cfg"), "w") as f:
        f.write(config())
    trace = os.path.join(t.dir, "ports.trace")
    t.start_shell()
    redirect = " 2>%s" % stderr if stderr else ""
    t.run("cd %s && TAVO_PORT_TRACE=%s %s %s contest%s"
          % (work, trace, prefix, os.path.abspath(bin_path("tavo")), redirect))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
    t.keys("x")
    t.wait_for(lambda s: "August" not in s and "Multipliers" in s, "contest screen")
    return trace


def key_edges(trace):
    """(tick, nanos, down) of every change of the key line that reached it."""
    reg, bit = COM_KEY
    out, state = [], False
    for tick, nanos, addr, value, kind in trace:
        if addr != reg or kind != "W":
            continue
        down = bool(value & bit)
        if down != state:
            out.append((tick, nanos, down))
            state = down
    return out


def decode(edges, unit):
    """The text the edges key, marks and gaps told apart by their ticks."""
    text, char = "", ""
    for a, b in zip(edges, edges[1:]):
        ticks = b[0] - a[0]
        if a[2]:
            char += "." if ticks < 2 * unit else "-"
        elif ticks >= 2 * unit:
            text += TEXT_OF.get(char, "?")
            char = ""
            if ticks >= 5 * unit:
                text += " "
    return text + TEXT_OF.get(char, "?")


def keyed_text(edges):
    marks = [b[0] - a[0] for a, b in zip(edges, edges[1:]) if a[2]]
    return decode(edges, min(marks)) if marks else ""


def wait_edges(path, pred, what, timeout=30.0):
    """The key edges of the trace once pred(edges) holds."""
    end = time.time() + timeout
    while time.time() < end:
        edges = key_edges(read_trace(path))
        if pred(edges):
            return edges
        time.sleep(0.01)
    raise AssertionError("timed out waiting for " + what)


def test_stops_lengthen_and_never_shorten():
    stops_ms = [20, 50, 80, 120, 200]
    with Tmux() as t:
        path = start_tavo(t)
        pid = find_child(t.pane_pid(), "tavo")
        assert pid, "tavo process not found"
        t.keys("F1")
        # Each stop comes a few characters' edges after the one before, so
        # that all of them fall inside the text however slow the machine.
        at = []
        for ms in stops_ms:
            n = at[-1] if at else 0
            at.append(len(wait_edges(path, lambda e: len(e) >= n + 12, "keying to go on")))
            os.kill(pid, signal.SIGSTOP)
            time.sleep(ms / 1000.0)  # the stop itself
            os.kill(pid, signal.SIGCONT)
        edges = wait_edges(path, lambda e: e and not e[-1][2] and keyed_text(e) == MESSAGE,
                           "the whole text keyed")

    assert keyed_text(edges) == MESSAGE, keyed_text(edges)
    assert len(edges) > at[-1], "keying went on after the last stop"
    for a, b in zip(edges, edges[1:]):
        ns = b[1] - a[1]
        ideal = (b[0] - a[0]) * TICK_NS
        assert ns >= ideal - 1000, "a %s of %d ticks lasted %.3f ms, %.1f us short" % (
            "mark" if a[2] else "gap", b[0] - a[0], ns / 1e6, (ideal - ns) / 1e3)
    # How far a stop lengthens what was sounding (by about its length, the
    # rest moved later by no more) is held on a scripted clock by the tick
    # thread's tests; here the real process shows that no stop shortens
    # or garbles anything.


def refusing_prefix():
    """prlimit (and setpriv, where capabilities can be dropped) so that
    SCHED_FIFO is refused even to root."""
    prefix = "prlimit --rtprio=0"
    drop = "setpriv --bounding-set=-sys_nice --inh-caps=-sys_nice"
    if subprocess.run(drop + " true", shell=True, capture_output=True).returncode == 0:
        prefix += " " + drop
    check = subprocess.run(prefix + " chrt -f 11 true", shell=True, capture_output=True)
    return prefix if check.returncode != 0 else None


def realtime_granted():
    return subprocess.run("chrt -f 11 true", shell=True, capture_output=True).returncode == 0


def title(screen):
    """The CW window's top border (row 8, columns 69-80)."""
    return text_at(screen[7], 69, 12)


def test_refused_priority_is_told():
    prefix = refusing_prefix()
    assert prefix, "no way to refuse real-time priority here"
    with Tmux() as t:
        err = os.path.join(t.dir, "stderr.txt")
        start_tavo(t, prefix, err)
        s = t.screen()
        assert "CW no RT" in title(s), title(s)
        with open(err) as f:
            lines = [l for l in f.read().split("\n") if "real-time" in l]
    assert len(lines) == 1, lines
    assert "sudo setcap cap_sys_nice,cap_ipc_lock=ep " in lines[0], lines[0]
    assert lines[0].rstrip().endswith("/tavo"), lines[0]


def test_granted_priority_is_quiet():
    if not realtime_granted():
        raise Skipped("real-time priority is not granted to this user")
    with Tmux() as t:
        err = os.path.join(t.dir, "stderr.txt")
        start_tavo(t, "", err)
        s = t.screen()
        assert "CW" in title(s) and "no RT" not in title(s), title(s)
        with open(err) as f:
            assert "real-time" not in f.read()


if __name__ == "__main__":
    run_tests([("stops", test_stops_lengthen_and_never_shorten),
               ("refused priority", test_refused_priority_is_told),
               ("granted priority", test_granted_priority_is_quiet)])
