"""The packet terminal in a real terminal (tmux, 80 x 25) with the real
binary: a fake DX cluster node on 127.0.0.1 (telnet negotiation refused,
login, spots at a steady rate, a 50 KB burst while the window is closed,
the node hanging up, Alt+R connecting again, Alt+X out of the program with
the socket closed, and so on a signal); a fake TNC on a pseudo-terminal (speed label, keys sent,
text received while closed, the adapter pulled); a device that is missing,
told on standard error before the screen starts."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import (Tmux, bin_path, find_child, run_tests, start_tavo, text_at,  # noqa: E402
                     wait_until)
from test_keys import terminal_restored  # noqa: E402
from test_tavo import CFG, exit_code, row  # noqa: E402
from fakelines import DONT, IAC, WONT, ECHO, SGA, TTYPE, FakeCluster, FakeTnc  # noqa: E402


def start(t, cfg, args="contest"):
    return start_tavo(t, CFG + cfg, args, "Multipliers 7MHz")


def window(s):
    """The inside of the terminal window, rows 4..22."""
    return [text_at(l, 2, 78) for l in s.split("\n")[3:22]]


def in_window(text):
    return lambda s: "Terminal" in row(s, 3) and any(text in l for l in window(s))


def leave_program(t):
    t.keys("M-x")
    t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
    t.keys("y")
    return exit_code(t)


def test_cluster_session():
    node = FakeCluster()
    try:
        with Tmux() as t:
            start(t, "CLUSTER 127.0.0.1:%d\n" % node.port, "contest -CL")
            t.keys("M-t")
            s = t.wait_for(in_window("login:"), "the login prompt")
            label = " 127.0.0.1:%d " % node.port
            assert text_at(row(s, 23), 3, len(label)) == label, row(s, 23)
            assert any("-- connected to 127.0.0.1:%d --" % node.port in l for l in window(s)), s
            t.send_literal("JA1ZZZ")
            t.keys("Enter")
            t.wait_for(in_window("Hello JA1ZZZ"), "the greeting")
            assert node.login == "JA1ZZZ", node.received
            # Every option the node offered or asked for was refused.
            for reply in ([IAC, WONT, TTYPE], [IAC, DONT, ECHO], [IAC, DONT, SGA]):
                assert bytes(reply) in node.received, node.received
            assert b"JA1ZZZ\r\n" in node.received, node.received
            t.wait_for(in_window("spot 0003"), "spots")

            t.keys("Escape")
            t.wait_for(lambda s: "Terminal" not in row(s, 3), "the window closed")
            # The clock comes back within its second.
            t.wait_for(lambda s: re.match(r"\d\d:\d\d:\d\d", text_at(row(s, 1), 71, 8)),
                       "the clock on row 1")

            # The burst arrives while the entry line is in use.
            node.burst()
            assert node.burst_done.wait(10)
            t.send_literal("JH1XYZ")
            t.wait_for(lambda s: "JH1XYZ" in row(s, 23), "typing during the burst")
            # The whole burst taken in while the window is closed.
            wait_until(node.taken, "the burst read by tavo")
            t.keys("M-t")
            s = t.wait_for(in_window("bytes skipped before the last 10240"), "the skipped bytes")
            lines = window(s)
            at = [i for i, l in enumerate(lines) if "bytes skipped" in l][0]
            assert any("END OF BURST" in l for l in lines[:at]), lines
            skipped = int(re.search(r"-- (\d+) bytes skipped", lines[at]).group(1))
            assert 40000 < skipped < 60000, lines[at]

            node.drop()
            t.wait_for(in_window("-- connection closed --"), "the hang-up told")
            t.keys("M-r")
            t.wait_for(lambda s: window(s).count(
                "-- connected to 127.0.0.1:%d --" % node.port + " " * 44) >= 1
                and node.connections == 2, "connected again")
            t.wait_for(in_window("login:"), "the login prompt again")

            t.keys("Escape")
            t.wait_for(lambda s: "Terminal" not in row(s, 3), "the window closed")
            assert "JH1XYZ" in row(t.screen_text(), 23)
            code, s = leave_program(t)
            assert code == 1, s
            assert node.closed_by_peer.wait(5), "the socket was not closed"
    finally:
        node.close()


def test_tnc_on_a_pseudo_terminal():
    tnc = FakeTnc()
    try:
        with Tmux() as t:
            start(t, "COM1DEV %s\nTNC COM1\nBAUD 9600\n" % tnc.path)
            t.keys("M-t")
            s = t.wait_for(lambda s: "Terminal" in row(s, 3), "the window")
            assert text_at(row(s, 23), 3, 4) == "9600", row(s, 23)
            tnc.send(b"cmd:")
            t.wait_for(in_window("cmd:"), "the prompt")
            t.send_literal("c")
            t.keys("Enter", "F1")
            got = b""
            for _ in range(50):
                got = tnc.read()
                if len(got) >= 4:
                    break
            assert got == b"c\r\x1b\x3b", got
            t.keys("Escape")
            t.wait_for(lambda s: "Terminal" not in row(s, 3), "the window closed")
            tnc.send(b"\r\n*** CONNECTED to JA1XYZ\r\n")
            time.sleep(0.5)
            t.keys("M-t")
            s = t.wait_for(in_window("*** CONNECTED to JA1XYZ"), "text received while closed")
            assert any(l.startswith("cmd:") for l in window(s)), window(s)
            tnc.close()  # the adapter is pulled
            t.wait_for(in_window("-- serial line lost"), "the lost line told")
            t.keys("Escape")
            t.wait_for(lambda s: "Terminal" not in row(s, 3), "the window closed")
            code, s = leave_program(t)
            assert code == 1, s
    finally:
        try:
            tnc.close()
        except OSError:
            pass


def test_a_tnc_that_stops_reading():
    """A TNC that reads nothing: a paste of 120,000 bytes is refused where the
    line cannot take it, told once, and Esc still closes the window at once;
    so does Alt+X in the next visit."""
    tnc = FakeTnc()  # never read
    try:
        with Tmux() as t:
            start(t, "COM1DEV %s\nTNC COM1\nBAUD 9600\n" % tnc.path)
            t.keys("M-t")
            t.wait_for(lambda s: "Terminal" in row(s, 3), "the window")
            paste = os.path.join(t.dir, "paste.txt")
            with open(paste, "w") as f:
                f.write("A" * 120000)
            t.tmux("load-buffer", paste)
            t.tmux("paste-buffer")
            t.keys("Escape")
            t.wait_for(lambda s: "Terminal" not in row(s, 3), "the window closed after the paste",
                       timeout=20)
            t.keys("M-t")
            s = t.wait_for(lambda s: "Terminal" in row(s, 3), "the window again")
            told = sum(1 for l in window(s) if "the line does not take what is typed" in l)
            assert told == 1, window(s)
            t.keys("M-x")
            t.wait_for(lambda s: "Terminal" not in row(s, 3), "Alt+X closed it")
            code, s = leave_program(t)
            assert code == 1, s
    finally:
        tnc.close()


def test_missing_device_is_told_before_the_screen():
    with Tmux() as t:
        start(t, "COM1DEV /nonexistent/ttyUSB9\nTNC COM1\n")
        t.keys("M-t")
        t.wait_for(in_window("No such file or directory"), "the window telling it")
        t.keys("Escape")
        t.wait_for(lambda s: "Terminal" not in row(s, 3), "the window closed")
        code, s = leave_program(t)
        assert code == 1, s
        told = ("tavo: terminal port COM1 (/nonexistent/ttyUSB9): No such file or directory; "
                "not connected")
        assert told.replace(" ", "") in s.replace("\n", "").replace(" ", ""), s


def test_signals_give_the_connection_back():
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGSEGV):
        node = FakeCluster()
        try:
            with Tmux() as t:
                start(t, "CLUSTER 127.0.0.1:%d\n" % node.port)
                t.keys("M-t")
                t.wait_for(in_window("login:"), "the login prompt")
                pid = find_child(t.pane_pid(), "tavo")
                assert pid, "tavo not found"
                os.kill(pid, sig)
                assert node.closed_by_peer.wait(5), "%s: the socket was not closed" % sig.name
                code, s = exit_code(t)
                assert code == 128 + sig, (sig.name, code)
                terminal_restored(t)
        finally:
            node.close()


if __name__ == "__main__":
    run_tests([("cluster session", test_cluster_session),
               ("TNC on a pseudo-terminal", test_tnc_on_a_pseudo_terminal),
               ("a TNC that stops reading", test_a_tnc_that_stops_reading),
               ("missing device", test_missing_device_is_told_before_the_screen),
               ("signals", test_signals_give_the_connection_back)])
