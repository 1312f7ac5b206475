"""The programs as an operator first meets them: --help and --version answer
on a terminal without changing its modes or touching a file, and make
install puts the programs, manual pages and sample files under DESTDIR
where the installed programs run."""

import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import termios

BIN = os.path.abspath(os.environ.get("TAVO_BIN", "build"))
SRC = os.path.abspath(os.environ.get("TAVO_SRC", "."))
PROGRAMS = ["tavo", "suvexqt", "tavo-keys", "tavo-export"]


def on_terminal(argv, cwd):
    """Runs argv with a pseudo-terminal as its terminal; returns the exit
    code, what it printed, and the terminal's modes before and after."""
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    p = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                         close_fds=True, start_new_session=True)
    out = b""
    while True:
        r, _, _ = select.select([master], [], [], 5)
        if not r:
            if p.poll() is not None:
                break
            p.kill()
            raise AssertionError("%s did not end: %r" % (argv, out))
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        if p.poll() is not None and not select.select([master], [], [], 0.1)[0]:
            break
    rc = p.wait(5)
    after = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    return rc, out.decode("utf-8", "replace"), before, after


def test_help_and_version():
    for prog in PROGRAMS:
        with tempfile.TemporaryDirectory() as d:
            rc, out, before, after = on_terminal([os.path.join(BIN, prog), "--help"], d)
            assert rc == 0, (prog, out)
            assert "Usage: " + prog in out and "--version" in out, (prog, out)
            assert before == after, "%s --help changed the terminal's modes" % prog
            assert "\x1b[" not in out, "%s --help wrote an escape sequence" % prog
            assert os.listdir(d) == [], "%s --help left %s" % (prog, os.listdir(d))
            rc, out, before, after = on_terminal([os.path.join(BIN, prog), "--version"], d)
            lines = out.strip().splitlines()
            assert rc == 0 and len(lines) == 1 and lines[0].startswith(prog + " "), (prog, out)
            assert before == after and os.listdir(d) == []
    # tavo's option list names every option of its manual page's OPTIONS.
    rc, out, _, _ = on_terminal([os.path.join(BIN, "tavo"), "--help"], "/")
    for form in ["-B-", "-Cn", "-CL", "-Gname", "-J", "-Lnn", "-PC[mmdd]", "-RSnn", "-Rx",
                 "-SBname", "-SCname", "-SPname", "-Sn", "-TI"]:
        assert form in out, (form, out)


def test_without_a_terminal():
    """Without a terminal tavo starts nothing, says why and ends with a code
    of its own (1 is the code of a normal exit)."""
    with tempfile.TemporaryDirectory() as d:
        r = subprocess.run([os.path.join(BIN, "tavo"), "LOG"], cwd=d, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=20)
        assert r.returncode == 11, r
        assert "terminal" in r.stderr, r.stderr
        assert os.listdir(d) == [], os.listdir(d)


def test_install_into_destdir():
    with tempfile.TemporaryDirectory() as dest:
        env = dict(os.environ, DESTDIR=dest)
        r = subprocess.run(["cmake", "--install", BIN, "--prefix", "/usr"], env=env,
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        root = os.path.join(dest, "usr")
        for prog in PROGRAMS:
            path = os.path.join(root, "bin", prog)
            assert os.access(path, os.X_OK), path
        for page in ["tavo.1", "suvexqt.1", "tavo-keys.1", "tavo-export.1"]:
            assert os.path.isfile(os.path.join(root, "share/man/man1", page)), page
        examples = os.path.join(root, "share/tavo/examples")
        assert os.path.isfile(os.path.join(examples, "tavo.cfg"))
        assert os.path.isfile(os.path.join(root, "share/doc/tavo/KEYS.md"))
        r = subprocess.run([os.path.join(root, "bin", "tavo"), "--version"],
                           capture_output=True, text=True)
        assert r.returncode == 0 and r.stdout.startswith("tavo "), r
        if shutil.which("man"):
            r = subprocess.run(["man", "-l", os.path.join(root, "share/man/man1/tavo.1")],
                               capture_output=True, text=True,
                               env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
            assert r.returncode == 0 and "SYNOPSIS" in r.stdout, r.stderr


if __name__ == "__main__":
    test_help_and_version()
    test_without_a_terminal()
    test_install_into_destdir()
    print("test_cli: 3 passed, 0 failed")
    sys.exit(0)
