"""tavo-keys in a real terminal (tmux, 80 x 25): frames and Japanese text in
the right cells, every key of the key tables decoded to its code, the
terminal restored on every way out, and the small-terminal request."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, find_child, run_tests, text_at  # noqa: E402

# tmux key name -> (expected code, Shift seen)
KEYS = [
    ("F1", "3B00", False), ("F10", "4400", False), ("S-F1", "5400", True),
    ("S-F10", "5D00", True), ("C-F1", "5E00", False), ("C-F2", "5F00", False),
    ("C-F10", "6700", False), ("M-c", "2E00", False), ("M-t", "1400", False),
    ("M-NPage", "A100", False), ("Escape", "011B", False), ("Enter", "1C0D", False),
    ("Tab", "0F09", False), ("Space", "3920", False), ("BSpace", "0E08", False),
    ("Up", "48E0", False), ("Down", "50E0", False), ("Left", "4BE0", False),
    ("Right", "4DE0", False), ("PPage", "49E0", False), ("NPage", "51E0", False),
    ("Home", "47E0", False), ("End", "4FE0", False), ("IC", "52E0", False),
    ("DC", "53E0", False),
    ("C-a", "1E01", False), ("C-b", "3002", False), ("C-c", "2E03", False),
    ("C-d", "2004", False), ("C-e", "1205", False), ("C-f", "2106", False),
    ("C-h", "2308", False), ("C-j", "240A", False), ("C-k", "250B", False),
    ("C-l", "260C", False), ("C-o", "180F", False), ("C-p", "1910", False),
    ("C-q", "1011", False), ("C-r", "1312", False), ("C-s", "1F13", False),
    ("C-t", "1414", False), ("C-u", "1615", False), ("C-v", "2F16", False),
    ("C-w", "1117", False), ("C-y", "1519", False), ("C-z", "2C1A", False),
    ("+", "272B", None), (";", "273B", False), ("@", "1A40", None),
    ("^", "0D5E", None), ("_", "735F", None), (",", "332C", False),
    (".", "342E", False), ("?", "353F", None), ("/", "352F", False),
    ("M-/", "3500", False), ("M-0", "0B00", False), ("\\", "7D5C", False),
    ("M-\\", "AB00", False), ("a", "1E61", False), ("Z", "2C5A", None),
    # The documented alternatives for keys a plain terminal cannot tell.
    ("M-Enter", "1C0D", True), ("M-C-l", "260C", True),
]


def exit_code(t):
    """Waits for the shell prompt after the program ended; its exit status."""
    t.wait_for(lambda s: [l for l in s.split("\n") if l.strip()][-1].startswith("$"),
               "shell prompt")
    t.run("echo EXIT=$?")
    s = t.wait_for(lambda s: re.search(r"EXIT=\d+", s), "exit status")
    return int(re.search(r"EXIT=(\d+)", s).group(1)), s


def keys_read(screen):
    m = re.search(r"Keys read  : (\d+)", screen)
    return int(m.group(1)) if m else -1


def check_key(t, key, code, shift, n):
    if key == ";":
        t.keys("\\;")  # a bare ';' separates tmux commands
    elif len(key) == 1:
        t.send_literal(key)
    else:
        t.keys(key)
    s = t.wait_for(lambda s: keys_read(s) >= n, "key %s" % key)
    lines = s.split("\n")
    got = text_at(lines[4], 16, 4)
    seen = text_at(lines[6], 16, 3).strip()
    assert keys_read(s) == n, "key %s gave more than one key:\n%s" % (key, s)
    assert got == code, "key %s: expected %s, got %s" % (key, code, got)
    if shift is not None:
        assert (seen == "yes") == shift, "key %s: shift %s expected %s" % (key, seen, shift)


def start_keys(t):
    t.start_shell()
    t.run(bin_path("tavo-keys"))
    return t.wait_for(lambda s: "Keys read" in s and "tavo-keys" in s, "tavo-keys screen")


def test_screen_layout():
    with Tmux() as t:
        s = start_keys(t).split("\n")
        assert len(s) >= 25
        # The outer frame with box characters in the corner cells.
        assert text_at(s[0], 1, 1) == "┌" and text_at(s[0], 80, 1) == "┐", s[0]
        assert text_at(s[24], 1, 1) == "└" and text_at(s[24], 80, 1) == "┘", s[24]
        assert text_at(s[10], 1, 1) == "│" and text_at(s[10], 80, 1) == "│"
        assert text_at(s[0], 2, 1) == "─"
        assert text_at(s[0], 36, 9) == "tavo-keys", s[0]
        # The Japanese pop-up: title centred over its top edge, text in its
        # columns, every double-byte character two cells wide.
        assert text_at(s[12], 44, 1) == "┌" and text_at(s[12], 79, 1) == "┐", s[12]
        assert text_at(s[12], 55, 14) == "キーコード表示", s[12]
        assert text_at(s[14], 46, 32) == "キーを押すとコードを表示します。", s[14]
        assert text_at(s[14], 45, 1) == " " and text_at(s[14], 79, 1) == "│", s[14]
        assert text_at(s[17], 44, 1) == "└" and text_at(s[17], 79, 1) == "┘", s[17]
        t.keys("M-x")
        assert exit_code(t)[0] == 0


def test_every_key_decodes(extended):
    with Tmux(extended_keys=extended) as t:
        start_keys(t)
        n = 0
        for key, code, shift in KEYS:
            n += 1
            check_key(t, key, code, shift, n)
        if extended:
            n += 1
            check_key(t, "S-Enter", "1C0D", True, n)
            n += 1
            check_key(t, "C-S-l", "260C", True, n)
        t.keys("M-x")
        assert exit_code(t)[0] == 0


def terminal_restored(t):
    assert t.fmt("#{alternate_on}") == "0", "still on the alternate screen"
    assert t.fmt("#{cursor_flag}") == "1", "cursor hidden"
    t.run("echo \"STTY:$(stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(icanon|echo|isig)$' | tr '\\n' ' ')\"")
    s = t.wait_for(lambda s: any(l.startswith("STTY:") for l in s.split("\n")), "stty output")
    line = [l for l in s.split("\n") if l.startswith("STTY:")][-1]
    flags = line[5:].split()
    for flag in ("icanon", "echo", "isig"):
        assert flag in flags, "%s off after exit: %s" % (flag, line)
    out = t.written()
    push = out.rfind(b"\x1b[>1u")
    pop = out.rfind(b"\x1b[<u")
    assert push >= 0 and pop > push, "kitty keyboard protocol left on"


def test_signals_restore_the_terminal():
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        with Tmux() as t:
            start_keys(t)
            pid = find_child(t.pane_pid(), "tavo-keys")
            assert pid, "tavo-keys process not found"
            os.kill(pid, sig)
            code, s = exit_code(t)
            assert code == 128 + sig, s
            assert "exit chain ran" in s, "the exit chain did not run:\n%s" % s
            terminal_restored(t)


def test_normal_exit_restores_the_terminal():
    with Tmux() as t:
        start_keys(t)
        t.keys("M-x")
        assert exit_code(t)[0] == 0
        terminal_restored(t)


def test_linux_console_gets_no_foreign_modes():
    # The Linux console is not asked for xterm's or kitty's key modes, so it
    # is not sent their restore either (an older console prints it).
    with Tmux(env={"TERM": "linux"}) as t:
        start_keys(t)
        t.keys("M-x")
        assert exit_code(t)[0] == 0
        out = t.written()
        for seq in (b"\x1b[?1036", b"\x1b[>1u", b"\x1b[<u", b"\x1b[>4"):
            assert seq not in out, "%r sent to the Linux console" % seq
        assert out.rfind(b"\x1b[?1049l") > out.rfind(b"\x1b[?1049h") >= 0, "alternate screen left on"
        assert t.fmt("#{alternate_on}") == "0" and t.fmt("#{cursor_flag}") == "1"


def test_small_terminal_asks_to_enlarge():
    with Tmux() as t:
        start_keys(t)
        t.tmux("resize-window", "-t", "t", "-x", "60", "-y", "20")
        t.wait_for(lambda s: "enlarge" in s, "enlarge request")
        t.tmux("resize-window", "-t", "t", "-x", "80", "-y", "25")
        s = t.wait_for(lambda s: "Keys read" in s, "screen drawn again").split("\n")
        assert text_at(s[0], 1, 1) == "┌" and text_at(s[24], 80, 1) == "┘"
        assert text_at(s[12], 55, 14) == "キーコード表示"
        t.keys("M-x")
        assert exit_code(t)[0] == 0


if __name__ == "__main__":
    tests = [test_screen_layout, lambda: test_every_key_decodes(False),
             lambda: test_every_key_decodes(True), test_signals_restore_the_terminal,
             test_normal_exit_restores_the_terminal, test_linux_console_gets_no_foreign_modes,
             test_small_terminal_asks_to_enlarge]
    names = ["screen layout", "keys (plain)", "keys (extended)", "signals", "normal exit",
             "Linux console", "small terminal"]
    run_tests(zip(names, tests))
