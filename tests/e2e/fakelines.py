"""The other end of the packet terminal's line for end-to-end tests: a fake
DX cluster node on 127.0.0.1 (login prompt, telnet negotiation, spot lines
at a steady rate, a burst on request, a hang-up on request) and a fake TNC
on a pseudo-terminal. Both run in threads of the test and stop by
themselves after a bounded time."""

import os
import select
import socket
import threading
import time

IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251
ECHO, SGA, TTYPE = 1, 3, 24


def strip_telnet(data):
    """data without its telnet commands (IAC verb option, IAC other)."""
    out, i = bytearray(), 0
    while i < len(data):
        if data[i] == IAC and i + 1 < len(data) and data[i + 1] == IAC:
            out.append(IAC)
            i += 2
        elif data[i] == IAC:
            i += 3 if i + 1 < len(data) and data[i + 1] in (WILL, WONT, DO, DONT) else 2
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


class FakeCluster:
    def __init__(self, spot_every=0.2, lifetime=60.0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(2)
        self.port = self.sock.getsockname()[1]
        self.spot_every = spot_every
        self.deadline = time.time() + lifetime
        self.received = b""      # what the client sent, telnet bytes included
        self.login = None
        self.connections = 0
        self.closed_by_peer = threading.Event()
        self._burst = threading.Event()
        self._drop = threading.Event()
        self.burst_done = threading.Event()
        self.spots = 0
        self.peer = None
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def burst(self):
        self._burst.set()

    def taken(self):
        """True once everything sent has left both ends' socket queues: the
        client has read it all (the kernel's TCP table, both directions)."""
        def addr(host, port):
            return "%08X:%04X" % (int.from_bytes(socket.inet_aton(host), "little"), port)
        ends = {(addr(*self.peer), addr("127.0.0.1", self.port)),
                (addr("127.0.0.1", self.port), addr(*self.peer))}
        seen = 0
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if (fields[1], fields[2]) in ends:
                    seen += 1
                    tx, rx = fields[4].split(":")
                    if int(tx, 16) or int(rx, 16):
                        return False
        return seen == 2

    def drop(self):
        self._drop.set()

    def close(self):
        self.deadline = 0
        self._thread.join(5)
        self.sock.close()

    def _serve(self):
        while time.time() < self.deadline:
            r, _, _ = select.select([self.sock], [], [], 0.1)
            if not r:
                continue
            conn, self.peer = self.sock.accept()
            self.connections += 1
            self._session(conn)

    def _session(self, conn):
        conn.sendall(bytes([IAC, DO, TTYPE, IAC, WILL, ECHO, IAC, WILL, SGA]) +
                     b"\r\nWelcome to the test node\r\nlogin: ")
        line = b""
        next_spot = None
        try:
            while time.time() < self.deadline:
                if self._drop.is_set():
                    self._drop.clear()
                    conn.shutdown(socket.SHUT_RDWR)
                    return
                if self._burst.is_set():
                    self._burst.clear()
                    block = b"".join(b"BURST %05d %s\r\n" % (i, b"x" * 60) for i in range(700))
                    conn.sendall(block + b"END OF BURST\r\n")
                    self.burst_done.set()
                r, _, _ = select.select([conn], [], [], 0.02)
                if r:
                    data = conn.recv(4096)
                    if not data:
                        self.closed_by_peer.set()
                        return
                    self.received += data
                    if self.login is None:
                        line += data
                        text = strip_telnet(line)
                        if b"\r" in text:
                            self.login = text.split(b"\r")[0].strip().decode("ascii", "replace")
                            conn.sendall(b"Hello %s, this is the test node\r\n" %
                                         self.login.encode())
                            next_spot = time.time()
                if next_spot is not None and time.time() >= next_spot:
                    self.spots += 1
                    conn.sendall(b"DX de JA1AAA:     7012.0  JA2BBB       spot %04d       %04dZ\r\n"
                                 % (self.spots, self.spots % 2400))
                    next_spot += self.spot_every
        except OSError:
            self.closed_by_peer.set()
        finally:
            conn.close()


class FakeTnc:
    """The master side of a pseudo-terminal; tavo opens the slave as COM1."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        self.received = b""

    def send(self, data):
        os.write(self.master, data)

    def read(self, timeout=0.2):
        end = time.time() + timeout
        while time.time() < end:
            r, _, _ = select.select([self.master], [], [], 0.02)
            if r:
                try:
                    self.received += os.read(self.master, 4096)
                except OSError:
                    break
        return self.received

    def close(self):
        os.close(self.master)
