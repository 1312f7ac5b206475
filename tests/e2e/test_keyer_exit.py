"""tavo keying a long message with PTT on when a signal ends it (SIGTERM,
SIGHUP, SIGINT, SIGSEGV), on an LPT and on a COM key port: the recording
port back end (TAVO_PORT_TRACE) shows the exit chain releasing the key line
and PTT after the last key-down, nothing reaching the lines afterwards, and
the terminal is restored."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, find_child, run_tests  # noqa: E402
from test_keys import exit_code, terminal_restored  # noqa: E402

# A message long enough to be in the middle of it for many seconds at 30 WPM.
MESSAGE = "CQ TEST DE JA1ZZZ JA1ZZZ TEST " * 4

# Key register, key bit, PTT register, PTT bit of each kind of port.
PORTS = {
    "LPT1": (0x37A, 0x01, 0x378, 0x08),
    "COM1": (0x3FC, 0x01, 0x3FC, 0x02),
}


def config(port):
    return ("MYCALL JA1ZZZ\nPROV TK\nWPM 30\nPOWER --\nCWPORT %s\nPTTDELAY 50\nF1_A %s\n"
            % (port, MESSAGE.strip()))


def read_trace(path):
    """The trace as (tick, nanos, address, value, kind) tuples."""
    try:
        with open(path) as f:
            lines = f.read().split("\n")
    except FileNotFoundError:
        return []
    out = []
    for line in lines:
        parts = line.split()
        if len(parts) != 5:
            continue  # the last line may still be being written
        out.append((int(parts[0]), int(parts[1]), int(parts[2], 16), int(parts[3], 16), parts[4]))
    return out


def key_downs(trace, key_reg, key_bit):
    return [i for i, r in enumerate(trace)
            if r[2] == key_reg and r[3] & key_bit and r[4] == "W"]


def wait_trace(path, pred, what, timeout=15.0):
    """The trace once pred holds for it."""
    end = time.time() + timeout
    trace = []
    while time.time() < end:
        trace = read_trace(path)
        if pred(trace):
            return trace
        time.sleep(0.02)
    raise AssertionError("timed out waiting for %s:\n%s" % (what, trace[-20:]))


def wait_keying(path, port, timeout=15.0):
    """Waits until the trace shows PTT on and the key down, up and down again."""
    key_reg, key_bit, ptt_reg, ptt_bit = PORTS[port]

    def keying(trace):
        ptt_on = [i for i, r in enumerate(trace) if r[2] == ptt_reg and r[3] & ptt_bit]
        downs = key_downs(trace, key_reg, key_bit)
        return ptt_on and len(downs) >= 3 and downs[0] > ptt_on[0]
    return wait_trace(path, keying, "keying with PTT", timeout)


def line_state(trace, reg, bit, upto=None):
    """What the line shows after the writes that reach it (W and R)."""
    state = None
    for r in trace[:upto]:
        if r[2] == reg and r[4] in ("W", "R"):
            state = bool(r[3] & bit)
    return state


def check_released(trace, port, sig):
    key_reg, key_bit, ptt_reg, ptt_bit = PORTS[port]
    what = "%s on %s" % (signal.Signals(sig).name, port)
    releases = [i for i, r in enumerate(trace) if r[4] == "R"]
    assert releases, "%s: the exit chain released nothing:\n%s" % (what, trace[-20:])
    first = releases[0]
    downs = key_downs(trace, key_reg, key_bit)
    assert downs and downs[-1] < first, "%s: key-down after the release:\n%s" % (what, trace[-20:])
    # The lines were keyed when the signal came ...
    assert line_state(trace, ptt_reg, ptt_bit, first), "%s: PTT was not on" % what
    # ... and the release brought both to 0, the last write to reach them.
    released = {r[2]: r[3] for r in trace[first:] if r[4] == "R"}
    assert key_reg in released and released[key_reg] & key_bit == 0, (what, released)
    assert ptt_reg in released and released[ptt_reg] & ptt_bit == 0, (what, released)
    late = [r for r in trace[first:] if r[4] == "W"]
    assert not late, "%s: writes reached the lines after the release: %s" % (what, late)
    assert line_state(trace, key_reg, key_bit) is False, what
    assert line_state(trace, ptt_reg, ptt_bit) is False, what
    ticks = [r[0] for r in trace]
    assert ticks == sorted(ticks), "%s: trace out of order" % what


def start_keying(t, port):
    """tavo keying message 1 on port in t's pane; returns (trace path, pid)."""
    work = os.path.join(t.dir, "work")
    os.mkdir(work)
    with open(os.path.join(work, "tavo.cfg"), "w") as f:
        f.write(config(port))
    trace_path = os.path.join(t.dir, "ports.trace")
    t.start_shell()
    # No core file from the crash signal.
    t.run("ulimit -c 0; cd %s && TAVO_PORT_TRACE=%s %s contest"
          % (work, trace_path, os.path.abspath(bin_path("tavo"))))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
    t.keys("x")
    t.wait_for(lambda s: "August" not in s and "Multipliers" in s, "contest screen")
    t.keys("F1")
    wait_keying(trace_path, port)
    pid = find_child(t.pane_pid(), "tavo")
    assert pid, "tavo process not found"
    return trace_path, pid


def run_case(port, sig):
    with Tmux() as t:
        trace_path, pid = start_keying(t, port)
        os.kill(pid, sig)
        code, s = exit_code(t)
        assert code == 128 + sig, "%s: exit status %d\n%s" % (signal.Signals(sig).name, code, s)
        check_released(read_trace(trace_path), port, sig)
        terminal_restored(t)


CASES = [("LPT1", signal.SIGTERM), ("COM1", signal.SIGTERM), ("LPT1", signal.SIGHUP),
         ("COM1", signal.SIGHUP), ("LPT1", signal.SIGINT), ("COM1", signal.SIGINT),
         ("LPT1", signal.SIGSEGV), ("COM1", signal.SIGSEGV),
         # Signals nobody expects a logger to get still end it unkeyed.
         ("COM1", signal.SIGUSR1), ("LPT1", signal.SIGALRM), ("COM1", signal.SIGXCPU)]


def test_stop_signal_from_outside_is_not_obeyed():
    """A SIGTSTP would freeze the process with the key possibly closed: the
    message goes on being keyed, and Esc still stops it."""
    with Tmux() as t:
        trace_path, pid = start_keying(t, "COM1")
        os.kill(pid, signal.SIGTSTP)
        before = len(key_downs(read_trace(trace_path), 0x3FC, 0x01))
        wait_trace(trace_path, lambda tr: len(key_downs(tr, 0x3FC, 0x01)) > before + 2,
                   "keying going on after SIGTSTP (%d key-downs before)" % before)
        t.keys("Escape")
        wait_trace(trace_path, lambda tr: line_state(tr, 0x3FC, 0x01) is False and
                   line_state(tr, 0x3FC, 0x02) is False, "key and PTT released by Esc")
        os.kill(pid, signal.SIGTERM)
        code, s = exit_code(t)
        assert code == 128 + signal.SIGTERM, s


def test_signals_release_key_and_ptt():
    for port, sig in CASES:
        run_case(port, sig)


if __name__ == "__main__":
    run_tests([("SIGTSTP not obeyed", test_stop_signal_from_outside_is_not_obeyed)] +
              [("%s on %s" % (signal.Signals(sig).name, port),
                lambda port=port, sig=sig: run_case(port, sig)) for port, sig in CASES])
