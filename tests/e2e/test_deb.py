"""The Debian package as an operator gets it: make deb builds
tavo_<version>_<arch>.deb with lintian clean; its contents (programs in
/usr/bin, compressed manual pages, samples and guides under /usr/share,
nothing elsewhere); installed and removed by dpkg in a tree of its own,
leaving nothing; and, run as root on a machine where tavo is not installed
otherwise, a real apt install of the file and apt remove."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import BUILD_TIMEOUT, run_tests  # noqa: E402

SRC = os.path.realpath(os.environ.get("TAVO_SRC",
                                      os.path.join(os.path.dirname(__file__), "..", "..")))
PROGRAMS = ["tavo", "suvexqt", "tavo-export", "tavo-keys"]
OUT = tempfile.mkdtemp(prefix="tavo-deb-")
STATE = {}


def sh(*args, **kw):
    r = subprocess.run(list(args), capture_output=True, text=True, **kw)
    return r.returncode, r.stdout + r.stderr


def release():
    for line in open(os.path.join(SRC, "CMakeLists.txt")):
        if line.startswith("project(tavo VERSION "):
            return line.split()[2]
    raise AssertionError("no project version")


def package():
    if "deb" not in STATE:
        rc, out = sh("make", "--no-print-directory", "-C", SRC, "deb", "DEBB=" + OUT,
                     "JOBS=4")
        assert rc == 0, out
        arch = sh("dpkg", "--print-architecture")[1].strip()
        deb = os.path.join(OUT, "tavo_%s_%s.deb" % (release(), arch))
        assert os.path.isfile(deb), (os.listdir(OUT), out)
        assert "lintian: no errors, no warnings" in out, out
        STATE["deb"] = deb
    return STATE["deb"]


def contents(deb):
    rc, out = sh("dpkg-deb", "--contents", deb)
    assert rc == 0, out
    # "-rwxr-xr-x root/root 495008 2027-01-02 12:00 ./usr/bin/tavo"
    return {line.split()[5][1:] for line in out.splitlines()}


def test_the_package_is_built_and_lintian_clean():
    deb = package()
    rc, out = sh("lintian", "--fail-on", "error,warning", deb)
    assert rc == 0, out
    rc, out = sh("dpkg-deb", "--field", deb, "Package", "Version", "Depends")
    assert rc == 0, out
    assert "Package: tavo" in out and "Version: %s" % release() in out, out
    assert "libhamlib" in out and "libasound2" in out, out


def test_what_the_package_holds():
    files = contents(package())
    assert all(f == "/" or f.startswith("/usr/") for f in files), files
    bins = {f[len("/usr/bin/"):] for f in files if f.startswith("/usr/bin/") and f != "/usr/bin/"}
    for p in PROGRAMS:
        assert p in bins, bins
    # Every program of the package answers --version with the release.
    STATE["bins"] = sorted(bins)
    for p in bins:
        assert "/usr/share/man/man1/%s.1.gz" % p in files, p
    assert not [f for f in files if f.startswith("/usr/share/man/") and f.endswith(".1")]
    for sample in os.listdir(os.path.join(SRC, "examples")):
        assert "/usr/share/tavo/examples/" + sample in files, sample
    for doc in ["README.md", "KEYS.md", "HARDWARE.md", "copyright", "changelog.gz"]:
        assert "/usr/share/doc/tavo/" + doc in files, doc
    # What is inside works: the programs tell the release, the stripped
    # binaries carry no symbol table, the guides lie where --help says.
    root = tempfile.mkdtemp(prefix="tavo-deb-x-")
    try:
        assert sh("dpkg-deb", "-x", package(), root)[0] == 0
        for p in STATE["bins"]:
            rc, out = sh(os.path.join(root, "usr/bin", p), "--version")
            assert rc == 0 and out.split()[:2] == [p, release()], out
            rc, out = sh("readelf", "-S", "-W", os.path.join(root, "usr/bin", p))
            assert ".symtab" not in out, p
        rc, out = sh(os.path.join(root, "usr/bin/tavo"), "--help")
        assert root + "/usr/share/doc/tavo/KEYS.md" in out, out
        rc, out = sh("zcat", os.path.join(root, "usr/share/man/man1/tavo.1.gz"))
        assert ('"tavo %s"' % release()) in out.splitlines()[0], out.splitlines()[0]
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_dpkg_install_and_remove_in_a_tree_of_its_own():
    root = tempfile.mkdtemp(prefix="tavo-deb-root-")
    try:
        admin = os.path.join(root, "var/lib/dpkg")
        os.makedirs(os.path.join(admin, "info"))
        os.makedirs(os.path.join(admin, "updates"))
        open(os.path.join(admin, "status"), "w").close()
        dpkg = ["dpkg", "--instdir=" + root, "--admindir=" + admin, "--force-depends",
                "--force-not-root", "--force-script-chrootless", "--no-triggers"]
        rc, out = sh(*dpkg, "-i", package())
        assert rc == 0, out
        files = contents(package())
        for f in files:
            assert os.path.lexists(root + f), f
        rc, out = sh(*dpkg, "--remove", "tavo")
        assert rc == 0, out
        left = [os.path.join(d, x) for d, ds, fs in os.walk(root) for x in ds + fs
                if not os.path.join(d, x).startswith(os.path.join(root, "var"))]
        assert left == [], left
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_apt_install_and_remove_on_this_machine():
    """As root only, and only where tavo is not installed already: the real
    install pulls what it needs, puts the programs on the path and the
    manual page where man finds it; apt remove leaves nothing of it."""
    if os.geteuid() != 0:
        print("     (not root: the real install is left to CI)")
        return
    with open("/tmp/tavo-deb-install.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # one test run installs at a time
        status = sh("dpkg-query", "-W", "-f=${Status}", "tavo")[1]
        if "install ok installed" in status:
            print("     (tavo is installed on this machine: left as it is)")
            return
        files = contents(package())
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        apt = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300"]
        rc, out = sh(*apt, "install", package(), env=env)
        try:
            assert rc == 0, out
            rc, out = sh("tavo-export", "--version")
            assert rc == 0 and release() in out, out
            rc, out = sh("man", "-w", "tavo-export")
            assert rc == 0 and "/usr/share/man/man1/tavo-export.1.gz" in out, out
        finally:
            rc2, out2 = sh(*apt, "remove", "tavo", env=env)
        assert rc2 == 0, out2
        assert "install ok installed" not in sh("dpkg-query", "-W", "-f=${Status}", "tavo")[1]
        left = [f for f in files if os.path.lexists(f) and not os.path.isdir(f)]
        assert left == [], left
        for d in ["/usr/share/tavo", "/usr/share/doc/tavo"]:
            assert not os.path.exists(d), d


if __name__ == "__main__":
    try:
        run_tests([
            ("make deb builds the package, lintian clean",
             test_the_package_is_built_and_lintian_clean),
            ("what the package holds", test_what_the_package_holds),
            ("dpkg install and remove in a tree of its own",
             test_dpkg_install_and_remove_in_a_tree_of_its_own),
            ("apt install and remove on this machine", test_apt_install_and_remove_on_this_machine),
        ], timeout=BUILD_TIMEOUT)
    finally:
        shutil.rmtree(OUT, ignore_errors=True)
