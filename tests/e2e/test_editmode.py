"""The edit mode in a real terminal (tmux, 80 x 25): a log of 42 contacts on
disk and three typed, then Up, a busted call corrected, walking up past the
window top, PgUp, PgDn, Home, deleting the first contact, changing the band
of the last five, inserting a contact, Esc; after each step the screen rows
and the bytes of the log file decoded record by record; the exit's log
byte for byte, and the restart shows the changed contacts. Then a band
change that puts one station twice on 14 MHz: both stay, the later one is
a dupe shown with 0 points and a D, counted apart in the DATA window and
written with 0 points."""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, cursor, exit_code, run_tests, text_at  # noqa: E402

CFG = """MYCALL JA1ZZZ
PROV TK
WPM 30
F2_A 5NN $Q
F3_A TU
POWER --
"""

FMT = "<BBh10sB9sBBBBBHB"


def record(call, rcvd, band, time, new, points):
    return struct.pack(FMT, 8, 20, time, call.ljust(10).encode(), 59, rcvd.ljust(9).encode(),
                       band, 1, 7, new, points, 0, 0)


def records(path):
    """(call, rcvd, band, mode) of every record; the file is whole records."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % 32 == 0, len(data)
    out = []
    for i in range(0, len(data), 32):
        f = struct.unpack(FMT, data[i:i + 32])
        out.append((f[3].decode().rstrip(), f[5].decode().rstrip(), f[6], f[7]))
    return out


def stamps(path):
    """call -> (month, day, time) of every record."""
    with open(path, "rb") as f:
        data = f.read()
    out = {}
    for i in range(0, len(data) - len(data) % 32, 32):
        f = struct.unpack(FMT, data[i:i + 32])
        out[f[3].decode().rstrip()] = (f[0], f[1], f[2])
    return out


def expected_bytes(want, times):
    """The log the exit writes: every record whole, the marks and points
    rebuilt in log order."""
    seen, out = set(), b""
    for call, rcvd, band, mode in want:
        month, day, time = times[call]
        new = (band, rcvd) not in seen
        seen.add((band, rcvd))
        points = 5 if rcvd in ("AS", "NA", "SA", "EU", "AF", "OC") else 1
        out += struct.pack(FMT, month, day, time, call.ljust(10).encode(), 59,
                           rcvd.ljust(9).encode(), band, mode, 7, int(new), points, 0, 0)
    return out


def wait_records(path, want, what, timeout=10.0):
    """The log file as want: what is on the screen while a contact is typed
    can show before the file is written."""
    end = time.time() + timeout
    got = None
    while time.time() < end:
        got = records(path)
        if got == want:
            return
        time.sleep(0.02)
    raise AssertionError("log file after %s: %s" % (what, got))


def row(screen, n):
    return screen.split("\n")[n - 1]


def line(screen, window_row):
    """The log window's line window_row (1..21) from column 2, 30 cells."""
    return text_at(row(screen, window_row + 2), 2, 30)


def call_on(screen, window_row):
    return line(screen, window_row)[5:15].rstrip()


def start(t, work):
    t.start_shell()
    t.run("cd %s && unset BAK && %s edit" % (work, os.path.abspath(bin_path("tavo"))))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
    t.keys("x")
    return t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "contest screen")


def test_edit_mode():
    with Tmux() as t:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        with open(os.path.join(work, "tavo.cfg"), "w") as f:
            f.write(CFG)
        with open(os.path.join(work, "edit.bin"), "wb") as f:
            for i in range(42):
                f.write(record("JA1A%02d" % i, "TK", 2, 2100 + i, 1 if i == 0 else 0, 1))
        binf = os.path.join(work, "edit.bin")
        bak = os.path.join(work, "edit.bak")
        start(t, work)
        for call, exch in (("JH1XYZ", "OS"), ("W1AW", "NA"), ("JA1BUST", "HS")):
            t.send_literal(call)
            t.keys("Space")
            t.send_literal(exch)
            t.keys("Enter")
        s = t.wait_for(lambda s: call_on(s, 20) == "JA1BUST", "three contacts logged")
        want = [("JA1A%02d" % i, "TK", 2, 1) for i in range(42)]
        want += [("JH1XYZ", "OS", 2, 1), ("W1AW", "NA", 2, 1), ("JA1BUST", "HS", 2, 1)]
        assert records(binf) == want
        assert not os.path.exists(bak)
        times = stamps(binf)
        times["JA1BEST"] = times["JA1BUST"]

        # Up: the cursor on the last contact, on the call column of row 20.
        t.keys("Up")
        t.wait_for(lambda s: cursor(t) == (7, 22), "cursor on row 20")
        # Enter: the busted call corrected in place, no .bak.
        t.keys("Enter")
        t.keys("C-w")
        t.send_literal("JA1BEST")
        t.keys("Enter")
        s = t.wait_for(lambda s: call_on(s, 20) == "JA1BEST", "call corrected")
        want[44] = ("JA1BEST", "HS", 2, 1)
        wait_records(binf, want, "the correction")
        t.wait_for(lambda s: cursor(t) == (7, 22), "back in the edit loop")
        assert not os.path.exists(bak)

        # Twenty times Up: row 1 holds contact 25 after 19, the window
        # moves down one line with the 20th.
        for _ in range(19):
            t.keys("Up")
        t.wait_for(lambda s: cursor(t) == (7, 3), "cursor on row 1")
        s = t.screen_text()
        assert call_on(s, 1) == "JA1A25", s
        t.keys("Up")
        s = t.wait_for(lambda s: call_on(s, 1) == "JA1A24", "window moved down")
        assert call_on(s, 2) == "JA1A25" and call_on(s, 20) == "W1AW", s
        # PgUp: contacts 4..23, the row kept; PgDn back; Home the first 20.
        t.keys("PPage")
        s = t.wait_for(lambda s: call_on(s, 1) == "JA1A04", "page up")
        assert call_on(s, 20) == "JA1A23", s
        t.keys("NPage")
        t.wait_for(lambda s: call_on(s, 1) == "JA1A24", "page down")
        t.keys("Home")
        s = t.wait_for(lambda s: call_on(s, 1) == "JA1A00", "home")
        assert cursor(t) == (7, 3)

        # Del on the first contact, Esc first keeps it.
        t.keys("DC")
        s = t.wait_for(lambda s: "ＱＳＯを削除します。よろしいですか？" in s, "delete question")
        assert "Hit ESC to cancel" in s, s
        t.keys("Escape")
        t.wait_for(lambda s: "Hit ESC" not in s, "question closed")
        assert records(binf) == want
        t.keys("DC")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "delete question")
        t.keys("y")
        s = t.wait_for(lambda s: call_on(s, 2) == "JA1A01", "first contact deleted")
        assert line(s, 1).strip() == "", s
        assert cursor(t) == (7, 4)
        del want[0]
        assert records(binf) == want
        assert not os.path.exists(bak)

        # Esc, Up again, four up: the fifth contact from the end; b, 14 MHz.
        t.keys("Escape")
        s = t.wait_for(lambda s: call_on(s, 20) == "JA1BEST" and call_on(s, 1) == "JA1A25",
                       "left edit mode")
        t.keys("Up")
        t.wait_for(lambda s: cursor(t) == (7, 22), "edit mode again")
        for _ in range(4):
            t.keys("Up")
        t.wait_for(lambda s: cursor(t) == (7, 18), "row 16")
        t.keys("b")
        s = t.wait_for(lambda s: "以下のＱＳＯのバンドを変更します" in s and "Band" in s, "band list")
        t.keys("Down", "Down", "Down", "Enter")
        s = t.wait_for(lambda s: text_at(row(s, 18), 24, 4) == "14  ", "band changed")
        for r in range(16, 21):
            assert text_at(row(s, r + 2), 24, 4) == "14  ", s
        assert text_at(row(s, 17), 24, 4) == "7   ", s
        for i in range(39, 44):
            want[i] = want[i][:2] + (3, 1)
        assert records(binf) == want
        assert os.path.exists(bak)
        # The DATA window: 39 contacts on 7, 5 on 14 with 4 multipliers.
        assert text_at(row(s, 8), 40, 4) == "  39", s
        assert text_at(row(s, 9), 40, 4) == "   5", s
        assert text_at(row(s, 9), 45, 4) == "   4", s

        # Ins: a new contact before the one on the cursor, on its band.
        t.keys("IC")
        t.wait_for(lambda s: call_on(s, 17) == want[39][0], "line opened")
        t.send_literal("JR1INS")
        t.keys("Space")
        t.send_literal("TK")
        t.keys("Enter")
        s = t.wait_for(lambda s: call_on(s, 16) == "JR1INS", "contact inserted")
        assert call_on(s, 17) == want[39][0], s
        want.insert(39, ("JR1INS", "TK", 3, 1))
        times["JR1INS"] = times[want[40][0]]  # the time of the contact it went before
        wait_records(binf, want, "the insert")
        t.wait_for(lambda s: cursor(t) == (7, 18), "back in the edit loop")

        t.keys("Escape")
        s = t.wait_for(lambda s: call_on(s, 20) == "JA1BEST" and call_on(s, 15) == "JR1INS",
                       "left edit mode")
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        assert exit_code(t) == 1
        with open(binf, "rb") as f:
            assert f.read() == expected_bytes(want, times)

        # The restart shows the changed contacts.
        t.run("%s edit" % os.path.abspath(bin_path("tavo")))
        t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        t.keys("x")
        s = t.wait_for(lambda s: "Multipliers 14MHz" in s and "August" not in s, "restart")
        assert call_on(s, 20) == "JA1BEST" and call_on(s, 16) == "JA1A40", s
        assert text_at(row(s, 22), 24, 4) == "14  ", s
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        assert exit_code(t) == 1


def test_band_change_keeps_a_dupe():
    with Tmux() as t:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        with open(os.path.join(work, "tavo.cfg"), "w") as f:
            f.write(CFG)
        binf = os.path.join(work, "edit.bin")
        with open(binf, "wb") as f:
            f.write(record("JA3DUP", "OS", 2, 2100, 1, 1))
            f.write(record("JA1AAA", "TK", 2, 2101, 1, 1))
            f.write(record("JA3DUP", "OS", 3, 2102, 1, 1))
        start(t, work)
        t.keys("Up")
        t.wait_for(lambda s: cursor(t) == (7, 22), "cursor on row 20")
        t.keys("Up", "Up")
        t.wait_for(lambda s: cursor(t) == (7, 20), "cursor on the first contact")
        t.keys("b")
        t.wait_for(lambda s: "以下のＱＳＯのバンドを変更します" in s and "Band" in s, "band list")
        t.keys("Down", "Down", "Down", "Enter")
        s = t.wait_for(lambda s: text_at(row(s, 20), 24, 4) == "14  ", "band changed")
        assert text_at(row(s, 22), 29, 3) == "0 D", s  # the later JA3DUP
        assert text_at(row(s, 20), 29, 3) == "1 *", s
        assert text_at(row(s, 12), 34, 26) == " Dupes         :         1", s
        assert text_at(row(s, 9), 40, 4) == "   2", s  # 14 MHz: two contacts count
        assert text_at(row(s, 9), 45, 4) == "   2", s
        assert [r[:3] for r in records(binf)] == [("JA3DUP", "OS", 3), ("JA1AAA", "TK", 3),
                                                  ("JA3DUP", "OS", 3)]
        with open(binf, "rb") as f:
            assert f.read()[2 * 32 + 27:2 * 32 + 29] == b"\0\0"  # no mark, no points
        t.keys("Escape")
        s = t.wait_for(lambda s: cursor(t)[1] == 23, "left edit mode")
        assert text_at(row(s, 22), 29, 3) == "0 D", s
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        assert exit_code(t) == 1
        assert len(records(binf)) == 3  # both contacts kept


if __name__ == "__main__":
    run_tests([("edit mode", test_edit_mode),
               ("a band change keeps a dupe", test_band_change_keeps_a_dupe)])
