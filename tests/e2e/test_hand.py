"""Hand sending end to end: keyboard sending through the COM back end on a
recording port trace (TAVO_PORT_TRACE), tuning from the CW menu, the mouse
paddle fed with SGR mouse reports on a pseudo-terminal, and every way out
of each (Esc, Alt+X, SIGTERM, SIGHUP, a crash signal) leaving key and PTT
at 0 in the trace and the terminal's mouse mode off."""

import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, find_child, run_tests  # noqa: E402
from test_keys import exit_code, terminal_restored  # noqa: E402
from test_keyer_exit import read_trace  # noqa: E402

KEY_REG = {"COM1": 0x3FC, "LPT1": 0x37A}
PTT = {"COM1": (0x3FC, 0x02), "LPT1": (0x378, 0x08)}
DIT_HELD = 47  # ticks of a dit at 30 WPM (46 + 1)


def config(port, extra=""):
    return ("MYCALL JA1ZZZ\nPROV TK\nWPM 30\nPOWER --\nCWPORT %s\nPTTDELAY 50\n%s"
            % (port, extra))


def edges(trace, reg, bit):
    """(tick, on) where the line changed, from the writes that reach it."""
    out, state = [], False
    for r in trace:
        if r[2] == reg and r[4] in ("W", "R"):
            on = bool(r[3] & bit)
            if on != state:
                out.append((r[0], on))
            state = on
    return out


def morse(trace, port):
    """The key line's marks as dots and dashes, a blank between characters."""
    e = edges(trace, KEY_REG[port], 0x01)
    text = ""
    for i in range(0, len(e) - 1, 2):
        if i > 0 and e[i][0] - e[i - 1][0] > 2 * DIT_HELD:
            text += " "
        text += "-" if e[i + 1][0] - e[i][0] > 2 * DIT_HELD else "."
    return text


def line_on(trace, reg, bit):
    e = edges(trace, reg, bit)
    return bool(e) and e[-1][1]


def wait_trace(path, pred, what, timeout=15.0):
    end = time.time() + timeout
    trace = []
    while time.time() < end:
        trace = read_trace(path)
        if pred(trace):
            return trace
        time.sleep(0.02)
    raise AssertionError("timed out waiting for %s:\n%s" % (what, trace[-12:]))


def released(trace, port, what):
    key_reg = KEY_REG[port]
    ptt_reg, ptt_bit = PTT[port]
    assert not line_on(trace, key_reg, 0x01), "%s: key left down" % what
    assert not line_on(trace, ptt_reg, ptt_bit), "%s: PTT left on" % what
    rel = [i for i, r in enumerate(trace) if r[4] == "R"]
    if rel:
        late = [r for r in trace[rel[0]:] if r[4] == "W"]
        assert not late, "%s: writes after the release: %s" % (what, late)


def start(t, cfg):
    work = os.path.join(t.dir, "work")
    os.mkdir(work)
    with open(os.path.join(work, "tavo.cfg"), "w") as f:
        f.write(cfg)
    trace = os.path.join(t.dir, "ports.trace")
    t.start_shell()
    t.run("ulimit -c 0; cd %s && TAVO_PORT_TRACE=%s %s contest"
          % (work, trace, os.path.abspath(bin_path("tavo"))))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
    t.keys("x")
    t.wait_for(lambda s: "August" not in s and "Multipliers" in s, "contest screen")
    return trace


def row(s, n):
    lines = s.split("\n")
    return lines[n - 1] if len(lines) >= n else ""


def open_keyboard_window(t):
    t.keys("i")
    t.wait_for(lambda s: "Keyboard" in row(s, 10), "the keyboard window")


def test_keyboard_sending_on_com():
    with Tmux() as t:
        trace_path = start(t, config("COM1", "PADDLE OFF\n"))
        open_keyboard_window(t)
        trace = wait_trace(trace_path, lambda tr: line_on(tr, *PTT["COM1"]), "PTT on")
        t.send_literal("TEST")
        t.wait_for(lambda s: "TEST" in row(s, 11), "the typed text")
        trace = wait_trace(trace_path, lambda tr: morse(tr, "COM1") == "- . ... -",
                           "TEST keyed")
        assert line_on(trace, *PTT["COM1"]), "PTT stays on while the window is open"
        t.keys("Escape")
        t.wait_for(lambda s: "Keyboard" not in row(s, 10), "the window closed")
        trace = wait_trace(trace_path, lambda tr: not line_on(tr, *PTT["COM1"]), "PTT off")
        released(trace, "COM1", "Esc")
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        code, s = exit_code(t)
        assert code == 1, s
        released(read_trace(trace_path), "COM1", "exit")


def signal_case(sig, port, setup, what):
    with Tmux() as t:
        trace_path = start(t, config(port, "PADDLE OFF\n"))
        setup(t, trace_path)
        pid = find_child(t.pane_pid(), "tavo")
        assert pid, "tavo process not found"
        os.kill(pid, sig)
        code, s = exit_code(t)
        assert code == 128 + sig, "%s: exit status %d\n%s" % (what, code, s)
        released(read_trace(trace_path), port, what)
        terminal_restored(t)


def sending_in_keyboard_mode(t, trace_path):
    open_keyboard_window(t)
    t.send_literal("PARIS PARIS PARIS PARIS")
    wait_trace(trace_path, lambda tr: len(edges(tr, KEY_REG["LPT1"], 0x01)) >= 4, "keying")


def tuning(t, trace_path):
    t.keys("M-c")
    t.wait_for(lambda s: "CW functions" in s, "the CW menu")
    for _ in range(6):
        t.keys("Down")
    t.keys("Enter")
    t.wait_for(lambda s: "Tune" in s, "the tune window")
    wait_trace(trace_path, lambda tr: line_on(tr, KEY_REG["LPT1"], 0x01), "the key closed")


def test_ways_out_of_keyboard_sending_and_tune():
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGSEGV):
        signal_case(sig, "LPT1", sending_in_keyboard_mode,
                    "%s in keyboard mode" % signal.Signals(sig).name)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal_case(sig, "LPT1", tuning, "%s while tuning" % signal.Signals(sig).name)
    # Any key ends the tune: Alt+X here, which the exit question follows only
    # from the entry line.
    with Tmux() as t:
        trace_path = start(t, config("LPT1", "PADDLE OFF\n"))
        tuning(t, trace_path)
        trace = read_trace(trace_path)
        assert not line_on(trace, *PTT["LPT1"]), "tune switches no PTT"
        t.keys("M-x")
        t.wait_for(lambda s: "Tune" not in s, "the tune window closed")
        released(wait_trace(trace_path, lambda tr: not line_on(tr, KEY_REG["LPT1"], 0x01),
                            "the key open"), "LPT1", "a key in tune")
        t.keys("Escape")
        t.wait_for(lambda s: "CW functions" not in s, "the CW menu closed")


def test_mouse_mode_follows_the_mouse_paddle():
    # tmux keeps the mouse mode the program asked for in its pane's flags.
    for how in ("exit", signal.SIGTERM):
        with Tmux() as t:
            start(t, config("LPT1"))
            assert t.fmt("#{mouse_standard_flag}") == "1", "button reports not on"
            assert t.fmt("#{mouse_sgr_flag}") == "1", "SGR reports not on"
            if how == "exit":
                t.keys("M-x")
                t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
                t.keys("y")
                code, s = exit_code(t)
                assert code == 1, s
            else:
                os.kill(find_child(t.pane_pid(), "tavo"), how)
                code, s = exit_code(t)
                assert code == 128 + how, s
            assert t.fmt("#{mouse_standard_flag}") == "0", "mouse mode left on (%s)" % how
            assert t.fmt("#{mouse_sgr_flag}") == "0", "SGR mode left on (%s)" % how
    with Tmux() as t:
        start(t, config("LPT1", "PADDLE OFF\n"))
        assert t.fmt("#{mouse_any_flag}") == "0" and t.fmt("#{mouse_standard_flag}") == "0", \
            "mouse reports on without a mouse paddle"


class Pty:
    """tavo on a pseudo-terminal of 80 x 25 whose input the test writes."""

    def __init__(self, work, trace):
        self.out = bytearray()
        self.lock = threading.Lock()
        binary = os.path.abspath(bin_path("tavo"))
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ["TAVO_PORT_TRACE"] = trace
            os.environ["TERM"] = "xterm-256color"
            os.environ["LANG"] = "C.UTF-8"
            os.execv(binary, ["tavo", "contest"])
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                r, _, _ = select.select([self.fd], [], [], 0.1)
                if r:
                    data = os.read(self.fd, 65536)
                    if not data:
                        return
                    with self.lock:
                        self.out += data
            except OSError:
                return

    def written(self):
        with self.lock:
            return bytes(self.out)

    def wait_out(self, needle, what, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            if needle in self.written():
                return
            time.sleep(0.02)
        raise AssertionError("timed out waiting for %s: ...%r" % (what, self.written()[-300:]))

    def send(self, data):
        os.write(self.fd, data)

    def wait_exit(self, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return status
            time.sleep(0.02)
        os.kill(self.pid, signal.SIGKILL)
        raise AssertionError("tavo did not end")


def mouse_session(tmp, extra, body):
    work = os.path.join(tmp, "work")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "tavo.cfg"), "w") as f:
        f.write(config("LPT1", extra))
    trace = os.path.join(tmp, "ports.trace")
    if os.path.exists(trace):
        os.remove(trace)
    p = Pty(work, trace)
    try:
        p.wait_out(b"August 20, 1999", "the start banner")
        p.send(b"x")
        p.wait_out(b"Multipliers", "contest screen")
        body(p, trace)
    finally:
        try:
            os.kill(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


RIGHT_DOWN, RIGHT_UP = b"\x1b[<2;40;12M", b"\x1b[<2;40;12m"
LEFT_DOWN, LEFT_UP = b"\x1b[<0;40;12M", b"\x1b[<0;40;12m"


def test_mouse_paddle():
    import tempfile
    tmp = tempfile.mkdtemp(prefix="tavo-e2e-")

    def keying(p, trace_path):
        out = p.written()
        assert b"\x1b[?1000h" in out and b"\x1b[?1006h" in out, "mouse reports not switched on"
        # Right button: dits while it is held, then the left: a dah.
        p.send(RIGHT_DOWN)
        wait_trace(trace_path, lambda tr: morse(tr, "LPT1").startswith("...."), "dits")
        p.send(RIGHT_UP)
        time.sleep(0.3)
        p.send(LEFT_DOWN)
        time.sleep(0.05)
        p.send(LEFT_UP)
        trace = wait_trace(trace_path, lambda tr: morse(tr, "LPT1").endswith(" -"), "a dah")
        marks = edges(trace, KEY_REG["LPT1"], 0x01)
        lengths = [marks[i + 1][0] - marks[i][0] for i in range(0, len(marks) - 1, 2)]
        assert all(n in (DIT_HELD, 3 * DIT_HELD - 2) for n in lengths), lengths
        # Held again, and the program left while it keys: Alt+X, then a key.
        p.send(RIGHT_DOWN)
        wait_trace(trace_path, lambda tr: len(edges(tr, KEY_REG["LPT1"], 0x01)) > len(marks),
                   "keying again")
        p.send(b"\x1bx")
        p.wait_out(b"Hit ESC to cancel", "exit question")
        p.send(RIGHT_UP + b"y")
        status = p.wait_exit()
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 1, status
        released(read_trace(trace_path), "LPT1", "Alt+X while the paddle keys")
        out = p.written()
        assert out.rfind(b"\x1b[?1000l") > out.rfind(b"\x1b[?1000h"), "mouse mode left on"

    mouse_session(tmp, "", keying)

    def killed(p, trace_path):
        p.send(RIGHT_DOWN)
        wait_trace(trace_path, lambda tr: len(edges(tr, KEY_REG["LPT1"], 0x01)) >= 3, "dits")
        os.kill(p.pid, signal.SIGHUP)
        status = p.wait_exit()
        assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGHUP, status
        released(read_trace(trace_path), "LPT1", "SIGHUP while the paddle keys")
        out = p.written()
        assert out.rfind(b"\x1b[?1000l") > out.rfind(b"\x1b[?1000h"), "mouse mode left on"

    mouse_session(tmp, "", killed)

    def no_mouse(p, trace_path):
        # A terminal that says it has no mouse reports: told on the CW window.
        p.send(b"\x1b[?1000;0$y")
        p.wait_out(b"no mouse", "the notice")
        p.send(b"\x1bx")
        p.wait_out(b"Hit ESC to cancel", "exit question")
        p.send(b"y")
        p.wait_exit()

    mouse_session(tmp, "", no_mouse)

    def first_touch_with_ptt(p, trace_path):
        # The first touch after start: PTT, its delay (50 ms, 58 + 1 ticks),
        # then the dit at once, not after what is left of a start-up wait.
        time.sleep(0.5)
        p.send(RIGHT_DOWN)
        trace = wait_trace(trace_path, lambda tr: edges(tr, KEY_REG["LPT1"], 0x01), "a dit")
        p.send(RIGHT_UP)
        ptt_on = edges(trace, *PTT["LPT1"])[0]
        key_on = edges(trace, KEY_REG["LPT1"], 0x01)[0]
        assert ptt_on[1] and key_on[1]
        assert 59 <= key_on[0] - ptt_on[0] <= 61, "PTT delay of %d ticks" % (key_on[0] - ptt_on[0])

    mouse_session(tmp, "", first_touch_with_ptt)

    def paddle_off(p, trace_path):
        assert b"\x1b[?1000h" not in p.written(), "mouse reports on without a mouse paddle"
        p.send(b"\x1bx")
        p.wait_out(b"Hit ESC to cancel", "exit question")
        p.send(b"y")
        p.wait_exit()

    mouse_session(tmp, "PADDLE OFF\n", paddle_off)


if __name__ == "__main__":
    run_tests([("keyboard sending on COM", test_keyboard_sending_on_com),
               ("ways out of keyboard sending and tune", test_ways_out_of_keyboard_sending_and_tune),
               ("mouse mode follows the mouse paddle", test_mouse_mode_follows_the_mouse_paddle),
               ("mouse paddle", test_mouse_paddle)])
