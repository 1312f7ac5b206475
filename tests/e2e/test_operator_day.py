"""An operator's day in a real terminal (tmux, 80 x 25, TERM=xterm-256color):
contacts typed in J mode with a CQ flag and a memo, tavo killed with
SIGKILL the moment the last contact shows, the restart that continues the
log, the exit, and suvexqt on the log: every contact typed and logged is in
the file and in the submitted text, memo and CQ mark included."""

import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, find_child, run_tests, text_at  # noqa: E402
from test_tavo import CFG, exit_code, records, row  # noqa: E402


def start(t, work, args):
    t.run("cd %s && unset BAK && %s %s" % (work, os.path.abspath(bin_path("tavo")), args))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
    t.keys("x")
    t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "contest screen")


def logged(t, line_re, what):
    return t.wait_for(lambda s: re.match(line_re, text_at(row(s, 22), 2, 30)), what)


def test_a_day_killed_restarted_and_converted():
    with Tmux(env={"TERM": "xterm-256color"}) as t:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        with open(os.path.join(work, "tavo.cfg"), "w") as f:
            f.write(CFG)
        t.start_shell()
        start(t, work, "day -J")
        assert row(t.screen_text(), 1).startswith("J"), "J mode not shown"

        # J mode puts the J in front; 7K1XYZ keeps its own first character.
        t.send_literal("H1ABC")
        t.keys("Space")
        t.send_literal("TK")
        t.keys("Enter")
        logged(t, r"\d{4} JH1ABC    599TK  7    1 \*", "JH1ABC")
        # CQ on, a memo for the contact on the entry line, then CQ off.
        t.keys("q")
        t.wait_for(lambda s: text_at(row(s, 1), 11, 2) == "CQ", "CQ shown")
        t.send_literal("7K1XYZ")
        t.keys("M-n")
        t.wait_for(lambda s: "Memo" in s, "memo window")
        t.send_literal("weak sig")
        t.keys("Enter")
        t.wait_for(lambda s: "Memo" not in s, "memo window closed")
        t.keys("Space")
        t.send_literal("AC")
        t.keys("Enter")
        logged(t, r"\d{4} 7K1XYZ    599AC  7    1 \*", "7K1XYZ")
        t.keys("q", "C-j")
        t.wait_for(lambda s: row(s, 1)[:12].strip() == "", "CQ and J off")
        t.send_literal("W1AW")
        t.keys("Space")
        t.send_literal("NA")
        t.keys("Enter")
        logged(t, r"\d{4} W1AW      599NA  7    5 \*", "W1AW")
        # Shown is written: killed now, the file holds all three.
        os.kill(find_child(t.pane_pid(), "tavo"), signal.SIGKILL)
        data, rs = records(os.path.join(work, "day.bin"))
        assert len(data) == 96, len(data)
        assert [(r[0], r[2], r[6], r[7], r[8], r[9]) for r in rs] == [
            ("JH1ABC    ", "TK       ", 1, 1, 0, 0),
            ("7K1XYZ    ", "AC       ", 1, 1, 1, 1),
            ("W1AW      ", "NA       ", 1, 5, 0, 0),
        ], rs
        with open(os.path.join(work, "day.mem"), "rb") as f:
            mem = f.read()
        assert len(mem) == 256 and mem[:9] == b"\x08weak sig", mem[:16]

        # The shell takes a line again whatever mode the kill left.
        t.run("stty sane; tput rmcup; clear")
        t.wait_for(lambda s: s.strip() == "$", "a clear shell")
        start(t, work, "day")
        s = t.wait_for(lambda s: "W1AW" in row(s, 22), "the log shown again")
        assert re.match(r"\d{4} JH1ABC    599TK  7    1 \*", text_at(row(s, 20), 2, 30)), s
        assert text_at(row(s, 15), 51, 9) == "       21", s  # (1 + 1 + 5) x 3
        t.send_literal("JA3AAA")
        t.keys("Space")
        t.send_literal("OS")
        t.keys("Enter")
        logged(t, r"\d{4} JA3AAA    599OS  7    1 \*", "JA3AAA after the restart")
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        assert exit_code(t)[0] == 1
        data, rs = records(os.path.join(work, "day.bin"))
        assert [r[0].strip() for r in rs] == ["JH1ABC", "7K1XYZ", "W1AW", "JA3AAA"], rs
        with open(os.path.join(work, "day.bak"), "rb") as f:
            assert f.read() == data

        t.run("%s day" % os.path.abspath(bin_path("suvexqt")))
        t.wait_for(lambda s: "都府県支庁略号" in s, "sent-code prompt")
        t.send_literal("tk")
        t.keys("Enter")
        t.wait_for(lambda s: "completed  :-)" in s, "conversion done")
        with open(os.path.join(work, "day.TXT"), "rb") as f:
            txt = f.read().split(b"\r\n")
        times = ["%3d%4d %04d" % (r[10], r[11], r[12]) for r in rs]
        assert txt[1:] == [
            ("%s JH1ABC     599tk        599TK            TK     7  CW  1  " % times[0]).encode(),
            ("%s 7K1XYZ     599tk        599AC            AC     7  CW  1   #CQ weak sig"
             % times[1]).encode(),
            ("%s W1AW       599tk        599NA            NA     7  CW  5  " % times[2]).encode(),
            ("%s JA3AAA     599tk        599OS            OS     7  CW  1  " % times[3]).encode(),
            b"",
        ], txt


if __name__ == "__main__":
    run_tests([("a day killed, restarted and converted", test_a_day_killed_restarted_and_converted)])
