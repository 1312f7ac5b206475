"""tavo's voice memory in a real terminal (tmux) on ALSA with no sound card:
ALSA's file plugin writes what tavo plays to a WAV file and gives it a
prepared raw file as the microphone. On a phone contact F1 plays message 1
with PTT (the port trace), Esc stops it and drops PTT; Shift+F2 records
TVOICE2A.RAW from the capture input; the voice CQ loop repeats message 1."""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxlib import Tmux, bin_path, run_tests, text_at  # noqa: E402
from test_keyer_exit import read_trace  # noqa: E402
from test_tavo import exit_code  # noqa: E402

PTT_REG, PTT_BIT = 0x378, 0x08  # LPT1
RATE = 22050

CFG = """MYCALL JA1ZZZ
PROV TK
WPM 30
POWER --
CWPORT LPT1
PTTDELAY 50
PTTHOLD 100
LOOP 1.0
CQMAX 3
VF1_A CQ TVOICE1A.RAW
VF2_A NR
SOUND ON
"""


def samples(n, seed):
    """n distinct non-silent samples as little-endian bytes."""
    return b"".join(struct.pack("<h", 1000 + (i * 7 + seed) % 30000) for i in range(n))


def ptt_edges(path):
    """(nanos, on) for every change of PTT that reached the line."""
    edges, state = [], False
    for tick, nanos, reg, value, kind in read_trace(path):
        if reg != PTT_REG or kind not in ("W", "R"):
            continue
        on = bool(value & PTT_BIT)
        if on != state:
            edges.append((nanos, on))
            state = on
    return edges


def wait_until(pred, what, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


def happens(pred, within):
    """True as soon as pred() holds, False when it has not within the given
    seconds: for what must not happen, a wait that ends at once on a fault."""
    end = time.time() + within
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.02)
    return False


def wav_data(path):
    with open(path, "rb") as f:
        data = f.read()
    return data[44:] if data[:4] == b"RIFF" else b""


def test_voice_memory():
    with Tmux() as t:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        message = samples(RATE, 1)  # 1 s
        with open(os.path.join(work, "TVOICE1A.RAW"), "wb") as f:
            f.write(message)
        with open(os.path.join(work, "tavo.cfg"), "w") as f:
            f.write(CFG)
        # The last contact was on SSB: the next one is a phone contact.
        mklog = "printf 'Q 8 1 1200 JA1ABC 59 TK 2 0 7 1 1 0 0\\n' | %s contest.bin contest.mem" % (
            os.path.abspath(bin_path("tavo-mklog")))
        microphone = samples(12 * RATE, 5)
        mic_path = os.path.join(t.dir, "mic.raw")
        with open(mic_path, "wb") as f:
            f.write(microphone)
        out = os.path.join(t.dir, "out.wav")
        conf = os.path.join(t.dir, "asound.conf")
        with open(conf, "w") as f:
            f.write('pcm.tavo_null { type null }\n'
                    'pcm.tavo_voice {\n type asym\n'
                    ' playback.pcm { type file slave.pcm { type null } file "%s" format "wav" }\n'
                    ' capture.pcm { type file slave.pcm { type null } file "/dev/null"'
                    ' infile "%s" format "raw" }\n}\n' % (out, mic_path))
        trace = os.path.join(t.dir, "ports.trace")
        t.start_shell()
        t.run("cd %s && %s && ALSA_CONFIG_PATH=%s TAVO_AUDIODEV=tavo_null "
              "TAVO_VOICEDEV=tavo_voice TAVO_PORT_TRACE=%s %s contest"
              % (work, mklog, conf, trace, os.path.abspath(bin_path("tavo"))))
        t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        t.keys("x")
        s = t.wait_for(lambda s: "August" not in s and "Multipliers" in s, "contest screen")
        bar = s.split("\n")[24]
        assert text_at(bar, 1, 16) == "CQ      NR      ", "voice labels on phone: %r" % bar

        # F1 plays message 1 with PTT; Esc, once a fifth of it has reached
        # the device, stops it and drops PTT.
        t.keys("F1")
        wait_until(lambda: [e for e in ptt_edges(trace) if e[1]], "PTT on")
        wait_until(lambda: len(wav_data(out).lstrip(b"\0")) > 2 * RATE // 5, "the message playing")
        esc_ns = time.monotonic_ns()  # the trace's clock
        t.keys("Escape")
        edges = wait_until(lambda: len(ptt_edges(trace)) >= 2 and ptt_edges(trace), "PTT off")
        assert edges[1][0] > esc_ns, "PTT on until Esc"
        data = wav_data(out)
        played = data.lstrip(b"\0")  # the PTT delay's silence first
        assert len(played) > 2 * RATE // 10, "some of the message reached the device"
        assert message.startswith(played[:len(played) - len(played) % 2][:2 * RATE // 5]), \
            "the message as it is in the file"
        assert len(data) < 2 * RATE, "the message did not play to its end"

        # Shift+F2 records TVOICE2A.RAW from the microphone.
        t.keys("S-F2")
        t.wait_for(lambda s: "Press any key to start, ESC to cancel." in s, "recording window")
        assert "Voice Memory #2a" in t.screen_text()
        t.keys("Enter")
        t.wait_for(lambda s: "Recording... 2 sec" in s, "the counter")
        t.keys("x")
        t.wait_for(lambda s: "Hit ESC to cancel recording." in s, "the keep-or-drop prompt")
        t.keys("Enter")
        t.wait_for(lambda s: "Recording saved." in s, "saved")
        t.wait_for(lambda s: "Recording saved." not in s, "window closed")
        with open(os.path.join(work, "TVOICE2A.RAW"), "rb") as f:
            got = f.read()
        # At least a second (the counter showed 2), at most the recording's 10 s.
        assert len(got) % 512 == 0 and 2 * RATE <= len(got) <= 10 * 2 * RATE, len(got)
        assert got == microphone[:len(got)], "the recording is the capture input"

        # The voice CQ loop: message 1, three times, PTT off in between.
        before = len(ptt_edges(trace))
        t.keys("z")
        edges = wait_until(lambda: len(ptt_edges(trace)) >= before + 6 and ptt_edges(trace),
                           "three transmissions", timeout=15)
        loop = edges[before:before + 6]
        assert [e[1] for e in loop] == [True, False] * 3, loop
        # Never shorter than delay, message and hold, nor the interval (a
        # busy machine only makes them longer; how much longer is
        # voice_bench's figure).
        for i in range(3):
            on = (loop[2 * i + 1][0] - loop[2 * i][0]) / 1e6
            assert on >= 1100, "delay, 1 s message, hold: %.0f ms" % on
        for i in range(2):
            gap = (loop[2 * i + 2][0] - loop[2 * i + 1][0]) / 1e6
            assert gap >= 900, "the loop interval with PTT off: %.0f ms" % gap
        # A fourth transmission would start an interval after the third.
        assert not happens(lambda: len(ptt_edges(trace)) > before + 6, 2.5), \
            "the loop stopped after CQMAX"

        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        code, s = exit_code(t)
        assert code == 1, s
        final = ptt_edges(trace)
        assert not final or not final[-1][1], "PTT left on"


def test_voice_files_that_are_no_message():
    """A voice file that became a FIFO nobody writes to is refused at once with its
    notice over the screen, and the keys typed after it all reach the entry
    line; a voice file named in tavo.cfg that is missing is told at start-up."""
    with Tmux() as t:
        work = os.path.join(t.dir, "work")
        os.mkdir(work)
        with open(os.path.join(work, "TVOICE1A.RAW"), "wb") as f:
            f.write(samples(RATE, 1))
        with open(os.path.join(work, "tavo.cfg"), "w") as f:
            f.write(CFG.replace("VF2_A NR", "VF2_A NR TVOICE2A.RAW"))
        mklog = "printf 'Q 8 1 1200 JA1ABC 59 TK 2 0 7 1 1 0 0\\n' | %s contest.bin contest.mem" % (
            os.path.abspath(bin_path("tavo-mklog")))
        conf = os.path.join(t.dir, "asound.conf")
        with open(conf, "w") as f:
            f.write("pcm.tavo_null { type null }\n")
        t.start_shell()
        t.run("cd %s && %s && ALSA_CONFIG_PATH=%s TAVO_AUDIODEV=tavo_null "
              "TAVO_VOICEDEV=tavo_null %s contest"
              % (work, mklog, conf, os.path.abspath(bin_path("tavo"))))
        s = t.wait_for(lambda s: "August 20, 1999" in s, "the start banner")
        s = t.wait_for(lambda s: "TVOICE2A.RAW of F2 (set A)" in s, "the missing file told")
        t.keys("x")
        t.wait_for(lambda s: "August" not in s and "Multipliers" in s, "contest screen")
        # The message becomes a FIFO while tavo runs.
        os.unlink(os.path.join(work, "TVOICE1A.RAW"))
        os.mkfifo(os.path.join(work, "TVOICE1A.RAW"))
        t.keys("F1")
        t.wait_for(lambda s: "Voice file TVOICE1A.RAW is not a file" in s, "the FIFO refused")
        t.send_literal("JR2QQQ")
        s = t.wait_for(lambda s: "JR2QQQ" in s, "every key typed after the notice")
        assert "is not a file" not in s, "the notice stays after the next key"
        t.keys("M-x")
        t.wait_for(lambda s: "Hit ESC to cancel" in s, "exit question")
        t.keys("y")
        code, s = exit_code(t)
        assert code == 1, s


if __name__ == "__main__":
    run_tests([("voice memory", test_voice_memory),
               ("files that are no message", test_voice_files_that_are_no_message)])
