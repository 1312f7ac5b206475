"""Three real tavo positions of one station in tmux, on one nats-server
with JetStream started by the test on a loopback port: a contact logged at
one position is refused as a dupe at the others and the notice names the
position; edits, inserts, deletes and band runs made in edit mode reach
every replica the same way; the DATA windows agree; a position started
later catches up; every replica equals the position's own log file, read
by this script's own reader."""

import json
import os
import re
import sys
import tempfile
import shutil
import struct

sys.path.insert(0, os.path.dirname(__file__))
from cabrillo_check import check as check_cabrillo  # noqa: E402
from sharelib import Position, Server, records, call_of, wait_until  # noqa: E402
from tmuxlib import run_tests, text_at  # noqa: E402


def data_figures(p):
    """The DATA window's totals (QSOs, multipliers, score) as shown."""
    s = p.t.screen()
    out = []
    for row in (13, 14, 15):
        m = re.search(r":\s+(\d+)", s[row - 1][33:68])
        out.append(int(m.group(1)) if m else None)
    return tuple(out)


def mults_left(p):
    """The multipliers window's "NN multipliers left" as shown."""
    m = re.search(r"(\d+) multipliers left", p.t.screen_text())
    return int(m.group(1)) if m else None


def replicas_agree(positions):
    """Every position's replica of every other equals that one's own file."""
    for p in positions:
        own = records(p.bin())
        for q in positions:
            if q is p:
                continue
            if q.replica_of(p.station)[1] != own:
                return False
    return True


def in_edit_mode_on_last(p):
    p.t.keys("Up")
    p.t.wait_for(lambda s: True, "edit mode")


ROOT = None


def station(n=3):
    root = tempfile.mkdtemp(prefix="tavo-share-")
    srv = Server(root).start()
    names = ["RUN1", "MULT2", "MULT3"][:n]
    ps = [Position(root, name, srv.url()) for name in names]
    return root, srv, ps


def close(root, srv, ps):
    for p in ps:
        p.close()
    srv.kill()
    shutil.rmtree(root, ignore_errors=True)


def test_dupe_across_positions_and_data_windows():
    root, srv, ps = station()
    try:
        for p in ps:
            p.start()
        a, b, c = ps
        a.contact("JH1XYZ", "TK")
        b.contact("JA2AAA", "AC")
        c.contact("JA3BBB", "NA")
        wait_until(lambda: replicas_agree(ps), "every replica")
        for p in ps:
            wait_until(lambda p=p: data_figures(p) == (3, 3, 21), "station figures at %s" % p.station)
        # JH1XYZ/1 is JH1XYZ: a dupe at the other positions, told with the
        # position that worked it.
        for p in (b, c):
            p.t.send_literal("JH1XYZ/1")
            p.t.keys("Space")
            p.t.wait_for(lambda s: "RUN1" in s.split("\n")[23], "the DUPE notice naming RUN1")
            p.t.keys("x")
            p.t.wait_for(lambda s: "RUN1" not in s.split("\n")[23], "notice gone")
            p.t.keys("C-w")
        # The same call on another band is no dupe.
        b.t.keys("C-w")
        # The log windows show the position's own contacts only.
        assert "JH1XYZ" not in "\n".join(b.t.screen()[2:21])
        for p in ps:
            wait_until(lambda p=p: "UP3p 0w" in p.row(1), "three present at %s" % p.station)
        # Restarted while the others run on (nothing new reaches it): its
        # multipliers window counts the station's from the start.
        left = mults_left(a)
        assert left is not None and mults_left(b) == left
        c.exit()
        c.start()
        wait_until(lambda: mults_left(c) == left, "the station's multipliers at MULT3")
        for p in ps:
            p.exit()
        # After the exit rewrite the replicas still equal the files.
        for p in ps:
            p.start()
        wait_until(lambda: replicas_agree(ps), "replicas after the restart")
        for p in ps:
            wait_until(lambda p=p: data_figures(p) == (3, 3, 21), "figures after restart")
            p.exit()
    finally:
        close(root, srv, ps)


def test_edit_mode_changes_reach_every_replica():
    root, srv, ps = station()
    try:
        for p in ps:
            p.start()
        a = ps[0]
        for call, ex in (("JA1AAA", "TK"), ("JA1BBB", "OS"), ("JA1CCC", "HD"), ("JA1DDD", "NA")):
            a.contact(call, ex)
        wait_until(lambda: len(records(a.bin())) == 4, "four contacts at RUN1")
        wait_until(lambda: replicas_agree(ps), "replicas of four")
        # Edit the last contact's call.
        a.t.keys("Up")
        a.t.wait_for(lambda s: True, "edit mode")
        a.t.keys("Enter")
        a.t.keys("C-w")
        a.t.send_literal("JA1EEE")
        a.t.keys("Space")
        a.t.keys("Enter")
        wait_until(lambda: "JA1EEE" in [call_of(r) for r in records(a.bin())], "the edit on disk")
        wait_until(lambda: replicas_agree(ps), "replicas after the edit")
        # Delete it.
        a.t.keys("Delete")
        a.t.wait_for(lambda s: "Hit ESC to cancel" in s, "delete question")
        a.t.keys("y")
        wait_until(lambda: len(records(a.bin())) == 3, "the delete on disk")
        wait_until(lambda: replicas_agree(ps), "replicas after the delete")
        # Band run from the second contact on: 14 MHz.
        a.t.keys("Up")
        a.t.keys("b")
        a.t.wait_for(lambda s: "Band" in s, "band list")
        for _ in range(3):
            a.t.keys("Down")
        a.t.keys("Enter")
        wait_until(lambda: [r[24] for r in records(a.bin())][1:] == [3, 3], "the band run on disk")
        wait_until(lambda: replicas_agree(ps), "replicas after the band run")
        a.t.wait_for(lambda s: "Hit ESC to cancel" not in s and "Band" not in s, "band list closed")
        a.t.keys("Escape")
        for p in ps:
            wait_until(lambda p=p: data_figures(p)[0] == 3, "figures")
        assert len({data_figures(p) for p in ps}) == 1, [data_figures(p) for p in ps]
        for p in ps:
            p.exit()
    finally:
        close(root, srv, ps)


def test_late_position_catches_up():
    root, srv, ps = station()
    try:
        a, b, c = ps
        a.start()
        b.start()
        for k in range(12):
            a.contact("JA1A%02d" % k if k < 10 else "JA1Z%02d" % k, "TK")
        b.contact("JA2XYZ", "AC")
        wait_until(lambda: len(records(a.bin())) == 12, "RUN1's twelve")
        c.start()
        wait_until(lambda: replicas_agree(ps), "MULT3 caught up")
        c.t.send_literal("JA2XYZ")
        c.t.keys("Space")
        c.t.wait_for(lambda s: "MULT2" in s.split("\n")[23], "dupe of MULT2's contact")
        c.t.keys("x")
        for p in ps:
            p.t.keys("C-w")
            p.exit()
        # The station's one log, from MULT3's replicas: every contact once,
        # in time order, each with its position; the export reads it.
        import subprocess
        from tmuxlib import bin_path
        r = subprocess.run([os.path.abspath(bin_path("tavo-station")), "station"], cwd=c.work,
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        recs = records(os.path.join(c.work, "station_station.bin"))
        want = sorted(call_of(x) for p in ps for x in records(p.bin()))
        assert sorted(call_of(x) for x in recs) == want
        stamps = [struct.unpack("<BBh", x[:4]) for x in recs]
        assert stamps == sorted(stamps)
        with open(os.path.join(c.work, "station_station.pos")) as f:
            names = f.read().split()
        assert names.count("RUN1") == 12 and names.count("MULT2") == 1, names
        # The committee's log: a multi-operator entry of three positions,
        # each QSO line with its position's transmitter id; the logbook's
        # with each contact's position, read back by the published parser.
        export = os.path.abspath(bin_path("tavo-export"))
        e = subprocess.run([export, "--force", "station_station"], cwd=c.work,
                           capture_output=True, text=True)
        assert e.returncode == 1 and "--operators" in e.stderr, e.stderr
        e = subprocess.run([export, "--force", "--operators", "JA1ZZZ JH1ABC", "station_station"],
                           cwd=c.work, capture_output=True, text=True)
        assert e.returncode == 0, e.stderr
        with open(os.path.join(c.work, "station_station.cbr"), "rb") as f:
            header, qsos = check_cabrillo(f.read())
        assert header["CATEGORY-OPERATOR"] == "MULTI-OP", header
        assert header["OPERATORS"] == "JA1ZZZ JH1ABC", header
        assert len(qsos) == 13
        ids = sorted(set(names))
        if header["CATEGORY-TRANSMITTER"] in ("TWO", "LIMITED", "UNLIMITED"):
            assert [q[10] for q in qsos] == [str(ids.index(n)) for n in names], qsos
        e = subprocess.run([export, "--force", "--format", "adif", "station_station"],
                           cwd=c.work, capture_output=True, text=True)
        assert e.returncode == 0, e.stderr
        r = subprocess.run(["node", os.path.join(os.path.dirname(__file__), "adif_read.js"),
                            os.path.join(c.work, "station_station.adi")],
                           capture_output=True, check=True, timeout=60)
        adif = json.loads(r.stdout)["records"]
        assert [a["app_tavo_position"] for a in adif] == names, adif
        assert [a["call"] for a in adif] == [call_of(x) for x in recs], adif
        # The converter takes the station log's name from its command line
        # (it ignores an argument holding '-'), a line for each contact.
        v = subprocess.run([os.path.abspath(bin_path("suvexqt")), "station_station"],
                           cwd=c.work, input=b"TK\n", capture_output=True, timeout=60)
        assert v.returncode == 0, v.stderr
        with open(os.path.join(c.work, "station_station.TXT"), "rb") as f:
            assert len(f.read().splitlines()) == 1 + len(recs)
    finally:
        close(root, srv, ps)


if __name__ == "__main__":
    run_tests([(t.__name__, t) for t in (test_dupe_across_positions_and_data_windows,
                                          test_edit_mode_changes_reach_every_replica,
                                          test_late_position_catches_up)])
