"""tavo keying in a real terminal, its timing read from the recording port
back end (TAVO_PORT_TRACE stamps every line change with CLOCK_MONOTONIC):
the whole process stopped for 20 to 200 ms in the middle of a text still
sends the text exactly, a stop lengthens at most what was sounding and no
mark or gap is ever shorter than its ticks; and with real-time priority refused
(RLIMIT_RTPRIO 0, CAP_SYS_NICE dropped) the operator is told once on
standard error and the CW window's title says "CW no RT"."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, find_child, run_tests, text_at  # noqa: E402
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


def wait_sent(path, timeout=30.0):
    """The trace once the key line has been up for a second after keying."""
    end = time.time() + timeout
    while time.time() < end:
        edges = key_edges(read_trace(path))
        if edges and not edges[-1][2] and time.monotonic_ns() - edges[-1][1] > 1e9:
            return edges
        time.sleep(0.1)
    raise AssertionError("the text did not end")


def test_stops_lengthen_and_never_shorten():
    stops_ms = [20, 50, 80, 120, 200]
    with Tmux() as t:
        path = start_tavo(t)
        pid = find_child(t.pane_pid(), "tavo")
        assert pid, "tavo process not found"
        t.keys("F1")
        end = time.time() + 10
        while not key_edges(read_trace(path)) and time.time() < end:
            time.sleep(0.01)
        for ms in stops_ms:
            time.sleep(0.6)
            os.kill(pid, signal.SIGSTOP)
            time.sleep(ms / 1000.0)
            os.kill(pid, signal.SIGCONT)
        edges = wait_sent(path)

    marks = [b[0] - a[0] for a, b in zip(edges, edges[1:]) if a[2]]
    unit = min(marks)
    assert decode(edges, unit) == MESSAGE, decode(edges, unit)
    excess = []
    for a, b in zip(edges, edges[1:]):
        ns = b[1] - a[1]
        ideal = (b[0] - a[0]) * TICK_NS
        assert ns >= ideal - 1000, "a %s of %d ticks lasted %.3f ms, %.1f us short" % (
            "mark" if a[2] else "gap", b[0] - a[0], ns / 1e6, (ideal - ns) / 1e3)
        excess.append((ns - ideal) / 1e6)
    # A stop lengthens at most what was sounding, by about its length (one
    # that ends before the deadline of the next edge costs nothing; a busy
    # machine adds its own lateness), and the stops fell inside the text.
    assert max(excess) < max(stops_ms) + 50, max(excess)
    assert edges[-1][1] - edges[0][1] > 0.6e9 * len(stops_ms) + 1e9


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

    if not realtime_granted():
        return
    with Tmux() as t:
        err = os.path.join(t.dir, "stderr.txt")
        start_tavo(t, "", err)
        s = t.screen()
        assert "CW" in title(s) and "no RT" not in title(s), title(s)
        with open(err) as f:
            assert "real-time" not in f.read()


if __name__ == "__main__":
    run_tests([("stops", test_stops_lengthen_and_never_shorten),
               ("refused priority", test_refused_priority_is_told)])
