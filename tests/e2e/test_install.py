"""make install and make uninstall as an operator runs them: the tree an
install leaves under DESTDIR/PREFIX (stripped programs, manual pages,
samples, documents), a few lines of output, and an uninstall with the same
PREFIX and DESTDIR that gives back exactly the tree as it was before, the
folders the install made included and nothing of anybody else's; two
installs side by side; an uninstall with nothing installed. The installed
tavo, started in an empty folder, names the installed sample."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, run_tests  # noqa: E402

SRC = os.path.realpath(os.environ.get("TAVO_SRC",
                                      os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD = os.path.realpath(os.environ.get("TAVO_BIN", "build"))
PROGRAMS = ["tavo", "suvexqt", "tavo-export", "tavo-keys"]


def make(*args):
    r = subprocess.run(["make", "--no-print-directory", "-C", SRC, "BUILD=" + BUILD] +
                       list(args), capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def tree(root):
    """Every file and folder under root, relative, folders ending in '/'."""
    out = set()
    for d, dirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        for x in dirs:
            out.add(os.path.normpath(os.path.join(rel, x)) + "/")
        for x in files:
            out.add(os.path.normpath(os.path.join(rel, x)))
    return out


def is_stripped(path):
    r = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True)
    assert r.returncode == 0, (path, r.stderr)
    return ".symtab" not in r.stdout and ".debug_info" not in r.stdout


def check_installed(root, prefix):
    """The install's files under root/prefix; returns the set of them."""
    p = root + prefix
    bins = sorted(os.listdir(p + "/bin"))
    for name in PROGRAMS:
        assert name in bins, bins
    for name in [b for b in bins if b.startswith(("tavo", "suvexqt"))]:
        assert is_stripped(os.path.join(p, "bin", name)), name + " is not stripped"
        assert os.access(os.path.join(p, "bin", name), os.X_OK), name
        assert os.path.isfile(os.path.join(p, "share/man/man1", name + ".1")), name
    for page in os.listdir(os.path.join(SRC, "docs/man")):
        assert os.path.isfile(os.path.join(p, "share/man/man1", page)), page
    for sample in os.listdir(os.path.join(SRC, "examples")):
        a = open(os.path.join(SRC, "examples", sample), "rb").read()
        b = open(os.path.join(p, "share/tavo/examples", sample), "rb").read()
        assert a == b, sample
    for doc in ["README.md", "KEYS.md", "HARDWARE.md"]:
        assert os.path.isfile(os.path.join(p, "share/doc/tavo", doc)), doc
    return tree(root)


def test_install_and_uninstall_into_an_empty_destdir():
    d = tempfile.mkdtemp(prefix="tavo-install-")
    try:
        before = tree(d)
        rc, out = make("install", "PREFIX=/usr", "DESTDIR=" + d)
        assert rc == 0, out
        lines = [l for l in out.splitlines() if l.strip()]
        assert len(lines) <= 8, out
        assert "installed" in out and d + "/usr" in out, out
        assert "make uninstall PREFIX=/usr DESTDIR=%s" % d in out, out
        check_installed(d, "/usr")
        # Nothing outside DESTDIR/PREFIX.
        assert all(x.startswith("usr/") or x == "usr/" for x in tree(d)), tree(d)
        rc, out = make("uninstall", "PREFIX=/usr", "DESTDIR=" + d)
        assert rc == 0, out
        assert re.search(r"removed \d+ files and \d+ folders", out), out
        assert tree(d) == before, tree(d) - before
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_uninstall_keeps_what_was_there_before():
    """Folders that were there stay, with the files of others in them; a
    file someone put into a folder the install made keeps that folder."""
    d = tempfile.mkdtemp(prefix="tavo-install-")
    try:
        for f in ["usr/bin/other", "usr/share/man/man1/other.1", "usr/share/doc/other/README"]:
            os.makedirs(os.path.dirname(os.path.join(d, f)), exist_ok=True)
            with open(os.path.join(d, f), "w") as fh:
                fh.write("not tavo's\n")
        os.makedirs(os.path.join(d, "usr/share/tavo-empty"))
        before = tree(d)
        rc, out = make("install", "PREFIX=/usr/", "DESTDIR=" + d + "/")
        assert rc == 0, out
        check_installed(d, "/usr")
        stray = os.path.join(d, "usr/share/tavo/examples/mine.cfg")
        with open(stray, "w") as fh:
            fh.write("the operator's own\n")
        rc, out = make("uninstall", "PREFIX=/usr", "DESTDIR=" + d)
        assert rc == 0, out
        assert "kept" in out, out
        assert tree(d) == before | {"usr/share/tavo/", "usr/share/tavo/examples/",
                                    "usr/share/tavo/examples/mine.cfg"}, tree(d) ^ before
        for f in ["usr/bin/other", "usr/share/man/man1/other.1"]:
            assert open(os.path.join(d, f)).read() == "not tavo's\n", f
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_two_installs_side_by_side():
    """An uninstall removes its own install only: another PREFIX in the same
    DESTDIR, and the same PREFIX without DESTDIR, are left alone."""
    d = tempfile.mkdtemp(prefix="tavo-install-")
    try:
        assert make("install", "PREFIX=/usr", "DESTDIR=" + d)[0] == 0
        usr = tree(d)
        assert make("install", "PREFIX=/opt/tavo", "DESTDIR=" + d)[0] == 0
        both = tree(d)
        # A second install over the first keeps its record of the folders.
        rc, out = make("install", "PREFIX=/opt/tavo", "DESTDIR=" + d)
        assert rc == 0, out
        rc, out = make("uninstall", "PREFIX=/opt/tavo", "DESTDIR=" + d)
        assert rc == 0, out
        assert tree(d) == usr, tree(d) ^ usr
        check_installed(d, "/usr")
        assert both - usr and all(x.startswith("opt") for x in both - usr), both - usr
        rc, out = make("uninstall", "PREFIX=/usr", "DESTDIR=" + d)
        assert rc == 0, out
        assert tree(d) == set(), tree(d)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_uninstall_without_an_install():
    d = tempfile.mkdtemp(prefix="tavo-install-")
    try:
        os.makedirs(os.path.join(d, "usr/bin"))
        rc, out = make("uninstall", "PREFIX=/usr", "DESTDIR=" + d)
        assert rc != 0, out
        assert "nothing of tavo is installed under %s/usr" % d in out, out
        assert tree(d) == {"usr/", "usr/bin/"}, tree(d)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_installed_tavo_names_the_installed_sample():
    """Started from an empty folder, the installed tavo tells where its
    sample is and how to copy it; --help names the installed documents."""
    d = tempfile.mkdtemp(prefix="tavo-install-")
    try:
        assert make("install", "PREFIX=/usr/local", "DESTDIR=" + d)[0] == 0
        prog = d + "/usr/local/bin/tavo"
        sample = d + "/usr/local/share/tavo/examples/tavo.cfg"
        help_ = subprocess.run([prog, "--help"], capture_output=True, text=True).stdout
        assert d + "/usr/local/share/doc/tavo/KEYS.md" in help_, help_
        assert d + "/usr/local/share/doc/tavo/HARDWARE.md" in help_, help_
        with Tmux(width=160) as t:
            work = os.path.join(t.dir, "empty")
            os.mkdir(work)
            t.start_shell()
            t.run("cd %s && %s -Gfield" % (work, prog))
            s = t.wait_for(lambda s: "Copy the sample" in s, "the sample line")
            assert "field.CFG がみつかりません" in s, s
            assert "Copy the sample settings: cp %s field.CFG" % sample in s, s
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    run_tests([
        ("install and uninstall into an empty DESTDIR",
         test_install_and_uninstall_into_an_empty_destdir),
        ("uninstall keeps what was there before", test_uninstall_keeps_what_was_there_before),
        ("two installs side by side", test_two_installs_side_by_side),
        ("uninstall without an install", test_uninstall_without_an_install),
        ("the installed tavo names the installed sample",
         test_installed_tavo_names_the_installed_sample),
    ])
