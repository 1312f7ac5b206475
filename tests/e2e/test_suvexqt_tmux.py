"""suvexqt on a real terminal (tmux, 80 x 25): the banner drawn in colour on a
cleared screen, the prompts answered by typing, the overwrite question taken
as one key without Enter, and the terminal left in its normal mode whichever
way the program ends."""

import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, find_child, run_in_temp_dirs  # noqa: E402

BIN = os.path.abspath(os.environ.get("TAVO_BIN", "build"))
SUVEXQT = os.path.join(BIN, "suvexqt")

HEADER = b"mon day time  callsign      sent         rcvd      multi   MHz mode pts memo\r\n"
LOG = "Q 8 21 2105 Q1ABC 59 SY 3 1 7 1 1 1 0\nM 東京\n"
EXPECTED = HEADER + (
    "  8  21 2105 Q1ABC      599kn        599SY            SY    14  CW  1   東京\r\n"
).encode("cp932")


def make_log(d):
    subprocess.run([os.path.join(BIN, "tavo-mklog"), os.path.join(d, "CONTEST.BIN"),
                    os.path.join(d, "CONTEST.MEM")], input=LOG.encode(), check=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def start(t, d, args=""):
    t.start_shell()
    t.run("cd %s && clear" % d)
    t.wait_for(lambda s: s.strip() == "$", "cleared shell")
    t.run("%s %s; echo EXIT=$?" % (SUVEXQT, args))


def terminal_is_normal(t):
    """stty after the program: canonical input, echo and signals on."""
    t.run("stty -a | tr ' ;' '\\n\\n' | grep -E -x -- '-?(icanon|echo|isig)' | tr '\\n' ' '"
          "; echo STTY")
    s = t.wait_for(lambda s: re.search(r"(\S+ ){3}STTY", s), "stty output")
    flags = re.findall(r"(-?icanon|-?echo|-?isig)", s.split("STTY")[-2].split("\n")[-1])
    assert sorted(flags) == ["echo", "icanon", "isig"], flags


def test_typed_answers_and_one_key_overwrite(d):
    make_log(d)
    with open(os.path.join(d, "contest.txt"), "wb") as f:
        f.write(b"old\r\n")
    with Tmux() as t:
        start(t, d)
        t.wait_for(lambda s: "拡張子は必要ありません。" in s, "log-name prompt")
        lines = t.screen()
        # The screen was cleared: the banner stands at the top.
        assert lines[0] == "=" * 50, lines[:3]
        assert lines[1] == "SUVEXQT.EXE  for Tavo  ver MWT 4.0 and later", lines[1]
        assert lines[2] == "version 4.1v" and lines[3] == "=" * 50
        assert lines[4] == "" and lines[5] == ""
        assert lines[6] == "バイナリファイル（ログファイル）の名前を入力して下さい。"
        coloured = t.tmux("capture-pane", "-e", "-p", "-t", "t").split("\n")
        assert "\x1b[32m" + "=" * 50 in coloured[0], repr(coloured[0])
        assert "\x1b[93mfor Tavo" in coloured[1], repr(coloured[1])
        t.send_literal("CONTEST")
        t.keys("Enter")
        t.wait_for(lambda s: "KN 神奈川県" in s, "code prompt")
        t.send_literal("kn")
        t.keys("Enter")
        t.wait_for(lambda s: "Hit Y or y to continue" in s, "overwrite question")
        assert "CONTEST.TXT が存在します。上書きしてよろしいですか？ Hit Y or y to continue" \
            in t.screen_text()
        t.keys("y")  # one key, no Enter
        s = t.wait_for(lambda s: "EXIT=0" in s, "exit code 0")
        assert "creating ... CONTEST.TXT" in s and "completed  :-)" in s, s
        assert read(os.path.join(d, "contest.txt")) == EXPECTED
        assert not os.path.exists(os.path.join(d, "CONTEST.TXT"))
        terminal_is_normal(t)


def test_declined_overwrite_and_ctrl_c_restore_the_terminal(d):
    make_log(d)
    with open(os.path.join(d, "CONTEST.TXT"), "wb") as f:
        f.write(b"old\r\n")
    for key in ("n", "C-c"):
        with Tmux() as t:
            start(t, d, "CONTEST")
            t.wait_for(lambda s: "KN 神奈川県" in s, "code prompt")
            t.send_literal("KN")
            t.keys("Enter")
            t.wait_for(lambda s: "Hit Y or y to continue" in s, "overwrite question")
            t.keys(key)
            t.wait_for(lambda s: "EXIT=1" in s, "exit code 1 after %s" % key)
            assert read(os.path.join(d, "CONTEST.TXT")) == b"old\r\n"
            terminal_is_normal(t)


def test_signal_at_a_prompt_ends_with_the_terminal_restored(d):
    with Tmux() as t:
        start(t, d)
        t.wait_for(lambda s: "拡張子は必要ありません。" in s, "log-name prompt")
        pid = find_child(t.pane_pid(), "suvexqt")
        assert pid, "suvexqt not found"
        os.kill(pid, signal.SIGTERM)
        t.wait_for(lambda s: "EXIT=143" in s, "exit on SIGTERM")
        terminal_is_normal(t)


TESTS = [
    test_typed_answers_and_one_key_overwrite,
    test_declined_overwrite_and_ctrl_c_restore_the_terminal,
    test_signal_at_a_prompt_ends_with_the_terminal_restored,
]

if __name__ == "__main__":
    run_in_temp_dirs(TESTS, "suvexqt_tmux")
