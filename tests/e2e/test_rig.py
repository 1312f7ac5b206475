"""Rig control in a real terminal against a real rigctld (hamlib's dummy rig
on 127.0.0.1, driven by rigctl): band and mode follow the radio, a band
outside the contest or left out of the settings changes nothing, a half
typed call holds the change until it is logged, a stalled or vanished
rigctld shows "no rig" while logging goes on, and a rigctld started again
is picked up. Then the settings and servers that cannot work."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, run_tests, start_tavo, text_at  # noqa: E402
from test_tavo import CFG, contact, exit_code, records, row  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Rigctld:
    """hamlib's dummy rig served on 127.0.0.1:port."""

    def __init__(self, port):
        self.port = port
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(["rigctld", "-m", "1", "-T", "127.0.0.1", "-t", str(self.port)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.time() + 10
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return self
            except OSError:
                time.sleep(0.05)
        raise AssertionError("rigctld did not start")

    def set(self, *args):
        subprocess.run(["rigctl", "-m", "2", "-r", "127.0.0.1:%d" % self.port] + list(args),
                       check=True, timeout=10, stdout=subprocess.DEVNULL)

    def signal(self, sig):
        self.proc.send_signal(sig)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.proc = None


def start_rigged(t, log, extra):
    return start_tavo(t, CFG + extra, log)


def field(s):
    """The rig field: columns 48..69 of the top row."""
    return text_at(row(s, 1), 48, 22).rstrip()


def entry(s):
    """Report and band of the entry line."""
    return text_at(row(s, 23), 17, 3), text_at(row(s, 23), 24, 4).strip()


def leave(t):
    t.keys("M-x")
    t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
    t.keys("y")
    code, s = exit_code(t)
    assert code == 1, s


def test_band_and_mode_follow_the_rig():
    if not shutil.which("rigctld"):
        raise AssertionError("rigctld missing: scripts/deps.sh installs libhamlib-utils")
    rig = Rigctld(free_port()).start()
    try:
        rig.set("F", "7025000", "M", "CW", "0")
        with Tmux() as t:
            work = start_rigged(t, "rigged", "RIGCTLD 127.0.0.1:%d\n" % rig.port)
            t.wait_for(lambda s: field(s) == "7025.00 kHz CW" and entry(s) == ("599", "7"),
                       "7 MHz CW")
            for hz, band, shown in (("14250000", "14", "14250.00"), ("21300000", "21", "21300.00")):
                rig.set("F", hz)
                s = t.wait_for(lambda s: entry(s)[1] == band and field(s).startswith(shown),
                               "%s MHz" % band)
                assert "Multipliers %sMHz" % band in s, s
            # The report changes as the mode changes it.
            rig.set("M", "USB", "0")
            t.wait_for(lambda s: entry(s) == (" 59", "21") and field(s).endswith("USB"), "USB")
            rig.set("M", "CW", "0")
            t.wait_for(lambda s: entry(s) == ("599", "21") and field(s).endswith("CW"), "CW")
            # Outside every band, and in a band POWER leaves out: nothing.
            for hz, shown in (("10120000", "10120.00 kHz CW"), ("3510000", "3510.00 kHz CW")):
                rig.set("F", hz)
                s = t.wait_for(lambda s: field(s) == shown, shown)
                assert entry(s) == ("599", "21") and "Multipliers 21MHz" in s, s
            # A call being typed holds the change until it is logged.
            rig.set("F", "21300000")
            t.send_literal("JA1ABC")
            t.wait_for(lambda s: text_at(row(s, 23), 7, 6) == "JA1ABC", "call typed")
            rig.set("F", "14025000")
            s = t.wait_for(lambda s: field(s) == "14025.00 kHz CW", "14 MHz read")
            time.sleep(0.5)
            s = t.screen_text()
            assert entry(s) == ("599", "21"), s
            t.keys("Space")
            t.send_literal("TK")
            t.keys("Enter")
            t.wait_for(lambda s: entry(s)[1] == "14" and "JA1ABC    599TK  21" in row(s, 22),
                       "logged on 21, then 14")

            # rigctld stalls: "no rig", and logging goes on.
            rig.signal(signal.SIGSTOP)
            t.wait_for(lambda s: field(s).startswith("no rig"), "no rig while stalled")
            contact(t, "JA1XYZ", "TK")
            t.wait_for(lambda s: "JA1XYZ    599TK  14" in row(s, 22), "logged while stalled")
            rig.signal(signal.SIGCONT)
            t.wait_for(lambda s: field(s) == "14025.00 kHz CW", "picked up after the stall")
            # rigctld ends and a new one starts: picked up without a restart.
            rig.stop()
            t.wait_for(lambda s: field(s).startswith("no rig"), "no rig after rigctld ended")
            contact(t, "JA1DEF", "TK")
            t.wait_for(lambda s: "JA1DEF    599TK  14" in row(s, 22), "logged without a rig")
            rig.start()
            rig.set("F", "28025000", "M", "CW", "0")
            t.wait_for(lambda s: field(s) == "28025.00 kHz CW" and entry(s)[1] == "28",
                       "a new rigctld picked up")
            leave(t)
            _, rs = records(os.path.join(work, "rigged.bin"))
            assert [(r[0].strip(), r[3], r[4]) for r in rs] == [
                ("JA1ABC", 4, 1), ("JA1XYZ", 3, 1), ("JA1DEF", 3, 1)], rs
    finally:
        rig.stop()


def garbage_server():
    """A server that answers every line with bytes that are no rigctld reply."""
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)

    def serve():
        while True:
            try:
                c, _ = srv.accept()
            except OSError:
                return
            try:
                c.settimeout(5)
                while c.recv(256):
                    c.sendall(b"\xff\xfeRPRT garbage\x00\n?\n")
            except OSError:
                pass
            c.close()

    threading.Thread(target=serve, daemon=True).start()
    return srv


def test_rig_settings_and_servers_that_cannot_work():
    srv = garbage_server()
    stalled = Rigctld(free_port()).start()
    stalled.signal(signal.SIGSTOP)
    try:
        cases = [
            ("RIGMODEL 999999\n", "no rig (unknown model)"),
            ("RIGMODEL 1035\nRIGDEV /dev/null\n", "no rig (not serial)"),
            ("RIGMODEL 1035\nRIGDEV /tmp\n", "no rig (not serial)"),
            ("RIGMODEL 1035\nRIGDEV /dev/tavo-no-such-rig\n", "no rig (cannot open)"),
            ("RIGMODEL 1035\nRIGBAUD 12345\n", "no rig (bad setting)"),
            ("RIGCTLD 127.0.0.1:%d\n" % srv.getsockname()[1], "no rig ("),
            ("RIGCTLD 127.0.0.1:%d\n" % stalled.port, "no rig (no answer)"),
        ]
        for cfg, shown in cases:
            with Tmux() as t:
                start_rigged(t, "bad", cfg)
                t.wait_for(lambda s: field(s).startswith(shown), shown)
                contact(t, "JA1ABC", "TK")
                t.wait_for(lambda s: "JA1ABC    599TK  7" in row(s, 22), "logged: " + cfg)
                # Leaving does not wait for a radio that does not answer.
                leave(t)
    finally:
        stalled.stop()
        srv.close()


if __name__ == "__main__":
    run_tests([("band and mode follow the rig", test_band_and_mode_follow_the_rig),
               ("rig settings and servers that cannot work",
                test_rig_settings_and_servers_that_cannot_work)])
