"""A log file changed under tavo by another program, in a real terminal
(tmux, 80 x 25): another program renames a file of its own over the log,
then an edit in edit mode is refused and told (the other file kept), and
the exit, which cannot put the edit in the log without replacing the
other program's contacts, writes tavo's own log beside it under a new
name, tells that name and ends. Both files hold what their program wrote;
a restart on the new name shows the edit."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, cursor, exit_code, run_tests, text_at  # noqa: E402

CFG = """MYCALL JA1ZZZ
PROV TK
POWER --
"""

FMT = "<BBh10sB9sBBBBBHB"


def record(call, rcvd, band, time):
    return struct.pack(FMT, 8, 20, time, call.ljust(10).encode(), 59, rcvd.ljust(9).encode(),
                       band, 1, 7, 1, 1, 0, 0)


def calls(path):
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % 32 == 0, len(data)
    return [struct.unpack(FMT, data[i:i + 32])[3].decode().rstrip()
            for i in range(0, len(data), 32)]


def row(screen, n):
    return screen.split("\n")[n - 1]


def start(t, work, name):
    t.run("cd %s && unset BAK && %s %s" % (work, os.path.abspath(bin_path("tavo")), name))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
    t.keys("x")
    return t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "contest screen")


def test_exit_over_a_replaced_log():
    with Tmux() as t:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        with open(os.path.join(work, "tavo.cfg"), "w") as f:
            f.write(CFG)
        binf = os.path.join(work, "field.bin")
        with open(binf, "wb") as f:
            f.write(record("JA1AAA", "TK", 2, 2100))
            f.write(record("JA1BUST", "OS", 2, 2101))
        t.start_shell()
        start(t, work, "field")

        # Another program puts a log of its own in place.
        theirs = record("JA9OTH", "TY", 3, 2200) * 3
        with open(os.path.join(work, "other.tmp"), "wb") as f:
            f.write(theirs)
        os.rename(os.path.join(work, "other.tmp"), binf)

        # The busted call corrected in edit mode: refused, the file kept.
        t.keys("Up")
        t.wait_for(lambda s: cursor(t) == (7, 22), "cursor on the last contact")
        t.keys("Enter")
        t.keys("C-w")
        t.send_literal("JA1BEST")
        t.keys("Enter")
        s = t.wait_for(lambda s: "ログが他のプログラムに変更されています" in s, "changed-under notice")
        assert "ファイルはそのまま残します" in s, s
        t.keys("Enter")
        t.wait_for(lambda s: "他のプログラム" not in s and cursor(t) == (7, 22),
                   "back in the edit loop")
        t.keys("Escape")
        t.wait_for(lambda s: cursor(t)[1] == 23, "left edit mode")
        with open(binf, "rb") as f:
            assert f.read() == theirs

        # The exit: the other file kept, the own log beside it, its name told.
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        t.wait_for(lambda s: "ログが他のプログラムに変更されています" in s, "changed-under notice")
        t.keys("Enter")
        s = t.wait_for(lambda s: "自分の交信は次のファイルに書きました" in s, "own log's name")
        assert "field-1.bin" in s, s
        t.keys("Enter")
        assert exit_code(t) == 1
        with open(binf, "rb") as f:
            assert f.read() == theirs
        assert calls(os.path.join(work, "field-1.bin")) == ["JA1AAA", "JA1BEST"]
        names = sorted(os.listdir(work))
        assert names == ["field-1.bin", "field-1.mem", "field.bin", "field.mem", "tavo.cfg"], names

        # The operator goes on with the new name: the edit is there.
        t.run("clear")
        s = start(t, work, "field-1")
        assert text_at(row(s, 22), 7, 10).rstrip() == "JA1BEST", s
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        assert exit_code(t) == 1
        with open(binf, "rb") as f:
            assert f.read() == theirs


if __name__ == "__main__":
    run_tests([("an exit over a replaced log", test_exit_over_a_replaced_log)])
