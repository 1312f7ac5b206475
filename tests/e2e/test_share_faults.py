"""Sharing under faults, with real nats-servers started by the test on
loopback ports and real tavo positions in tmux: a position killed with
SIGKILL at random moments while it logs and edits, the server killed and
restarted, a position cut off through a proxy the test controls, one
server of a cluster of three killed, the server's storage full. When the
dust settles every replica equals the position's own log file (read by
this script's own reader): nothing lost, nothing doubled. Also: bad events
put on the stream are refused and never applied, credentials are never
printed, and a replaced machine rebuilds its log byte for byte."""

import os
import random
import signal
import socket
import sys
import tempfile
import threading
import time
import shutil

sys.path.insert(0, os.path.dirname(__file__))
from sharelib import Position, Server, records, call_of, replica, wait_until, free_port  # noqa: E402
from tmuxlib import run_tests  # noqa: E402


def converged(ps, marks=True):
    """Every replica equals the position's own file; without marks, the
    new-multiplier marks and points (which the last exit's rewrite may set
    after the others have gone) are left out."""
    def strip(recs):
        return recs if marks else [r[:27] + r[29:] for r in recs]
    for p in ps:
        own = strip(records(p.bin()))
        for q in ps:
            if q is not p and strip(q.replica_of(p.station)[1]) != own:
                return False
    return True


def no_doubles(p):
    calls = [call_of(r) for r in records(p.bin())]
    assert len(calls) == len(set(calls)), (p.station, calls)


def share_log(p):
    try:
        with open(os.path.join(p.share_dir(), "share.log")) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wipe_machine(p):
    """The machine is replaced: an empty folder with the settings."""
    for f in os.listdir(p.work):
        if f != "tavo.cfg":
            path = os.path.join(p.work, f)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)


class Proxy:
    """A TCP proxy on a loopback port: forwards to target; frozen, it holds
    every byte (the link looks alive to the kernel but nothing passes);
    cut, it closes every connection and refuses new ones."""

    def __init__(self, target_port):
        self.target = target_port
        self.port = free_port()
        self.flowing = threading.Event()
        self.flowing.set()
        self.cut = False
        self.conns = []
        self.lock = threading.Lock()
        self.srv = socket.socket()
        self.srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.srv.bind(("127.0.0.1", self.port))
        self.srv.listen(16)
        self.stop = False
        threading.Thread(target=self.accept, daemon=True).start()

    def url(self):
        return "nats://127.0.0.1:%d" % self.port

    def accept(self):
        while not self.stop:
            try:
                c, _ = self.srv.accept()
            except OSError:
                return
            if self.cut:
                c.close()
                continue
            try:
                u = socket.create_connection(("127.0.0.1", self.target))
            except OSError:
                c.close()
                continue
            with self.lock:
                self.conns += [c, u]
            threading.Thread(target=self.pump, args=(c, u), daemon=True).start()
            threading.Thread(target=self.pump, args=(u, c), daemon=True).start()

    def pump(self, a, b):
        while True:
            try:
                data = a.recv(65536)
            except OSError:
                break
            if not data:
                break
            # Frozen: held here until thawed or cut.
            self.flowing.wait()
            if self.cut:
                break
            try:
                b.sendall(data)
            except OSError:
                break
        for s in (a, b):
            try:
                s.close()
            except OSError:
                pass

    def drop_all(self):
        with self.lock:
            for s in self.conns:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.conns = []

    def close(self):
        self.stop = True
        self.cut = True
        self.flowing.set()
        self.drop_all()
        self.srv.close()


def setup(n):
    return tempfile.mkdtemp(prefix="tavo-share-f-")


def finish(ps, servers, root):
    for p in ps:
        p.close()
    for s in servers:
        s.kill()
    shutil.rmtree(root, ignore_errors=True)


def log_some(p, prefix, n, start=0):
    for k in range(start, start + n):
        p.contact("%s%03d" % (prefix, k), random.choice(["TK", "OS", "NA", "HD", "AC"]))


def test_kills_of_a_position_and_of_the_server():
    root = setup(2)
    srv = Server(root).start()
    a = Position(root, "RUN1", srv.url())
    b = Position(root, "MULT2", srv.url())
    ps = [a, b]
    try:
        a.start()
        b.start()
        rnd = random.Random(26)
        logged = 0
        for round_ in range(3):
            n = rnd.randint(3, 8)
            log_some(a, "JA1K", n, logged)
            logged += n
            log_some(b, "JA2K%d" % round_, 3)
            # SIGKILL while the last contacts may still be on their way.
            wait_until(lambda: len(records(a.bin())) >= logged - 1, "contacts on disk")
            a.kill()
            logged = len(records(a.bin()))
            if round_ == 1:
                # The server dies too, and comes back with its storage.
                srv.kill()
                log_some(b, "JA2D", 4)
                srv.start()
            a.start()
        # An edit at RUN1, then killed at once.
        a.t.keys("Up")
        a.t.keys("Enter")
        a.t.keys("C-w")
        a.t.send_literal("JA1EDT")
        a.t.keys("Space")
        a.t.keys("Enter")
        wait_until(lambda: "JA1EDT" in [call_of(r) for r in records(a.bin())], "the edit on disk")
        a.kill()
        a.start()
        wait_until(lambda: converged(ps), "replicas after kills", timeout=40)
        for p in ps:
            no_doubles(p)
            p.exit()
        assert converged(ps, marks=False)
    finally:
        finish(ps, [srv], root)


CUT_OFF_S = 120


def test_a_position_cut_off_for_minutes():
    """MULT2 reaches the server through the proxy: frozen first (the link
    looks alive but nothing passes), then cut, for CUT_OFF_S in all while
    both positions log on at a steady pace; reconnected, both converge.
    The runner runs it beside the other tests, as it mostly waits."""
    root = setup(2)
    srv = Server(root).start()
    proxy = Proxy(srv.port)
    a = Position(root, "RUN1", srv.url())
    b = Position(root, "MULT2", proxy.url())
    ps = [a, b]
    try:
        a.start()
        b.start()
        log_some(a, "JA1C", 2)
        wait_until(lambda: converged(ps), "before the cut")
        cut_at = time.time()
        proxy.flowing.clear()
        log_some(a, "JA1F", 2)
        log_some(b, "JA2F", 2)
        wait_until(lambda: "DN" in b.row(1), "MULT2 sees the link down", timeout=30)
        proxy.cut = True
        proxy.drop_all()
        proxy.flowing.set()
        # A contact at each position every few seconds until the cut-off
        # has lasted its time: the pace is the operators', not a wait for
        # a result.
        k = 0
        while time.time() - cut_at < CUT_OFF_S:
            log_some(a, "JA1M", 1, k)
            log_some(b, "JA2M", 1, k)
            k += 1
            wait_until(lambda: len(records(b.bin())) == 2 + k, "MULT2 logs on while cut off")
            time.sleep(min(8.0, max(0.0, CUT_OFF_S - (time.time() - cut_at))))
        assert "DN" in b.row(1) and " 0w" not in b.row(1), b.row(1)
        assert not any(call_of(r).startswith("JA2M") for r in a.replica_of("MULT2")[1])
        proxy.cut = False
        wait_until(lambda: converged(ps), "after the cut", timeout=60)
        wait_until(lambda: "UP" in b.row(1) and " 0w" in b.row(1), "MULT2 up with nothing waiting")
        assert len(records(a.bin())) == 4 + k and len(records(b.bin())) == 2 + k
        for p in ps:
            no_doubles(p)
            p.exit()
    finally:
        proxy.close()
        finish(ps, [srv], root)


def test_one_server_of_a_cluster_of_three_killed():
    root = setup(3)
    ports = [free_port() for _ in range(3)]
    cports = [free_port() for _ in range(3)]
    servers = [Server(root, "n%d" % (k + 1), port=ports[k], cluster_port=cports[k],
                      routes=[c for j, c in enumerate(cports) if j != k]) for k in range(3)]
    for s in servers:
        s.start()
    urls = ",".join(s.url() for s in servers)
    ps = [Position(root, name, urls) for name in ("RUN1", "MULT2", "MULT3")]
    try:
        for p in ps:
            p.start()
        wait_until(lambda: all("UP" in p.row(1) for p in ps), "every position up", timeout=40)
        for k, p in enumerate(ps):
            log_some(p, "JA%dA" % (k + 1), 3)
        wait_until(lambda: converged(ps), "before the kill", timeout=40)
        servers[0].kill()
        for k, p in enumerate(ps):
            log_some(p, "JA%dB" % (k + 1), 4)
        wait_until(lambda: converged(ps), "after one server died", timeout=60)
        for p in ps:
            no_doubles(p)
            p.exit()
    finally:
        finish(ps, servers, root)


def test_storage_full_then_room_again():
    root = setup(2)
    srv = Server(root, max_file=8 * 1024).start()
    a = Position(root, "RUN1", srv.url())
    b = Position(root, "MULT2", srv.url())
    ps = [a, b]
    try:
        a.start()
        b.start()
        # Some tens of contacts fill 8 KiB of stream storage.
        log_some(a, "JA1S", 80)
        wait_until(lambda: len(records(a.bin())) == 80, "RUN1 logs on")
        wait_until(lambda: "w" in a.row(1) and " 0w" not in a.row(1), "events waiting at RUN1",
                   timeout=30)
        srv.stop()
        srv.max_file = 64 * 1024 * 1024
        srv.start()
        wait_until(lambda: converged(ps), "after room again", timeout=60)
        for p in ps:
            no_doubles(p)
            p.exit()
    finally:
        finish(ps, [srv], root)


def raw_publish(port, subject, payload):
    """A plain NATS publish on the stream's subject, as a foreign client
    would make it."""
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.recv(4096)  # INFO
        s.sendall(b'CONNECT {"verbose":false,"pedantic":false}\r\n')
        s.sendall(b"PUB %s %d\r\n%s\r\nPING\r\n" % (subject.encode(), len(payload), payload))
        buf = b""
        while b"PONG" not in buf:
            buf += s.recv(4096)


def test_bad_events_are_refused_and_never_applied():
    root = setup(2)
    srv = Server(root).start()
    a = Position(root, "RUN1", srv.url())
    b = Position(root, "MULT2", srv.url())
    ps = [a, b]
    try:
        a.start()
        b.start()
        log_some(a, "JA1G", 2)
        wait_until(lambda: converged(ps), "before")
        rec = records(a.bin())[0]
        import base64
        good_rec = base64.b64encode(rec).decode()
        bad_band = base64.b64encode(rec[:24] + bytes([40]) + rec[25:]).decode()
        ctl = base64.b64encode(rec[:4] + b"\x1b[2J" + rec[8:]).decode()
        evil = [
            ("tavo.TEST2027.EVIL", b"not json at all \x1b[2J"),
            ("tavo.TEST2027.EVIL", b'{"v":1,"pos":"EVIL","seq":1,"op":"log","ms":0,'
                                   b'"bin":{"len":1,"at":0,"recs":["%s"]}}' % bad_band.encode()),
            ("tavo.TEST2027.EVIL", b'{"v":1,"pos":"EVIL","seq":1,"op":"log","ms":0,'
                                   b'"bin":{"len":1,"at":0,"recs":["%s"]}}' % ctl.encode()),
            # Claims to be RUN1 on another subject.
            ("tavo.TEST2027.EVIL", b'{"v":1,"pos":"RUN1","seq":99,"op":"log","ms":0,'
                                   b'"bin":{"len":1,"at":0,"recs":["%s"]}}' % good_rec.encode()),
            ("tavo.TEST2027.EVIL", b'{"v":1,"pos":"EVIL","seq":1,"op":"log","ms":0,'
                                   b'"bin":{"len":1,"at":0,"recs":["%s"]}}' % (b"A" * 300000)),
        ]
        for subject, payload in evil:
            raw_publish(srv.port, subject, payload)
        # The oversized one the stream itself refuses (its largest message);
        # the four others reach the positions and are refused there.
        wait_until(lambda: share_log(b).count("refused") >= 4, "the refusals told at MULT2")
        log_some(a, "JA1H", 2)
        wait_until(lambda: converged(ps), "good events still applied")
        assert not os.path.exists(os.path.join(b.share_dir(), "EVIL.rep")) or \
            b.replica_of("EVIL")[1] == []
        # Nothing of the refused events reached the terminal.
        assert b"EVIL" not in b.t.written() and b"not json" not in b.t.written()
        for p in ps:
            p.exit()
    finally:
        finish(ps, [srv], root)


def test_a_damaged_own_record_waits_until_mended():
    """A record of the position's own file that the others would refuse
    (a control byte in the call) is not sent, nor what follows it; the
    operator is told, the others refuse nothing, and once the record is
    deleted in the edit mode the log goes out whole."""
    root = setup(2)
    srv = Server(root).start()
    a = Position(root, "RUN1", srv.url())
    b = Position(root, "MULT2", srv.url())
    ps = [a, b]
    try:
        a.start()
        b.start()
        log_some(a, "JA1D", 3)
        wait_until(lambda: converged(ps), "before")
        a.exit()
        sent = records(a.bin())
        with open(a.bin(), "r+b") as f:
            f.seek(32 + 6)
            f.write(b"\x07")
        a.start()
        a.t.wait_for(lambda s: "Contact 2 of the log is damaged" in s, "the damaged record told")
        log_some(a, "JA1E", 1)
        wait_until(lambda: len(records(a.bin())) == 4, "RUN1 logs on")
        log_some(b, "JA2E", 1)
        wait_until(lambda: len(a.replica_of("MULT2")[1]) == 1, "MULT2's contact at RUN1")
        assert b.replica_of("RUN1")[1] == sent
        assert "refused" not in share_log(b)
        # Deleted in the edit mode: the rest goes out.
        for _ in range(3):
            a.t.keys("Up")
        a.t.keys("Delete")
        a.t.wait_for(lambda s: "Hit ESC to cancel" in s, "delete question")
        a.t.keys("y")
        wait_until(lambda: len(records(a.bin())) == 3, "the delete")
        wait_until(lambda: converged(ps), "the log sent whole")
        assert [call_of(r) for r in records(a.bin())] == ["JA1D000", "JA1D002", "JA1E000"]
        assert "refused" not in share_log(b)
        for p in ps:
            p.exit()
    finally:
        finish(ps, [srv], root)


USERS = """
accounts {
  STATION {
    jetstream: enabled
    users: [
      {user: RUN1, password: pwRUN1secret, permissions: {
        publish: {allow: ["tavo.TEST2027.RUN1", "tavo-here.TEST2027.RUN1", "$JS.API.>", "$JS.ACK.>",
                          "$JS.FC.>", "_INBOX.>"]},
        subscribe: {allow: ["_INBOX.>", "$JS.>", "tavo-here.TEST2027.*"]}}}
      {user: MULT2, password: pwMULT2secret, permissions: {
        publish: {allow: ["tavo.TEST2027.MULT2", "tavo-here.TEST2027.MULT2", "$JS.API.>",
                          "$JS.ACK.>", "$JS.FC.>", "_INBOX.>"]},
        subscribe: {allow: ["_INBOX.>", "$JS.>", "tavo-here.TEST2027.*"]}}}
      {user: BOARD, password: pwBOARDsecret, permissions: {
        publish: {allow: ["$JS.API.INFO", "$JS.API.STREAM.INFO.TAVO_TEST2027",
                          "$JS.API.STREAM.MSG.GET.TAVO_TEST2027",
                          "$JS.API.CONSUMER.CREATE.TAVO_TEST2027",
                          "$JS.API.CONSUMER.CREATE.TAVO_TEST2027.>",
                          "$JS.API.CONSUMER.DELETE.TAVO_TEST2027.>", "$JS.FC.>", "_INBOX.>"]},
        subscribe: {allow: ["_INBOX.>", "$JS.>", "tavo-here.TEST2027.*"]}}}
    ]
  }
}
"""


def test_credentials_and_permissions():
    import test_board as tb
    root = setup(2)
    srv = Server(root, conf_extra=USERS).start()
    ps = []
    board = None
    try:
        for name in ("RUN1", "MULT2", "BOARD"):
            creds = os.path.join(root, name + ".pw")
            with open(creds, "w") as f:
                f.write("user %s\npassword pw%ssecret\n" % (name, name))
            if name != "BOARD":
                ps.append(Position(root, name, srv.url(), extra="SHARECREDS %s" % creds))
        for p in ps:
            p.start()
        log_some(ps[0], "JA1P", 2)
        log_some(ps[1], "JA2P", 2)
        wait_until(lambda: converged(ps), "with users and permissions")
        # Each announces itself under its own name and hears the other.
        for p in ps:
            wait_until(lambda p=p: "UP2p" in p.row(1), "two present at %s" % p.station)
        # The board's read-only user reads the stream and hears them.
        board = tb.Board(None, root, extra=["--share", srv.url(), "--share-name", "TEST2027",
                                            "--creds", os.path.join(root, "BOARD.pw")])

        def both_online():
            st = board.state() or {}
            return sorted((q["name"], q["qsos"], q["online"]) for q in st.get("positions", [])) == [
                ("MULT2", 2, True), ("RUN1", 2, True)]
        wait_until(both_online, "the board reading as BOARD")
        board.stop()
        board = None
        for p in ps:
            p.exit()
        for p in ps:
            assert b"secret" not in p.t.written()
            assert "secret" not in share_log(p)
            for f in os.listdir(p.share_dir()):
                with open(os.path.join(p.share_dir(), f), "rb") as fh:
                    assert b"secret" not in fh.read(), f
    finally:
        if board:
            board.stop()
        finish(ps, [srv], root)


def test_replaced_machine_rebuilds_its_log():
    root = setup(2)
    srv = Server(root).start()
    a = Position(root, "RUN1", srv.url())
    b = Position(root, "MULT2", srv.url())
    ps = [a, b]
    try:
        a.start()
        b.start()
        log_some(a, "JA1R", 6)
        log_some(b, "JA2R", 2)
        # A delete, so the log is not just appends.
        a.t.keys("Up")
        a.t.keys("Delete")
        a.t.wait_for(lambda s: "Hit ESC to cancel" in s, "delete question")
        a.t.keys("y")
        wait_until(lambda: len(records(a.bin())) == 5, "the delete")
        a.exit()
        with open(a.bin(), "rb") as f:
            original = f.read()
        wait_until(lambda: converged(ps), "before the machine dies")
        wipe_machine(a)
        a.start(banner=False)
        a.t.wait_for(lambda s: "Rebuild this position's log" in s, "the rebuild question")
        a.t.keys("Y")
        a.t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        a.t.keys("x")
        a.t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "contest screen")
        with open(a.bin(), "rb") as f:
            assert f.read() == original
        log_some(a, "JA1N", 2)
        wait_until(lambda: converged(ps), "after the rebuild")
        for p in ps:
            no_doubles(p)
            p.exit()
    finally:
        finish(ps, [srv], root)


def test_declined_rebuild_keeps_the_stream():
    """A replaced machine whose operator declines the rebuild logs as a
    single station for that run; the stream and every replica keep the
    position's contacts. At the next start its log lacks them, so it is
    still not sent in their place."""
    root = setup(2)
    srv = Server(root).start()
    a = Position(root, "RUN1", srv.url())
    b = Position(root, "MULT2", srv.url())
    ps = [a, b]
    try:
        a.start()
        b.start()
        log_some(a, "JA1O", 3)
        wait_until(lambda: converged(ps), "before")
        a.exit()
        kept = records(a.bin())
        wipe_machine(a)
        a.start(banner=False)
        a.t.wait_for(lambda s: "Rebuild this position's log" in s, "the rebuild question")
        a.t.keys("N")
        a.t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        a.t.keys("x")
        a.t.wait_for(lambda s: "Sharing off this run" in s and "RUN1's 3 contacts" in s,
                     "the notice that sharing is off")
        log_some(a, "JA1Q", 1)
        wait_until(lambda: len(records(a.bin())) == 1, "the new log's contact")
        assert not os.path.exists(a.share_dir())
        a.exit()
        # The next start: the log holds JA1Q000 only; nothing goes out.
        a.start()
        a.t.wait_for(lambda s: "Sharing holds" in s, "the notice that nothing is sent")
        assert "nothing is sent: this log lacks 3 of RUN1's contacts" in share_log(a)
        # The link works both ways meanwhile: MULT2's contact reaches RUN1.
        log_some(b, "JA2Q", 1)
        wait_until(lambda: len(a.replica_of("MULT2")[1]) == 1, "MULT2's contact at RUN1")
        assert b.replica_of("RUN1")[1] == kept
        assert [call_of(r) for r in records(a.bin())] == ["JA1Q000"]
        # Held at every start from now on, read back and told again.
        a.exit()
        assert os.path.exists(os.path.join(a.share_dir(), "held"))
        a.start()
        a.t.wait_for(lambda s: "Sharing holds" in s, "held again at the next start")
        log_some(a, "JA1R", 1)
        log_some(b, "JA2R", 1)
        wait_until(lambda: len(a.replica_of("MULT2")[1]) == 2, "MULT2's next contact at RUN1")
        for p in ps:
            p.exit()
        assert b.replica_of("RUN1")[1] == kept
    finally:
        finish(ps, [srv], root)


if __name__ == "__main__":
    tests = [test_kills_of_a_position_and_of_the_server,
             test_one_server_of_a_cluster_of_three_killed, test_storage_full_then_room_again,
             test_bad_events_are_refused_and_never_applied,
             test_a_damaged_own_record_waits_until_mended, test_credentials_and_permissions,
             test_replaced_machine_rebuilds_its_log, test_declined_rebuild_keeps_the_stream]
    beside = [test_a_position_cut_off_for_minutes]
    only = sys.argv[1:]
    run_tests([(t.__name__, t) for t in tests if not only or t.__name__ in only],
              beside=[(t.__name__, t) for t in beside if not only or t.__name__ in only])
