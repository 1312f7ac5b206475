"""tavo-board in a real browser (headless Chromium through puppeteer-core)
against a real tavo in tmux: the page's figures equal the DATA window as
contacts are logged, deleted and moved to another band in edit mode; a
contact shows within a second of reaching the log; the page comes back by
itself after tavo-board is restarted; a memo and calls that hold markup or
control bytes show as their characters; screenshots at a wall screen's and
a phone's width are kept in the build folder (board-artefacts/). Then the
board on a log file changed under it (appends, the exit rewrite, a log cut
short, damaged or removed), and the program's one-line failures."""

import json
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, run_tests, text_at  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ.get("TAVO_SRC", os.path.dirname(os.path.dirname(HERE)))
WEB = os.path.join(SRC, "web", "board")
ARTEFACTS = os.path.join(os.path.abspath(os.environ.get("TAVO_BIN", "build")), "board-artefacts")

CFG = """MYCALL JA1ZZZ
PROV TK
WPM 30
F2_A 5NN $Q
F3_A TU
POWER --
STATION RUN1
"""

FMT = "<BBh10sB9sBBBBBHB"


def record(call, rcvd, band=2, time_=2105, mode=1, memo=0, month=8, day=20):
    call = call if isinstance(call, bytes) else call.encode()
    rcvd = rcvd if isinstance(rcvd, bytes) else rcvd.encode()
    return struct.pack(FMT, month, day, time_, call.ljust(10)[:10], 59, rcvd.ljust(9)[:9], band,
                       mode, 7, 0, 1, memo, 0)


def memo_record(text):
    return bytes([len(text)]) + text + bytes(255 - len(text))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_until(pred, what, timeout=10.0):
    end = time.time() + timeout
    last = None
    while time.time() < end:
        last = pred()
        if last:
            return last
        time.sleep(0.01)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


class Board:
    """tavo-board on a log, on its own port."""

    def __init__(self, log, cwd, port=None, extra=()):
        self.port = port or free_port()
        self.log, self.cwd, self.extra = log, cwd, list(extra)
        self.proc = None
        self.start()

    def start(self):
        self.proc = subprocess.Popen(
            [bin_path("tavo-board")] + ([self.log] if self.log else []) +
            ["-l", "127.0.0.1:%d" % self.port, "--web", WEB] + self.extra, cwd=self.cwd,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_until(lambda: self.state() is not None or self.proc.poll() is not None,
                   "the board to answer")
        assert self.proc.poll() is None, self.proc.stderr.read()

    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def state(self):
        try:
            with urllib.request.urlopen(self.url() + "state", timeout=2) as r:
                return json.loads(r.read().decode())
        except OSError:
            return None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            assert self.proc.wait(5) == 0
        if self.proc:
            self.proc.stderr.close()
        self.proc = None


class Browser:
    """board_browser.js: one page of headless Chromium."""

    def __init__(self):
        self.proc = subprocess.Popen(["node", os.path.join(HERE, "board_browser.js")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     cwd=HERE)

    def ask(self, **msg):
        self.proc.stdin.write(json.dumps(msg) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the browser driver ended")
        answer = json.loads(line)
        if not answer.get("ok") and "error" in answer:
            raise AssertionError(answer["error"])
        return answer

    def open(self, url, width=1920):
        return self.ask(cmd="open", url=url, width=width)

    def figures(self):
        return self.ask(cmd="figures")

    def wait(self, body, what, timeout=10.0):
        a = self.ask(cmd="wait", body=body, timeout=int(timeout * 1000))
        if not a["ok"]:
            raise AssertionError("page never showed %s; it shows %s" %
                                 (what, json.dumps(a["figures"])[:3000]))
        return a["figures"]

    def close(self):
        try:
            self.ask(cmd="close")
        finally:
            self.proc.stdin.close()
            self.proc.wait(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---- the DATA window ---------------------------------------------------------

BANDS = ["1.9", "3.5", "7", "14", "21", "28", "50", "144", "430", "1200", "2400", "5600"]


def data_window(screen):
    """Contacts and multipliers per band and the three totals, as tavo shows
    them (the DATA window's cells)."""
    rows = screen.split("\n")
    bands = {}
    for i in range(6):
        r = rows[5 + i]
        bands[BANDS[i]] = (int(text_at(r, 40, 4)), int(text_at(r, 45, 4)))
        bands[BANDS[i + 6]] = (int(text_at(r, 58, 4)), int(text_at(r, 63, 4)))
    totals = [int(text_at(rows[12 + k], 51, 9)) for k in range(3)]
    return {"bands": bands, "qsos": totals[0], "mults": totals[1], "score": totals[2]}


def same_as_data_window(figures, data):
    page = {b: (v["qsos"], v["mults"]) for b, v in figures["bands"].items()}
    return (page == data["bands"] and figures["qsos"] == data["qsos"] and
            figures["mults"] == data["mults"] and figures["score"] == data["score"])


def shown_data_window(t):
    """The DATA window as the screen shows it now; None while a frame is only
    partly drawn (a cell that does not read as a number)."""
    try:
        return data_window(t.screen_text())
    except ValueError:
        return None


def page_equals_screen(t, browser, what):
    """Waits until the page shows the DATA window's figures."""
    end = time.time() + 10
    while True:
        data = shown_data_window(t)
        f = browser.figures()
        if data is not None and same_as_data_window(f, data):
            return f
        if time.time() > end:
            raise AssertionError("%s: page %s, DATA window %s" % (what, f, data))
        time.sleep(0.02)


def start_tavo(t, work, name):
    t.start_shell()
    t.run("cd %s && unset BAK && %s %s" % (work, os.path.abspath(bin_path("tavo")), name))
    t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
    t.keys("x")
    t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "contest screen")


def log_contact(t, call, exch, memo=None):
    t.send_literal(call)
    if memo is not None:
        t.keys("M-n")
        t.wait_for(lambda s: "Memo" in s, "memo window")
        t.send_literal(memo)
        t.keys("Enter")
        t.wait_for(lambda s: "Memo" not in s, "memo window closed")
    t.keys("Space")
    t.send_literal(exch)
    t.keys("Enter")


def cursor_row(t):
    return int(t.fmt("#{cursor_y}")) + 1


def calls_in(path):
    with open(path, "rb") as f:
        data = f.read()
    return [data[i + 4:i + 14].decode("latin-1").rstrip() for i in range(0, len(data) - 31, 32)]


def test_live_page_with_tavo():
    os.makedirs(ARTEFACTS, exist_ok=True)
    with Tmux() as t, Browser() as browser:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        with open(os.path.join(work, "tavo.cfg"), "w") as f:
            f.write(CFG)
        start_tavo(t, work, "live")
        binf = os.path.join(work, "live.bin")
        board = Board("live", work)
        try:
            browser.open(board.url())
            f = browser.wait("return f.link === 'live' && f.positions.length === 1 && "
                             "f.positions[0].online", "the position online")
            assert f["positions"][0]["name"] == "RUN1", f
            assert f["qsos"] == 0 and f["recent"] == [], f

            # Each contact on the page once it reaches the log (how soon is
            # measured by bench/board_e2e.py).
            contacts = [("JA1ABC", "TK"), ("JH1XYZ", "OS"), ("W1AW", "NA"), ("KH6/JA1ABC", "KN"),
                        ("JR1MEMO", "HS")]
            hostile = "<img src=x onerror=alert(1)> \"q\" 'a' &amp;"
            for n, (call, exch) in enumerate(contacts, 1):
                log_contact(t, call, exch, memo=hostile if call == "JR1MEMO" else None)
                wait_until(lambda: len(calls_in(binf)) == n, "%s in the log" % call)
                browser.wait("return f.contacts === %d && f.recent[0].call === %s" %
                             (n, json.dumps(call)), "%s on the page" % call)
            f = page_equals_screen(t, browser, "after five contacts")
            assert f["qsos"] == 5 and f["score"] == (1 + 1 + 5 + 1 + 1) * 5, f
            assert [r["call"] for r in f["recent"]] == [c for c, _ in reversed(contacts)], f
            # The memo as tavo stored it (its editor keeps only some symbols).
            with open(os.path.join(work, "live.mem"), "rb") as m:
                stored = m.read()[-256:]
            stored = stored[1:1 + stored[0]].decode("cp932")
            assert ">" in stored and f["recent"][0]["memo"] == stored, (stored, f)
            assert f["recent"][0]["elements"] == 9, f
            assert f["positions"][0]["now"] == "7 MHz CW", f
            assert f["positions"][0]["last"] == "JR1MEMO", f
            assert f["bars"] and sum(f["bars"].values()) == 5, f
            assert f["missing"]["7"]["left"] == 71 - f["bands"]["7"]["mults"], f
            assert f["scripts"] == 1 and f["foreign"] == 0, f
            for width in (1920, 390):
                a = browser.ask(cmd="screenshot", width=width,
                                path=os.path.join(ARTEFACTS, "board-%d.png" % width))
                assert a["overflow"] <= 0, "the page is wider than %d px" % width
            browser.ask(cmd="viewport", width=1920, height=1080)

            # Edit mode: the first contact deleted, then the last two moved to 14 MHz.
            for _ in range(5):
                t.keys("Up")
            t.wait_for(lambda s: text_at(s.split("\n")[cursor_row(t) - 1], 7, 10) == "JA1ABC    ",
                       "the first contact")
            t.keys("DC")
            t.wait_for(lambda s: "Hit ESC to cancel" in s, "delete question")
            t.keys("y")
            wait_until(lambda: calls_in(binf)[:1] == ["JH1XYZ"], "the delete in the log")
            t.wait_for(lambda s: data_window(s)["qsos"] == 4, "the DATA window after the delete")
            f = page_equals_screen(t, browser, "after the delete")
            assert f["contacts"] == 4 and "JA1ABC" not in [r["call"] for r in f["recent"]], f
            t.keys("Escape")
            t.wait_for(lambda s: cursor_row(t) == 23, "edit mode left")
            t.keys("Up")
            t.wait_for(lambda s: cursor_row(t) == 22, "edit mode on the last contact")
            t.keys("Up")
            t.wait_for(lambda s: cursor_row(t) == 21, "on the one before")
            t.keys("b")
            t.wait_for(lambda s: "Band" in s, "band list")
            t.keys("Down", "Down", "Down", "Enter")
            t.wait_for(lambda s: text_at(s.split("\n")[21], 24, 4) == "14  ", "band changed")
            t.wait_for(lambda s: data_window(s)["bands"]["14"][0] == 2,
                       "the DATA window after the band run")
            f = page_equals_screen(t, browser, "after the band run")
            assert f["bands"]["14"]["qsos"] == 2, f
            assert [r["band"] for r in f["recent"][:2]] == ["14", "14"], f
            t.keys("Escape")
            t.wait_for(lambda s: cursor_row(t) == 23, "edit mode left")

            p = browser.ask(cmd="problems", clear=True)
            assert p["problems"] == [] and p["dialogs"] == [], p

            # tavo-board restarted: the page says so and comes back alone.
            before = browser.figures()["updates"]
            board.stop()
            browser.wait("return f.link === 'lost'", "the link lost")
            board.start()
            f = browser.wait("return f.link === 'live' && f.updates > %d" % before,
                             "the page back")
            page_equals_screen(t, browser, "after the restart")
            # The stream cut by the stop is all the browser complains of.
            p = browser.ask(cmd="problems", clear=True)
            assert all("ERR_INCOMPLETE_CHUNKED_ENCODING" in x or "ERR_CONNECTION_REFUSED" in x
                       for x in p["problems"]) and p["dialogs"] == [], p

            # The exit rewrite: a new file under the same name, followed.
            t.keys("M-x")
            t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
            t.keys("y")
            f = browser.wait("return f.positions[0].offline", "the position off")
            assert f["contacts"] == 4 and f["notice"] == "", f
            assert [r["call"] for r in f["recent"]] == list(reversed(calls_in(binf))), f
            p = browser.ask(cmd="problems")
            assert p["problems"] == [] and p["dialogs"] == [], p
        finally:
            board.stop()


def test_hostile_text():
    d = tempfile.mkdtemp(prefix="tavo-board-")
    calls = [b"<script>x", b"\"'&<b>", b"\x01\x1b[2J\x7f", b"JA1\x00ZZ"]
    sjis_memo = "交信 <script>alert(1)</script>".encode("cp932")
    with open(os.path.join(d, "bad.bin"), "wb") as f:
        for i, c in enumerate(calls):
            f.write(record(c, "TK", time_=2100 + i, memo=1 if i == 0 else 0))
    with open(os.path.join(d, "bad.mem"), "wb") as f:
        f.write(memo_record(sjis_memo))
    board = Board("bad", d, extra=["-n", "<i>POS</i>"])
    try:
        with Browser() as browser:
            browser.open(board.url())
            f = browser.figures()
            pictured = [c.decode("latin-1").rstrip(" ") for c in reversed(calls)]
            pictured = ["".join(chr(0x2400 + ord(ch)) if ord(ch) < 32 else
                                "\u2421" if ord(ch) == 127 else ch for ch in c)
                        for c in pictured]
            assert [r["call"] for r in f["recent"]] == pictured, f
            assert f["recent"][-1]["memo"] == "交信 <script>alert(1)</script>", f
            assert all(r["elements"] == 9 for r in f["recent"]), f
            assert f["positions"][0]["name"] == "<i>POS</i>", f
            assert f["scripts"] == 1 and f["foreign"] == 0, f
            p = browser.ask(cmd="problems")
            assert p["problems"] == [] and p["dialogs"] == [], p
    finally:
        board.stop()


def test_following_a_log_file():
    d = tempfile.mkdtemp(prefix="tavo-board-")
    binf = os.path.join(d, "f.bin")
    with open(binf, "wb") as f:
        f.write(record("JA1AAA", "TK") + record("JA1BBB", "OS"))
    board = Board("f", d)

    def shows(calls, notice=None):
        def check():
            s = board.state()
            if not s:
                return None
            got = [r["call"] for r in s["recent"]]
            if got != list(reversed(calls)) or s["station"]["contacts"] != len(calls):
                return None
            if notice is not None and not re.search(notice, s["notice"]):
                return None
            if notice is None and s["notice"]:
                return None
            return s
        return wait_until(check, "the board showing %s (%s)" % (calls, notice))

    try:
        shows(["JA1AAA", "JA1BBB"])
        with open(binf, "ab") as f:
            f.write(record("JA1CCC", "NA"))
        s = shows(["JA1AAA", "JA1BBB", "JA1CCC"])
        assert s["station"]["score"] == 7 * 3, s
        # The exit rewrite: another file renamed over the name.
        with open(binf + ".tmp", "wb") as f:
            f.write(record("JA1BBB", "OS") + record("JA1CCC", "NA") + record("JA1DDD", "KN"))
        os.rename(binf + ".tmp", binf)
        shows(["JA1BBB", "JA1CCC", "JA1DDD"])
        # Cut short in place.
        os.truncate(binf, 32)
        shows(["JA1BBB"], r"cut short from 3 contacts to 1")
        # Half a record more: left out and told.
        with open(binf, "ab") as f:
            f.write(record("JA1EEE", "TK")[:10])
        s = shows(["JA1BBB"], r"last record is cut off \(10 bytes\)")
        # A damaged record (a band no logger writes): shown, scores nothing.
        os.truncate(binf, 32)
        with open(binf, "ab") as f:
            f.write(record("JA1FFF", "TK", band=14))
        s = shows(["JA1BBB", "JA1FFF"], r"1 record is damaged")
        assert s["station"]["qsos"] == 1 and s["station"]["score"] == 1, s
        # Removed: nothing shown, said; back when it is there again.
        os.unlink(binf)
        shows([], r"f\.bin is not there")
        with open(binf + ".tmp", "wb") as f:
            f.write(record("JA1GGG", "TK"))
        os.rename(binf + ".tmp", binf)
        shows(["JA1GGG"], r"is back")
    finally:
        board.stop()


def test_a_log_that_is_a_link():
    """A log name that is a symbolic link: tavo rewrites the file it points
    to, in that file's folder; the board follows it there."""
    d = tempfile.mkdtemp(prefix="tavo-board-")
    elsewhere = os.path.join(d, "store")
    os.mkdir(elsewhere)
    target = os.path.join(elsewhere, "real.bin")
    with open(target, "wb") as f:
        f.write(record("JA1AAA", "TK"))
    os.symlink(target, os.path.join(d, "l.bin"))
    board = Board("l", d)

    def calls():
        s = board.state()
        return s and [r["call"] for r in reversed(s["recent"])]

    try:
        wait_until(lambda: calls() == ["JA1AAA"], "the log through the link")
        with open(target, "ab") as f:
            f.write(record("JA1BBB", "OS"))
        wait_until(lambda: calls() == ["JA1AAA", "JA1BBB"], "the append at the target")
        with open(target + ".tmp", "wb") as f:
            f.write(record("JA1CCC", "NA"))
        os.rename(target + ".tmp", target)
        wait_until(lambda: calls() == ["JA1CCC"], "the rewrite at the target")
    finally:
        board.stop()


def run_board(args, cwd):
    r = subprocess.run([bin_path("tavo-board")] + args, cwd=cwd, capture_output=True, text=True,
                       timeout=10)
    return r.returncode, r.stderr


def test_one_line_failures():
    d = tempfile.mkdtemp(prefix="tavo-board-")
    with open(os.path.join(d, "ok.bin"), "wb") as f:
        f.write(record("JA1AAA", "TK"))
    rc, err = run_board([], d)
    assert rc == 2 and err.count("\n") == 1 and "no log named" in err, (rc, err)
    rc, err = run_board(["nolog", "--web", WEB], d)
    assert rc == 3 and err.count("\n") == 1 and "no log" in err and "nolog.bin" in err, (rc, err)
    rc, err = run_board(["ok", "-l", "not-an-address", "--web", WEB], d)
    assert rc == 2 and err.count("\n") == 1, (rc, err)
    rc, err = run_board(["ok", "--web", os.path.join(d, "nothing")], d)
    assert rc == 5 and err.count("\n") == 1 and "index.html" in err, (rc, err)
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen(1)
    port = taken.getsockname()[1]
    try:
        rc, err = run_board(["ok", "-l", "127.0.0.1:%d" % port, "--web", WEB], d)
    finally:
        taken.close()
    assert rc == 4 and err.count("\n") == 1 and "in use" in err, (rc, err)
    r = subprocess.run([bin_path("tavo-board"), "--version"], capture_output=True, text=True)
    assert r.returncode == 0 and r.stdout.startswith("tavo-board "), r
    r = subprocess.run([bin_path("tavo-board"), "--help"], capture_output=True, text=True)
    assert r.returncode == 0 and "Usage: tavo-board" in r.stdout, r


if __name__ == "__main__":
    run_tests([("live page with tavo", test_live_page_with_tavo),
               ("hostile text", test_hostile_text),
               ("following a log file", test_following_a_log_file),
               ("a log that is a link", test_a_log_that_is_a_link),
               ("one-line failures", test_one_line_failures)])
