"""The radio's frequency kept with every contact, against a real rigctld
(hamlib's dummy rig): logged with the reading of the moment, none without a
rig; through a kill and a restart, every edit-mode change (edit, insert,
delete, band and mode runs), the exit rewrite and its .bak; written by the
exports (Cabrillo in kHz, ADIF FREQ in MHz, the band edge where there is
none). Then tavo tuning the radio from its band key (RIGTUNE ON): the last
frequency used on the band, else the band's start, and never while the
keyer sends."""

import os
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from test_rig import Rigctld, entry, field, free_port, leave  # noqa: E402
from test_tavo import CFG, contact, row  # noqa: E402
from tmuxlib import Tmux, bin_path, find_child, run_tests, start_tavo, text_at  # noqa: E402

ENTRY = 40  # bytes of one side-file entry: the record, then the Hz


def side(path):
    """(call, band, mode, Hz) of each entry of a side file."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    for i in range(0, len(data) - len(data) % ENTRY, ENTRY):
        call = data[i + 4:i + 14].decode().strip()
        band, mode = data[i + 24], data[i + 25]
        (hz,) = struct.unpack("<Q", data[i + 32:i + 40])
        out.append((call, band, mode, hz))
    return out


def calls_in_log(path):
    with open(path, "rb") as f:
        data = f.read()
    return [data[i + 4:i + 14].decode().strip() for i in range(0, len(data) - 31, 32)]


def wait_until(get, want, what, timeout=10.0):
    """Waits until get() gives want."""
    end = time.time() + timeout
    got = None
    while time.time() < end:
        got = get()
        if got == want:
            return
        time.sleep(0.05)
    raise AssertionError("%s: %r, not %r" % (what, got, want))


def wait_side(path, want, what):
    wait_until(lambda: side(path) if os.path.exists(path) else None, want, what)


def press(t, key):
    """A key of edit mode, and the screen or the cursor answering it."""
    before = (t.screen_text(), t.fmt("#{cursor_x},#{cursor_y}"))
    t.keys(key)
    t.wait_for(lambda s: (s, t.fmt("#{cursor_x},#{cursor_y}")) != before, key + " answered")


def logged(t, call, exch, band):
    contact(t, call, exch)
    t.wait_for(lambda s: (call.ljust(10) + "599" + exch) in row(s, 22) and
               text_at(row(s, 22), 24, 4).strip() == band, call + " logged")


def radio(rig):
    out = subprocess.run(["rigctl", "-m", "2", "-r", "127.0.0.1:%d" % rig.port, "f", "m"],
                         capture_output=True, text=True, timeout=10, check=True).stdout.split()
    return int(out[0]), out[1]


def wait_radio(rig, hz, what, timeout=10.0):
    wait_until(lambda: radio(rig)[0], hz, what, timeout)


def export(work, *args, name="freq"):
    r = subprocess.run([os.path.abspath(bin_path("tavo-export")), "--year", "2026", "-o", "-"] +
                       list(args) + [name], cwd=work, capture_output=True, timeout=60,
                       env=dict(os.environ, TZ="UTC"))
    assert r.returncode == 0, r.stderr
    return r.stdout.decode()


def test_frequencies_beside_the_log():
    rig = Rigctld(free_port()).start()
    try:
        rig.set("F", "14025000", "M", "CW", "0")
        cfg = CFG + "RIGCTLD 127.0.0.1:%d\n" % rig.port
        with Tmux() as t:
            work = start_tavo(t, cfg, "freq")
            frq = os.path.join(work, "freq.frq")
            t.wait_for(lambda s: entry(s)[1] == "14", "14 MHz from the rig")
            logged(t, "JA1AAA", "TK", "14")
            rig.set("F", "14030000")
            t.wait_for(lambda s: field(s).startswith("14030.00"), "14030 read")
            logged(t, "JA1BBB", "TK", "14")
            rig.set("F", "21025000")
            t.wait_for(lambda s: entry(s)[1] == "21", "21 MHz from the rig")
            logged(t, "JA1CCC", "TK", "21")
            # Without a rig: no frequency, the band edge stands.
            rig.stop()
            t.wait_for(lambda s: field(s).startswith("no rig"), "no rig")
            logged(t, "JA1DDD", "TK", "21")
            rig.start()
            rig.set("F", "21040000", "M", "CW", "0")
            t.wait_for(lambda s: field(s).startswith("21040.00"), "rig back")
            logged(t, "JA1EEE", "TK", "21")
            want = [("JA1AAA", 3, 1, 14025000), ("JA1BBB", 3, 1, 14030000),
                    ("JA1CCC", 4, 1, 21025000), ("JA1DDD", 4, 1, 0),
                    ("JA1EEE", 4, 1, 21040000)]
            wait_side(frq, want, "five logged")

            # Killed: every frequency is on disk already.
            os.kill(find_child(t.pane_pid(), "tavo"), signal.SIGKILL)
            t.wait_for(lambda s: "Killed" in s or s.rstrip().endswith("$"), "killed")
            assert side(frq) == want
            t.run("clear; %s freq" % os.path.abspath(bin_path("tavo")))
            t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
            t.keys("x")
            t.wait_for(lambda s: "Multipliers" in s and "August" not in s, "restarted")

            # Edit mode: the call of JA1CCC corrected keeps its frequency.
            t.keys("Up")
            t.keys("Up", "Up")
            t.keys("Enter")
            t.keys("C-w")
            t.send_literal("JA1CCX")
            t.keys("Enter")
            want[2] = ("JA1CCX", 4, 1, 21025000)
            wait_side(frq, want, "an edit")
            # A contact inserted before it has none.
            press(t, "IC")
            t.send_literal("JR1INS")
            t.keys("Space")
            t.send_literal("TK")
            t.keys("Enter")
            want.insert(2, ("JR1INS", 4, 1, 0))
            wait_side(frq, want, "an insert")
            # JA1BBB deleted: the later ones move up with theirs.
            press(t, "Up")
            t.keys("DC")
            t.wait_for(lambda s: "Hit ESC to cancel" in s, "delete question")
            t.keys("y")
            del want[1]
            wait_side(frq, want, "a delete")
            # The mode of the last two to SSB: kept; their band to 28 MHz:
            # 21 MHz readings are no 28 MHz frequencies.
            for _ in range(3):
                press(t, "Down")
            t.keys("m")
            t.wait_for(lambda s: "以下のＱＳＯのモードを変更します" in s, "mode list")
            t.keys("Down", "Enter")  # CW, SSB, FM, AM
            want[3] = ("JA1DDD", 4, 0, 0)
            want[4] = ("JA1EEE", 4, 0, 21040000)
            wait_side(frq, want, "a mode run")
            press(t, "Down")
            t.keys("b")
            t.wait_for(lambda s: "以下のＱＳＯのバンドを変更します" in s, "band list")
            t.keys("Down", "Down", "Down", "Down", "Down", "Enter")
            want[4] = ("JA1EEE", 5, 0, 0)
            wait_side(frq, want, "a band run")
            assert calls_in_log(os.path.join(work, "freq.bin")) == [w[0] for w in want]
            t.keys("Escape")
            t.wait_for(lambda s: t.fmt("#{cursor_y}") == "22", "the cursor on the entry line")
            leave(t)
            # The exit rewrite keeps them, and the .bak's side file is the
            # one before the last rotation.
            assert side(frq) == want
            bak = side(frq + ".bak")
            assert [b[0] for b in bak] == calls_in_log(os.path.join(work, "freq.bak")), bak

            # The exports: kHz and MHz where a frequency is kept, the band
            # edge where none is.
            cab = [l for l in export(work).split("\r\n") if l.startswith("QSO:")]
            assert [l[5:10].strip() for l in cab] == ["14025", "21000", "21025", "21000",
                                                      "28000"], cab
            adi = export(work, "--format", "adif")
            recs = adi.split("<EOR>")[:-1]
            freqs = [r.split("<FREQ:")[1].split(">")[1].split()[0] if "<FREQ:" in r else None
                     for r in recs]
            assert freqs == ["14.025", None, "21.025", None, None], freqs
            # A log named through a symbolic link: tavo keeps the side file
            # beside the file itself, and the export finds it there.
            os.symlink(os.path.join(work, "freq.bin"), os.path.join(work, "linked.bin"))
            assert export(work, name="linked").split("QSO:")[1:] == \
                export(work).split("QSO:")[1:]
    finally:
        rig.stop()


def test_tavo_tunes_the_radio():
    rig = Rigctld(free_port()).start()
    try:
        rig.set("F", "14025000", "M", "CW", "0")
        cfg = CFG + "RIGCTLD 127.0.0.1:%d\nRIGTUNE ON\n" % rig.port
        with Tmux() as t:
            start_tavo(t, cfg, "tune")
            t.wait_for(lambda s: entry(s)[1] == "14" and field(s).startswith("14025.00"),
                       "14 MHz from the rig")
            # b: the next band, never used: its CW start.
            t.keys("b")
            wait_radio(rig, 21010000, "21 MHz start")
            assert radio(rig)[1] == "CW"
            t.wait_for(lambda s: field(s).startswith("21010.00") and entry(s)[1] == "21",
                       "the reading follows")
            # The radio tuned by hand is followed as before, and remembered.
            rig.set("F", "21033000")
            t.wait_for(lambda s: field(s).startswith("21033.00"), "tuned by hand")
            t.keys("b")
            wait_radio(rig, 28010000, "28 MHz start")
            rig.set("F", "14025000")
            t.wait_for(lambda s: entry(s)[1] == "14", "back on 14 from the radio")
            for _ in range(10):  # following the radio sets nothing
                assert radio(rig)[0] == 14025000, "tuned while following"
                time.sleep(0.05)
            t.keys("b")
            wait_radio(rig, 21033000, "the last frequency used on 21")
            # While the keyer sends, the radio stays; it follows once done.
            rig.set("F", "14025000")
            t.wait_for(lambda s: entry(s)[1] == "14", "14 again")
            t.keys("F1")
            t.keys("b")
            t.wait_for(lambda s: entry(s)[1] == "21", "21 on the entry line")
            for _ in range(10):
                assert radio(rig)[0] == 14025000, "tuned while sending"
                time.sleep(0.05)
            wait_radio(rig, 21033000, "tuned after the message", timeout=30)
            leave(t)
    finally:
        rig.stop()


if __name__ == "__main__":
    run_tests([
        ("frequencies beside the log", test_frequencies_beside_the_log),
        ("tavo tunes the radio", test_tavo_tunes_the_radio),
    ])
