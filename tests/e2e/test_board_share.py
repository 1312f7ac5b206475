"""tavo-board on the station's shared stream: a real nats-server with
JetStream on a loopback port, two real tavo positions in tmux, the board
reading the stream as a read-only position and headless Chromium on its
page. The page shows each position and the station's figures, the same as
the positions' DATA windows, as contacts are logged at both and deleted in
edit mode at one; without a server the board says so in one line."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import test_board as tb  # noqa: E402
from sharelib import Position, Server, free_port, records, wait_until  # noqa: E402
from tmuxlib import bin_path, run_tests  # noqa: E402


def test_page_of_two_positions():
    root = tempfile.mkdtemp(prefix="tavo-board-share-")
    srv = Server(root).start()
    ps = [Position(root, name, srv.url()) for name in ("RUN1", "RUN2")]
    board = None
    try:
        for p in ps:
            p.start()
        run1, run2 = ps
        board = tb.Board(None, root, extra=["--share", srv.url(), "--share-name", "TEST2027"])
        with tb.Browser() as browser:
            browser.open(board.url())
            run1.contact("JH1XYZ", "TK")
            run2.contact("JA2AAA", "AC")
            # A memo travels in the position's events and shows as text.
            tb.log_contact(run1.t, "W1AW", "NA", memo="QSY 14.025/1 >b>")
            f = browser.wait("return f.contacts === 3 && f.positions.length === 2",
                             "three contacts of two positions")
            for p in ps:
                p.t.wait_for(lambda s: tb.data_window(s)["qsos"] == 3, "%s's DATA window" % p.station)
                tb.page_equals_screen(p.t, browser, "station figures at %s" % p.station)
            names = {q["name"]: q["count"] for q in f["positions"]}
            assert names == {"RUN1": "2 QSOs", "RUN2": "1 QSOs"}, f
            assert {r["call"]: r["position"] for r in f["recent"]} == {
                "JH1XYZ": "RUN1", "JA2AAA": "RUN2", "W1AW": "RUN1"}, f
            memos = {r["call"]: (r["memo"], r["elements"]) for r in f["recent"]}
            assert memos["W1AW"][0] == "QSY 14.025/1 >b>" and memos["JH1XYZ"][0] == "", f
            assert memos["W1AW"][1] == memos["JH1XYZ"][1], f
            assert f["score"] == 21, f

            # Edit mode at RUN2: its contact deleted reaches the page.
            t = run2.t
            t.keys("Up")
            t.wait_for(lambda s: tb.cursor_row(t) == 22, "edit mode")
            t.keys("DC")
            t.wait_for(lambda s: "Hit ESC to cancel" in s, "delete question")
            t.keys("y")
            f = browser.wait("return f.contacts === 2", "the delete on the page")
            run1.t.wait_for(lambda s: tb.data_window(s)["qsos"] == 2, "RUN1's DATA window")
            assert [q["count"] for q in f["positions"] if q["name"] == "RUN2"] == ["0 QSOs"], f
            # RUN2's only contact gone, edit mode ends by itself: an Esc now
            # would open the Main menu.
            t.wait_for(lambda s: tb.cursor_row(t) == 23 and "Main" not in s,
                       "edit mode left with nothing to edit")
            tb.page_equals_screen(run1.t, browser, "after the delete")
            p = browser.ask(cmd="problems")
            assert p["problems"] == [] and p["dialogs"] == [], p
    finally:
        if board:
            board.stop()
        for p in ps:
            p.close()
        srv.kill()
        shutil.rmtree(root, ignore_errors=True)


BANDS = ["1.9", "3.5", "7", "14", "21", "28", "50", "144", "430", "1200", "2400", "5600"]
MODES = ["SSB", "CW", "FM", "AM"]


def band_mode(rec):
    return "%s MHz %s" % (BANDS[rec[24]], MODES[rec[25]])


def test_positions_present():
    """Three positions: each top row counts the positions present, the page
    shows them online with the band and mode a position is on now (also
    before it logs there); one killed shows offline and the others' count
    drops; one that exits is gone at once."""
    root = tempfile.mkdtemp(prefix="tavo-board-share-")
    srv = Server(root).start()
    ps = [Position(root, name, srv.url()) for name in ("RUN1", "RUN2", "MULT3")]
    board = None
    try:
        for p in ps:
            p.start()
        run1, run2, mult3 = ps
        for p in ps:
            wait_until(lambda p=p: "UP3p" in p.row(1), "three present at %s" % p.station)
        board = tb.Board(None, root, extra=["--share", srv.url(), "--share-name", "TEST2027"])
        with tb.Browser() as browser:
            browser.open(board.url())
            browser.wait("return f.positions.length === 3 && f.positions.every(p => p.online)",
                         "three positions online, none of them with a contact yet")
            run2.contact("JA2AAA", "AC")
            wait_until(lambda: len(records(run2.bin())) == 1, "RUN2's contact on disk")
            first = band_mode(records(run2.bin())[0])
            browser.wait("return f.positions.some(p => p.name === 'RUN2' && p.now === %r)" % first,
                         "RUN2 on %s" % first)
            # The next band: the page follows before anything is logged there.
            run2.t.keys("C-F2")
            f = browser.wait("return f.positions.some(p => p.name === 'RUN2' && p.now !== %r)"
                             % first, "RUN2 on another band")
            now = [q["now"] for q in f["positions"] if q["name"] == "RUN2"][0]
            run2.contact("JA2BBB", "AC")
            wait_until(lambda: len(records(run2.bin())) == 2, "RUN2's second contact on disk")
            assert band_mode(records(run2.bin())[1]) == now, (now, records(run2.bin())[1])

            mult3.kill()
            for p in (run1, run2):
                wait_until(lambda p=p: "UP2p" in p.row(1), "MULT3 gone at %s" % p.station,
                           timeout=25)
            f = browser.wait("return f.positions.some(p => p.name === 'MULT3' && p.offline) && "
                             "f.positions.filter(p => p.online).length === 2",
                             "MULT3 offline", timeout=25)
            assert [q["now"] for q in f["positions"] if q["name"] == "RUN2"] == [now], f
            # A position that exits says so: gone well before it would expire.
            run2.exit()
            wait_until(lambda: "UP1p" in run1.row(1), "RUN2 gone at RUN1", timeout=5)
            browser.wait("return f.positions.some(p => p.name === 'RUN2' && p.offline)",
                         "RUN2 offline", timeout=5)
            p = browser.ask(cmd="problems")
            assert p["problems"] == [] and p["dialogs"] == [], p
    finally:
        if board:
            board.stop()
        for p in ps:
            p.close()
        srv.kill()
        shutil.rmtree(root, ignore_errors=True)


def test_without_a_server():
    d = tempfile.mkdtemp(prefix="tavo-board-share-")
    try:
        r = subprocess.run([bin_path("tavo-board"), "--share", "nats://127.0.0.1:%d" % free_port(),
                            "--share-name", "TEST2027", "--web", tb.WEB], cwd=d,
                           capture_output=True, text=True, timeout=20)
        assert r.returncode == 7 and r.stderr.count("\n") == 1, r
        assert "no server" in r.stderr, r
        r = subprocess.run([bin_path("tavo-board"), "--stream", "--web", tb.WEB], cwd=d,
                           capture_output=True, text=True, timeout=20)
        assert r.returncode == 2 and r.stderr.count("\n") == 1 and "SHARE" in r.stderr, r
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    run_tests([("page of two positions", test_page_of_two_positions),
               ("positions present", test_positions_present),
               ("without a server", test_without_a_server)])
