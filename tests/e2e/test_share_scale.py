"""Sixteen real tavo positions of one station, each in a tmux of its own,
on one nats-server started by the test: every position logs in bursts as
fast as the keys go, one position is killed with SIGKILL and started again,
the server is killed and started again in the middle, and at the end every
replica at every position equals that position's own log file, read by
this script's own reader; no contact is doubled, the DATA windows agree."""

import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from sharelib import Position, Server, records, call_of, wait_until  # noqa: E402
from tmuxlib import run_tests  # noqa: E402
from test_share import data_figures  # noqa: E402

N = 16


def converged(ps):
    for p in ps:
        own = records(p.bin())
        for q in ps:
            if q is not p and q.replica_of(p.station)[1] != own:
                return False
    return True


def test_sixteen_positions_with_faults():
    root = tempfile.mkdtemp(prefix="tavo-share-16-")
    srv = Server(root).start()
    ps = [Position(root, "POS%d" % (k + 1), srv.url()) for k in range(N)]
    rnd = random.Random(16)
    try:
        for p in ps:
            p.start()
        wait_until(lambda: all("UP" in p.row(1) for p in ps), "all sixteen up", timeout=60)
        exchanges = ["TK", "OS", "NA", "HD", "AC", "EU", "KN"]
        for round_ in range(3):
            for k, p in enumerate(ps):
                for j in range(3):
                    p.contact("J%c%dR%d%d" % (chr(65 + k), j, round_, k % 10),
                              rnd.choice(exchanges))
            if round_ == 0:
                victim = ps[rnd.randrange(N)]
                victim.kill()
                victim.start()
            if round_ == 1:
                srv.kill()
                srv.start()
        for p in ps:
            wait_until(lambda p=p: len(records(p.bin())) >= 8, "contacts at %s" % p.station,
                       timeout=60)
        wait_until(lambda: converged(ps), "sixteen positions converged", timeout=120)
        for p in ps:
            calls = [call_of(r) for r in records(p.bin())]
            assert len(calls) == len(set(calls)), calls
        total = sum(len(records(p.bin())) for p in ps)
        wait_until(lambda: all(data_figures(p)[0] == total for p in ps), "DATA windows agree",
                   timeout=60)
        assert len({data_figures(p) for p in ps}) == 1
    finally:
        for p in ps:
            p.close()
        srv.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run_tests([("test_sixteen_positions_with_faults", test_sixteen_positions_with_faults)])
