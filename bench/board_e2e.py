#!/usr/bin/env python3
"""The board end to end: tavo in tmux, tavo-board, headless Chromium.

  - Enter in tavo to the change drawn by the browser (median, p99);
  - the page loaded with a log of 100,000 contacts (navigation to the first
    document drawn);
  - tavo-board's CPU with the page open and nothing happening;
  - its CPU and the append-to-drawn time while 16 positions log at a
    contest's peak rate (one contact every 10 s each), and at ten times it,
    into one log file and, through a real nats-server, into the station's
    stream (the events published as the positions publish them).

Run from the checkout after a build: python3 bench/board_e2e.py [build]."""

import base64
import json
import os
import socket
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("TAVO_BIN", os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build"))
os.environ.setdefault("TAVO_SRC", os.path.abspath(os.path.join(HERE, "..")))

import test_board as tb  # noqa: E402
from tmuxlib import Tmux  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def report(what, values, unit="ms"):
    print("%-44s median %7.1f %s  p99 %7.1f %s  max %7.1f %s  (n=%d)" %
          (what, statistics.median(values), unit, pct(values, 99), unit, max(values), unit,
           len(values)))


def draws(browser):
    return browser.ask(cmd="draws")["draws"]


def wait_draw(browser, count, timeout=5.0):
    end = time.time() + timeout
    while time.time() < end:
        d = draws(browser)
        if len(d) > count:
            return d[count]
        time.sleep(0.002)
    raise AssertionError("no draw")


def enter_to_drawn(n=100):
    with Tmux() as t, tb.Browser() as browser:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        with open(os.path.join(work, "tavo.cfg"), "w") as f:
            f.write(tb.CFG)
        tb.start_tavo(t, work, "bench")
        board = tb.Board("bench", work)
        try:
            browser.open(board.url())
            codes = ["TK", "OS", "KN", "HS", "NA", "AC", "ST", "CB"]
            lat = []
            for i in range(n):
                seen = len(draws(browser))
                t.send_literal("JA%d%s%03d" % (i % 10, chr(65 + i % 26), i))
                t.keys("Space")
                t.send_literal(codes[i % len(codes)])
                time.sleep(0.05)  # the fields typed; only Enter is timed
                t0 = time.time() * 1000
                t.keys("Enter")
                d = wait_draw(browser, seen)
                lat.append(d["at"] - t0)
            report("Enter to drawn (%d contacts)" % n, lat)
        finally:
            board.stop()


def big_log(path, n):
    with open(path, "wb") as f:
        for i in range(n):
            f.write(tb.record("J%s%d" % (chr(65 + i % 26), i // 7 % 30000),
                              ["TK", "OS", "NA", "KN", "HS"][i % 5], band=i % 12,
                              time_=(i // 60 % 24) * 100 + i % 60))


def page_load_and_idle(n=100000, loads=10, idle_s=30):
    d = tb.tempfile.mkdtemp(prefix="tavo-board-bench-")
    big_log(os.path.join(d, "big.bin"), n)
    board = tb.Board("big", d)
    try:
        with tb.Browser() as browser:
            times = []
            for _ in range(loads):
                browser.open(board.url())
                times.append(wait_draw(browser, 0)["sinceStart"])
            report("page load, %d contacts (to first draw)" % n, times)
            before, t0 = cpu_seconds(board.proc.pid), time.time()
            time.sleep(idle_s)
            used = cpu_seconds(board.proc.pid) - before
            print("%-44s %.3f %% of a core over %d s" %
                  ("idle CPU, page open, %d contacts" % n, 100 * used / (time.time() - t0), idle_s))
    finally:
        board.stop()


def peak(positions=16, every_s=10.0, seconds=60, start_contacts=100000, label="peak rate"):
    d = tb.tempfile.mkdtemp(prefix="tavo-board-bench-")
    path = os.path.join(d, "peak.bin")
    big_log(path, start_contacts)
    board = tb.Board("peak", d)
    lock = threading.Lock()
    sent = []  # epoch ms of each append
    stop = time.time() + seconds

    def position(k):
        i = 0
        next_at = time.time() + every_s * k / positions
        while True:
            now = time.time()
            if now >= stop:
                return
            if now < next_at:
                time.sleep(min(next_at - now, 0.5))
                continue
            with lock:
                with open(path, "ab") as f:
                    f.write(tb.record("P%02dX%04d" % (k, i), "TK", band=k % 12, time_=1200))
                    f.flush()
                    os.fsync(f.fileno())
                sent.append(time.time() * 1000)
            i += 1
            next_at += every_s

    try:
        with tb.Browser() as browser:
            browser.open(board.url())
            base = len(draws(browser))
            before, t0 = cpu_seconds(board.proc.pid), time.time()
            threads = [threading.Thread(target=position, args=(k,)) for k in range(positions)]
            for th in threads:
                th.start()
            for th in threads:
                th.join()
            time.sleep(0.5)
            used = cpu_seconds(board.proc.pid) - before
            elapsed = time.time() - t0
            ds = draws(browser)[base:]
            # Each append against the first draw after it.
            lat = []
            k = 0
            for s in sent:
                while k < len(ds) and ds[k]["at"] < s:
                    k += 1
                if k < len(ds):
                    lat.append(ds[k]["at"] - s)
            print("%-44s %.3f %% of a core, %d contacts in %.0f s, %d draws" %
                  ("CPU, %d positions, %s" % (positions, label), 100 * used / elapsed, len(sent),
                   elapsed, len(ds)))
            report("append to drawn, %s" % label, lat)
    finally:
        board.stop()


class Publisher:
    """One position publishing its events on the stream (plain NATS protocol,
    with the message id the server de-duplicates on)."""

    def __init__(self, port, position):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.recv(4096)  # INFO
        self.sock.sendall(b'CONNECT {"verbose":false,"pedantic":false,"headers":true}\r\n')
        self.position, self.seq, self.count = position, 0, 0

    def log(self, rec):
        self.seq += 1
        ev = {"v": 1, "pos": self.position, "seq": self.seq, "op": "log",
              "ms": int(time.time() * 1000),
              "bin": {"len": self.count + 1, "at": self.count,
                      "recs": [base64.b64encode(rec).decode()]}}
        self.count += 1
        body = json.dumps(ev).encode()
        hdr = ("NATS/1.0\r\nNats-Msg-Id: %s-%d\r\n\r\n" % (self.position, self.seq)).encode()
        self.sock.sendall(b"HPUB tavo.BENCH.%s %d %d\r\n" % (self.position.encode(), len(hdr),
                                                            len(hdr) + len(body)) +
                          hdr + body + b"\r\n")

    def close(self):
        self.sock.close()


def stream_peak(positions=16, every_s=10.0, seconds=60, label="peak rate"):
    from sharelib import Server
    root = tb.tempfile.mkdtemp(prefix="tavo-board-bench-")
    srv = Server(root).start()
    board = tb.Board(None, root, extra=["--share", srv.url(), "--share-name", "BENCH"])
    pubs = [Publisher(srv.port, "POS%d" % k) for k in range(positions)]
    lock = threading.Lock()
    sent = []
    stop = time.time() + seconds

    def position(k):
        next_at = time.time() + every_s * k / positions
        while time.time() < stop:
            if time.time() < next_at:
                time.sleep(min(next_at - time.time(), 0.5))
                continue
            with lock:
                pubs[k].log(tb.record("S%02dX%04d" % (k, pubs[k].count), "TK", band=k % 12,
                                      time_=1200))
                sent.append(time.time() * 1000)
            next_at += every_s

    try:
        with tb.Browser() as browser:
            browser.open(board.url())
            base = len(draws(browser))
            before, t0 = cpu_seconds(board.proc.pid), time.time()
            threads = [threading.Thread(target=position, args=(k,)) for k in range(positions)]
            for th in threads:
                th.start()
            for th in threads:
                th.join()
            time.sleep(0.5)
            used = cpu_seconds(board.proc.pid) - before
            elapsed = time.time() - t0
            ds = draws(browser)[base:]
            lat, k = [], 0
            for s in sent:
                while k < len(ds) and ds[k]["at"] < s:
                    k += 1
                if k < len(ds):
                    lat.append(ds[k]["at"] - s)
            shown = browser.figures()["contacts"]
            print("%-44s %.3f %% of a core, %d events in %.0f s, %d shown, %d draws" %
                  ("CPU, stream, %d positions, %s" % (positions, label), 100 * used / elapsed,
                   len(sent), elapsed, shown, len(ds)))
            report("publish to drawn, stream, %s" % label, lat)
    finally:
        for p in pubs:
            p.close()
        board.stop()
        srv.kill()


if __name__ == "__main__":
    enter_to_drawn()
    page_load_and_idle()
    peak()
    peak(every_s=1.0, seconds=30, label="ten times the peak rate")
    stream_peak()
    stream_peak(every_s=1.0, seconds=30, label="ten times the peak rate")
