"""Helpers of the sharing tests: NATS servers on loopback ports started and
stopped by the test, positions of a station in tmux, and an independent
reader of the log and replica files."""

import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

from tmuxlib import Tmux, bin_path

FMT = "<BBh10sB9sBBBBBHB"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(pred, what, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %s" % what)


class Server:
    """One nats-server with JetStream on a loopback port; a cluster member
    when routes are given."""

    def __init__(self, root, name="n1", port=None, cluster_port=None, routes=None, conf_extra="",
                 max_file=None):
        self.root = root
        self.name = name
        self.port = port or free_port()
        self.cluster_port = cluster_port
        self.routes = routes or []
        self.store = os.path.join(root, "store-" + name)
        self.conf = os.path.join(root, name + ".conf")
        self.conf_extra = conf_extra
        self.max_file = max_file
        self.proc = None

    def url(self):
        return "nats://127.0.0.1:%d" % self.port

    def write_conf(self):
        js = "jetstream { store_dir: %s" % self.store
        if self.max_file:
            js += ", max_file_store: %d" % self.max_file
        js += " }\n"
        text = "server_name: %s\nlisten: 127.0.0.1:%d\n%s" % (self.name, self.port, js)
        if self.cluster_port:
            text += "cluster { name: station, listen: 127.0.0.1:%d, routes: [%s] }\n" % (
                self.cluster_port, ", ".join("nats-route://127.0.0.1:%d" % r for r in self.routes))
        text += self.conf_extra
        with open(self.conf, "w") as f:
            f.write(text)

    def start(self):
        self.write_conf()
        log = open(os.path.join(self.root, self.name + ".log"), "ab")
        self.proc = subprocess.Popen(["nats-server", "-c", self.conf], stdout=log, stderr=log)
        wait_until(self.listening, "nats-server %s on port %d" % (self.name, self.port))
        return self

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        self.proc = None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.kill()
        self.proc = None


def records(path):
    """The 32-byte records of a log file."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    return [data[i:i + 32] for i in range(0, len(data) - len(data) % 32, 32)]


def call_of(rec):
    return struct.unpack(FMT, rec)[3].decode().rstrip()


def replica(path):
    """(applied, bin records, mem records) of a replica file, read by its
    own layout: magic, applied, record counts, records."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"TAVOREP1", path
    applied, nbin, nmem = struct.unpack("<QQQ", data[8:32])
    body = data[32:]
    assert len(body) == nbin * 32 + nmem * 256, path
    bins = [body[i * 32:(i + 1) * 32] for i in range(nbin)]
    mems = [body[nbin * 32 + i * 256:nbin * 32 + (i + 1) * 256] for i in range(nmem)]
    return applied, bins, mems


CFG = """MYCALL JA1ZZZ
PROV TK
WPM 30
POWER --
STATION %(station)s
SHARE %(urls)s
SHARENAME %(name)s
%(extra)s
"""


class Position:
    """One tavo of the station in a tmux of its own."""

    def __init__(self, root, station, urls, name="TEST2027", extra="", log="station"):
        self.station = station
        self.t = Tmux()
        self.work = os.path.join(root, station)
        os.makedirs(self.work, exist_ok=True)
        self.log = log
        with open(os.path.join(self.work, "tavo.cfg"), "w") as f:
            f.write(CFG % {"station": station, "urls": urls, "name": name, "extra": extra})
        self.started = False

    def start(self, banner=True):
        if not self.started:
            self.t.start_shell()
            self.started = True
        self.t.run("cd %s && unset BAK && %s %s" % (self.work, os.path.abspath(bin_path("tavo")),
                                                      self.log))
        if banner:
            self.t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
            self.t.keys("x")
            self.t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "contest screen")
        return self

    def row(self, n):
        return self.t.screen()[n - 1]

    def contact(self, call, exchange):
        self.t.send_literal(call)
        self.t.keys("Space")
        self.t.send_literal(exchange)
        self.t.keys("Enter")

    def bin(self):
        return os.path.join(self.work, self.log + ".bin")

    def share_dir(self):
        return os.path.join(self.work, self.log + ".share")

    def replica_of(self, station):
        p = os.path.join(self.share_dir(), station + ".rep")
        return replica(p) if os.path.exists(p) else (0, [], [])

    def pid(self):
        from tmuxlib import find_child
        return find_child(self.t.pane_pid(), "tavo")

    def exit(self):
        # An Esc that leaves the edit mode can be lost when it comes while
        # the terminal is busy: the edit loop is left again before retrying.
        for attempt in range(3):
            self.t.keys("M-x")
            try:
                self.t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question", timeout=3)
                break
            except AssertionError:
                if attempt == 2:
                    raise
                self.t.keys("Escape")
                time.sleep(0.1)
                if "Main" in self.t.screen_text():
                    self.t.keys("Escape")
        self.t.keys("y")
        self.t.wait_for(lambda s: s.rstrip().endswith("$"), "the shell again")

    def kill(self):
        """SIGKILL, as a power cut would; the shell's terminal made sane."""
        pid = self.pid()
        os.kill(pid, signal.SIGKILL)
        wait_until(lambda: self.pid() is None, "%s gone" % self.station)
        self.t.run("stty sane; clear")
        self.t.wait_for(lambda s: s.strip() == "$", "the shell again")

    def close(self):
        self.t.close()
