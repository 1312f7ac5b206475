"""tavo in a real terminal (tmux, 80 x 25): a new log with three contacts,
the windows and their figures, the exact bytes of the log file, the exit
with its .bak and exit code, the restart; the duplicate and the invalid
exchange; Esc at the log-name prompt; a missing tavo.cfg; a second tavo on
an open log."""

import os
import re
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, run_tests, text_at  # noqa: E402

SRC = os.environ.get("TAVO_SRC", os.path.join(os.path.dirname(__file__), "..", ".."))


def exit_code(t):
    """Waits for the shell prompt after the program ended; its exit status."""
    t.wait_for(lambda s: [l for l in s.split("\n") if l.strip()][-1].startswith("$"),
               "shell prompt")
    t.run("echo EXIT=$?")
    s = t.wait_for(lambda s: re.search(r"EXIT=\d+", s), "exit status")
    return int(re.search(r"EXIT=(\d+)", s).group(1)), s


# The settings the tests count on: own call and area, the first messages of
# set A, bands from 7 MHz up, no backup directory.
CFG = """MYCALL JA1ZZZ
PROV TK
WPM 30
F1_A CQ TEST DE $M $M TEST
F2_A 5NN $Q
F3_A TU
F4_A NR?
POWER --
"""


def start(t, args, cfg=True):
    """A shell in the test's directory with a tavo.cfg; runs tavo."""
    work = os.path.join(t.dir, "work")
    if not os.path.isdir(work):
        os.mkdir(work)
        if cfg:
            with open(os.path.join(work, "tavo.cfg"), "w") as f:
                f.write(CFG)
    t.start_shell()
    t.run("cd %s && unset BAK && %s %s" % (work, os.path.abspath(bin_path("tavo")), args))
    return work


def contact(t, call, exchange):
    t.send_literal(call)
    t.keys("Space")
    t.send_literal(exchange)
    t.keys("Enter")


def records(path):
    """The records of a log file as tuples of their fields."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    for i in range(0, len(data) - len(data) % 32, 32):
        (month, day, time, call, rst, rcvd, band, mode, power, new, points, memo,
         cq) = struct.unpack("<BBh10sB9sBBBBBHB", data[i:i + 32])
        out.append((call.decode(), rst, rcvd.decode(), band, mode, power, new, points, memo,
                    cq, month, day, time))
    return data, out


def row(screen, n):
    return screen.split("\n")[n - 1]


def test_a_new_log():
    with Tmux() as t:
        work = start(t, "contest")
        # Shown for the 800 ms after the log is opened.
        t.wait_for(lambda s: "新しくファイルをオープンします" in s, "the new-file message")
        s = t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        assert "Tavo" in s and "Version  MWT 4.1v" in s, s
        t.keys("x")
        s = t.wait_for(lambda s: "August" not in s and "Multipliers 7MHz" in s, "contest screen")
        assert text_at(row(s, 1), 25, 21) == "Tavo Version MWT 4.1v", s
        assert text_at(row(s, 2), 1, 31) == "┌time───call─────rcvd──MHz──pt─", s
        assert "DATA Window" in row(s, 2) and "Rates" in row(s, 2), s
        assert "CW" in row(s, 8) and "Speed" in row(s, 9), s
        assert text_at(row(s, 10), 72, 6) == "30 WPM", s
        assert "71 multipliers left" in row(s, 23), s
        assert text_at(row(s, 25), 1, 15) == "CQ TEST 5NN $Q ", s
        assert text_at(row(s, 25), 65, 15) == " Multi  Partial", s

        contact(t, "JH1XYZ", "TK")
        t.keys("b")
        t.wait_for(lambda s: "Multipliers 14MHz" in s, "band 14")
        t.send_literal("JH1XYZ")
        t.keys("Space")
        s = t.wait_for(lambda s: text_at(row(s, 23), 7, 16) == "JH1XYZ    599TK ",
                       "exchange copied from 7 MHz")
        t.keys("Enter")
        contact(t, "W1AW", "NA")
        s = t.wait_for(lambda s: "       21" in row(s, 15), "score 21")
        assert text_at(row(s, 13), 51, 9) == "        3", s
        assert text_at(row(s, 14), 51, 9) == "        3", s
        assert re.match(r"\d{4} JH1XYZ    599TK  7    1 \*", text_at(row(s, 20), 2, 30)), s
        assert re.match(r"\d{4} JH1XYZ    599TK  14   1 \*", text_at(row(s, 21), 2, 30)), s
        assert re.match(r"\d{4} W1AW      599NA  14   5 \*", text_at(row(s, 22), 2, 30)), s
        assert "69 multipliers left" in row(s, 23), s

        data, rs = records(os.path.join(work, "contest.bin"))
        assert len(data) == 96, len(data)
        assert [r[:10] for r in rs] == [
            ("JH1XYZ    ", 59, "TK       ", 2, 1, 7, 1, 1, 0, 0),
            ("JH1XYZ    ", 59, "TK       ", 3, 1, 7, 1, 1, 0, 0),
            ("W1AW      ", 59, "NA       ", 3, 1, 7, 1, 5, 0, 0),
        ], rs
        for r in rs:
            assert 1 <= r[10] <= 12 and 1 <= r[11] <= 31 and 0 <= r[12] <= 2359, r

        t.keys("M-x")
        s = t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        assert "Tavo を終了します。よろしいですか？" in s, s
        t.keys("y")
        code, s = exit_code(t)
        assert code == 1, s
        assert t.fmt("#{alternate_on}") == "0", "still on the alternate screen"
        with open(os.path.join(work, "contest.bak"), "rb") as f:
            assert f.read() == data
        with open(os.path.join(work, "contest.bin"), "rb") as f:
            assert f.read() == data

        # The restart: the data is added to, the last contacts are shown and
        # the entry continues on 14 MHz.
        t.run("%s contest" % os.path.abspath(bin_path("tavo")))
        t.wait_for(lambda s: "データを追加します" in s, "the existing-file message")
        t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        t.keys("x")
        s = t.wait_for(lambda s: "Multipliers 14MHz" in s and "August" not in s, "restart")
        assert re.match(r"\d{4} W1AW      599NA  14   5 \*", text_at(row(s, 22), 2, 30)), s
        assert text_at(row(s, 15), 51, 9) == "       21", s
        assert text_at(row(s, 23), 24, 4) == "14  ", s
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        assert exit_code(t)[0] == 1


def test_dupe_and_invalid_number():
    with Tmux() as t:
        start(t, "dupes")
        t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        t.keys("x")
        t.wait_for(lambda s: "Multipliers 7MHz" in s and "August" not in s, "contest screen")
        contact(t, "JH1XYZ", "TK")
        t.send_literal("JH1XYZ/1")
        t.keys("Space")
        s = t.wait_for(lambda s: re.search(r"\d{4}─JH1XYZ────599TK──7", row(s, 24)),
                       "the earlier contact on the bottom line")
        # The notice reached the terminal before its tone, although the call
        # is written over it once the tone has ended.
        assert "DUPE!!!!" in t.written().decode("utf-8", "replace"), t.written()[-2000:]
        t.keys("x")
        s = t.wait_for(lambda s: text_at(row(s, 23), 7, 10) == " " * 10, "entry cleared")
        t.send_literal("KH6/JH1XYZ")
        t.keys("Space")
        t.send_literal("TKA")
        t.keys("Enter")
        s = t.wait_for(lambda s: "Invalid number" in row(s, 24), "Invalid number")
        t.keys("x")
        t.wait_for(lambda s: "Invalid number" not in s, "notice gone")
        t.keys("Space", "C-w")
        t.send_literal("AS")
        t.keys("Enter")
        s = t.wait_for(lambda s: re.match(r"\d{4} KH6/JH1XYZ599AS  7    5 \*",
                                          text_at(row(s, 22), 2, 30)), "KH6/JH1XYZ logged")
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("Escape")
        t.wait_for(lambda s: "Hit ESC to cancel" not in s, "back to the entry line")
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        assert exit_code(t)[0] == 1


def banner_to_exit(t):
    """From the start banner to the contest screen, then the exit command."""
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner", timeout=15)
    t.keys("x")
    t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "contest screen")
    t.keys("M-x")
    t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
    t.keys("y")
    assert exit_code(t)[0] == 1


def test_the_sample_settings_start():
    """make run starts tavo in demo/ with examples/tavo.cfg."""
    with Tmux() as t:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        shutil.copy(os.path.join(SRC, "examples", "tavo.cfg"), work)
        start(t, "demo")
        banner_to_exit(t)


def test_esc_at_the_log_name_prompt():
    with Tmux() as t:
        work = start(t, "")
        s = t.wait_for(lambda s: "File name" in s, "log-name prompt")
        assert "ログファイルの名前を入力して下さい。拡張子は必要ありません。" in s, s
        assert "（ディフォルト log）" in s, s
        t.keys("Escape")
        code, s = exit_code(t)
        assert code == 0, s
        assert os.listdir(work) == ["tavo.cfg"], os.listdir(work)


def test_missing_settings_file():
    with Tmux() as t:
        start(t, "contest", cfg=False)
        code, s = exit_code(t)
        assert code == 1, s
        assert "tavo.cfg がみつかりません" in s, s
        assert t.fmt("#{alternate_on}") == "0", "still on the alternate screen"
        # The next line names the checkout's sample (tavo runs from its
        # build tree) and the command that copies it; that command makes
        # the first run work.
        sample = os.path.join(os.path.realpath(SRC), "examples", "tavo.cfg")
        flat = s.replace("\n", "")
        hint = "Copy the sample settings: cp %s tavo.cfg" % sample
        assert hint in flat, s
        lines = [l for l in s.split("\n") if l.strip()]
        at = [i for i, l in enumerate(lines) if "がみつかりません" in l][-1]
        assert lines[at + 1].startswith("Copy the sample settings"), s
        t.run("clear; cp %s tavo.cfg && %s contest" % (sample, os.path.abspath(bin_path("tavo"))))
        banner_to_exit(t)


def test_a_second_tavo_on_an_open_log():
    """A second tavo on the log of a running one (a forgotten tmux window)
    says so in one line and ends with 10, touching nothing; the first goes
    on logging, and suvexqt reads the locked log."""
    with Tmux() as t, Tmux() as t2:
        work = start(t, "shared")
        t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        t.keys("x")
        t.wait_for(lambda s: "Multipliers 7MHz" in s and "August" not in s, "contest screen")
        contact(t, "JH1XYZ", "TK")
        t.wait_for(lambda s: "JH1XYZ" in row(s, 22), "first contact logged")
        before = records(os.path.join(work, "shared.bin"))[0]

        t2.start_shell()
        t2.run("cd %s && %s shared" % (work, os.path.abspath(bin_path("tavo"))))
        t2.wait_for(lambda s: "is in use by another program" in s and
                    s.rstrip().split("\n")[-1].strip() == "$", "the in-use line and the prompt")
        code, s = exit_code(t2)
        assert code == 10, s
        lines = [l for l in s.split("\n") if "shared.bin" in l]
        assert len(lines) == 1 and "is in use by another program" in lines[0], s
        assert t2.fmt("#{alternate_on}") == "0", "still on the alternate screen"
        assert records(os.path.join(work, "shared.bin"))[0] == before

        contact(t, "W1AW", "NA")
        t.wait_for(lambda s: "W1AW" in row(s, 22), "second contact logged")
        assert len(records(os.path.join(work, "shared.bin"))[1]) == 2

        t2.run("%s shared" % os.path.abspath(bin_path("suvexqt")))
        t2.wait_for(lambda s: "都府県支庁略号" in s, "sent-code prompt")
        t2.send_literal("TK")
        t2.keys("Enter")
        t2.wait_for(lambda s: "completed" in s, "conversion done")
        with open(os.path.join(work, "shared.TXT"), "rb") as f:
            txt = f.read().split(b"\r\n")
        assert b"JH1XYZ" in txt[1] and b"W1AW" in txt[2], txt

        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        assert exit_code(t)[0] == 1


if __name__ == "__main__":
    tests = [("a new log", test_a_new_log), ("dupe and invalid number", test_dupe_and_invalid_number),
             ("the sample settings", test_the_sample_settings_start),
             ("Esc at the log-name prompt", test_esc_at_the_log_name_prompt),
             ("missing tavo.cfg", test_missing_settings_file),
             ("a second tavo on an open log", test_a_second_tavo_on_an_open_log)]
    run_tests(tests)
