"""The operator tools in a real terminal (tmux, 80 x 25) with the real tavo:
the SuperCheck2 box following the call field key by key, Super Check Partial
paging over a list of 40,000 calls, the QSO graph of the log's hours, the
scratch sheet noting a station and copying it into the entry line, memory
left, and the sub screen coming and going with the screen unchanged."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, run_tests, text_at  # noqa: E402
from test_tavo import CFG, exit_code, row  # noqa: E402


def start(t, calls=None, sub=None):
    """tavo on a new log in the test's directory, at the entry line."""
    work = os.path.join(t.dir, "work")
    os.mkdir(work)
    with open(os.path.join(work, "tavo.cfg"), "w") as f:
        f.write(CFG)
    if calls is not None:
        with open(os.path.join(work, "TAVO.SPC"), "w") as f:
            f.write(";check list\r\n" + "".join(c + "\r\n" for c in calls))
    if sub is not None:
        with open(os.path.join(work, "TAVO.SUB"), "w") as f:
            f.write(sub)
    t.start_shell()
    t.run("cd %s && unset BAK && %s contest" % (work, os.path.abspath(bin_path("tavo"))))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner", timeout=15)
    t.keys("x")
    t.wait_for(lambda s: "Multipliers 7MHz" in s and "August" not in s, "contest screen")
    return work


def leave(t):
    t.keys("M-x")
    t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
    t.keys("y")
    assert exit_code(t)[0] == 1


def box(s):
    """The SuperCheck2 list area: the entries shown, top to bottom."""
    return [text_at(row(s, y), 5, 20).rstrip() for y in range(4, 20)]


def listed(entries):
    return entries + [""] * (16 - len(entries))


def test_supercheck2_follows_the_call_field():
    calls = ["JA1ABC", "JA1ABD", "JH1XYZ", "XX1ABC", "XX2AXX", "YX1ABC", "AXX1B"]
    with Tmux() as t:
        start(t, calls)
        t.keys("M-e")
        s = t.wait_for(lambda s: "SuperCheck2" in row(s, 3), "the box")
        assert "Alt-E" in row(s, 20) and "close" in row(s, 20), s
        assert box(s) == listed([]), s
        assert t.fmt("#{cursor_flag}") == "1", "the cursor is shown on the entry line"
        steps = [("X", ["JH1XYZ", "XX1ABC", "XX2AXX", "YX1ABC", "AXX1B"]),
                 ("X", ["XX1ABC", "XX2AXX", "AXX1B"]),
                 ("?", ["XX1ABC", "XX2AXX"]),
                 ("A", ["XX1ABC", "XX2AXX"]),
                 ("X", ["XX2AXX"]),
                 ("BSpace", ["XX1ABC", "XX2AXX"]),
                 ("BSpace", ["XX1ABC", "XX2AXX"]),
                 ("BSpace", ["XX1ABC", "XX2AXX", "AXX1B"]),
                 ("1", ["XX1ABC", "AXX1B"]),
                 ("C-w", [])]
        for key, want in steps:
            if len(key) == 1:
                t.send_literal(key)
            else:
                t.keys(key)
            t.wait_for(lambda s: box(s) == listed(want), "the box after %s: %s" % (key, want))
        t.keys("M-e")
        s = t.wait_for(lambda s: "SuperCheck2" not in s, "the box closed")
        assert text_at(row(s, 2), 1, 31) == "┌time───call─────rcvd──MHz──pt─", s
        leave(t)


def test_super_check_partial_pages_over_40000_calls():
    calls = []
    for i in range(40000):
        calls.append("%s%d%s" % (["JA", "JH", "W", "K", "DL", "G"][i % 6], i % 10,
                                 "".join(chr(65 + (i // 26 ** k) % 26) for k in range(3))))
    # 40 calls containing "/Q" (which no other call does), spread over the list.
    for k in range(40):
        calls[500 + k * 997] = "K%dZZ/Q%02d" % (k % 10, k + 1)
    with Tmux() as t:
        start(t, calls)
        t.send_literal("/Q")
        t.keys("NPage")
        s = t.wait_for(lambda s: "Hit any key, ESC to quit" in s, "the first page")
        assert "Super Check Partial" in row(s, 3), s
        page = [text_at(row(s, 4 + r), 14 + c, 20).strip() for c in (1, 22, 43) for r in range(12)]
        assert page == ["K%dZZ/Q%02d" % (k % 10, k + 1) for k in range(36)], page
        t.keys("x")
        s = t.wait_for(lambda s: "Hit any key" in s and "ESC to quit" not in s, "the second page")
        page = [text_at(row(s, 4 + r), 15, 20).strip() for r in range(5)]
        assert page == ["K6ZZ/Q37", "K7ZZ/Q38", "K8ZZ/Q39", "K9ZZ/Q40", ""], page
        t.keys("x")
        t.wait_for(lambda s: "Super Check Partial" not in s, "the pop-up closed")
        # Esc on the first page closes at once.
        t.keys("NPage")
        t.wait_for(lambda s: "Hit any key, ESC to quit" in s, "the first page again")
        t.keys("Escape")
        s = t.wait_for(lambda s: "Super Check Partial" not in s, "closed by Esc")
        assert text_at(row(s, 23), 7, 10) == "/Q        ", s
        assert t.fmt("#{cursor_flag}") == "1", "the cursor is shown on the entry line"
        leave(t)


def test_graph_shows_the_hours_of_the_log():
    with Tmux() as t:
        start(t)
        hours = []
        for call in ("JA1AAA", "JA1BBB", "JA1CCC"):
            t.send_literal(call)
            t.keys("Space")
            t.send_literal("TK")
            t.keys("Enter")
            s = t.wait_for(lambda s: call in row(s, 22), "%s logged" % call)
            # The hour the contact was logged at, as the log window shows it.
            hours.append(int(text_at(row(s, 22), 2, 2)))
        cols = sorted({16 + 2 * ((h - 21) % 24 + 1) for h in hours})
        t.keys("M-g")

        def bars(s):
            return [c for c in range(18, 65, 2)
                    if len(text_at(row(s, 21), c, 1)) == 1 and text_at(row(s, 21), c, 1) in "▁▂▃▄▅▆▇█"]

        # The whole graph drawn: the hour labels of the bottom rows and the bars.
        s = t.wait_for(lambda s: "QSO Graph" in s and text_at(row(s, 23), 18, 6) == "1 2 3 "
                       and bars(s) == cols, "the graph with bars at %s" % cols)
        for y, label in ((4, "70"), (9, "50"), (14, "30"), (19, "10")):
            assert text_at(row(s, y), 14, 3) == label + "├", row(s, y)
        # Hours 21 .. 20 along the bottom.
        assert text_at(row(s, 22), 18, 6) == "2 2 2 ", row(s, 22)
        if len(cols) == 1:
            # Three contacts at scale 2: six eighths in the row above the base.
            assert text_at(row(s, 21), cols[0], 1) == "▆", (cols, s)
        t.keys("x")
        t.wait_for(lambda s: "QSO Graph" not in s, "the graph closed")
        leave(t)


def test_scratch_sheet_notes_and_copies_a_station():
    with Tmux() as t:
        start(t)
        t.keys("M-s")
        s = t.wait_for(lambda s: "Scratch Sheet" in s, "the sheet")
        assert text_at(row(s, 4), 43, 29) == "          New  data          ", s
        t.keys("Enter")
        s = t.wait_for(lambda s: "exchange" in row(s, 18), "the note entry")
        assert text_at(row(s, 18), 48, 4) == "freq" and text_at(row(s, 18), 56, 4) == "call", s
        t.send_literal("21.25 XX1ABC 12")
        t.keys("Enter")
        t.wait_for(lambda s: "Scratch Sheet" not in s, "the sheet closed")
        t.keys("M-s")
        s = t.wait_for(lambda s: "Scratch Sheet" in s, "the sheet again")
        assert text_at(row(s, 5), 43, 29) == " 21.25  XX1ABC      12       ", s
        t.keys("Down", "Enter")
        s = t.wait_for(lambda s: "Scratch Sheet" not in s, "the sheet closed")
        assert text_at(row(s, 23), 7, 16) == "XX1ABC    59912 ", s
        leave(t)


def test_memory_left_and_the_sub_screen():
    sub = "".join("note line %d\n" % i for i in range(1, 31)) + "L" * 120 + "\n"
    with Tmux() as t:
        start(t, sub=sub)
        t.keys("M-l")
        s = t.wait_for(lambda s: "Memory Left" in s, "memory left")
        assert "bytes available for" in row(s, 7), s
        t.keys("x")
        before = t.wait_for(lambda s: "Memory Left" not in s, "memory left closed")
        t.send_literal("_")
        s = t.wait_for(lambda s: "note line 1" in s, "the sub screen")
        lines = s.split("\n")
        assert [l.rstrip() for l in lines[:25]] == ["note line %d" % i for i in range(1, 26)], s
        t.keys("x")
        after = t.wait_for(lambda s: "note line" not in s, "the sub screen gone")
        assert after == before, (before, after)
        leave(t)


if __name__ == "__main__":
    tests = [("SuperCheck2", test_supercheck2_follows_the_call_field),
             ("Super Check Partial", test_super_check_partial_pages_over_40000_calls),
             ("QSO graph", test_graph_shows_the_hours_of_the_log),
             ("scratch sheet", test_scratch_sheet_notes_and_copies_a_station),
             ("memory left and sub screen", test_memory_left_and_the_sub_screen)]
    run_tests(tests)
