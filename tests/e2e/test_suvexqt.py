"""suvexqt end to end through standard input: the real binary converts a log
and memo file written by the record encoders (tavo-mklog) into the expected
text, and takes the not-found, overwrite, empty-log and write-error ways out
with their exit codes and files."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

from tmuxlib import run_in_temp_dirs

BIN = os.path.abspath(os.environ.get("TAVO_BIN", "build"))
SUVEXQT = os.path.join(BIN, "suvexqt")
MKLOG = os.path.join(BIN, "tavo-mklog")

HEADER = b"mon day time  callsign      sent         rcvd      multi   MHz mode pts memo\r\n"

# Q month day time call rst rcvd band mode power newMulti points memoNo cq
LOG = """\
Q 8 21 2105 Q1ABC 59 SY 3 1 7 1 1 0 0
Q 8 21 5 JA1ABC/QRP 57 TK 0 0 7 1 1 1 1
Q 8 21 905 JH1XYZ 8 OC 9 1 7 1 5 2 0
Q 12 3 2359 KH6/JA1A 55 KN 11 3 7 0 1 0 1
Q 8 21 1200 JA1ZZZ 59 KN 7 2 7 0 1 3 0
M 東京 QRP
M second memo
"""

EXPECTED = HEADER + (
    "  8  21 2105 Q1ABC      599kn        599SY            SY    14  CW  1  \r\n"
    "  8  21 0005 JA1ABC/QRP  59kn         57TK            TK   1.9  SSB 1   #CQ \u6771\u4eac QRP\r\n"
    "  8  21 0905 JH1XYZ     599kn        599OC            OC  1200  CW  5   second memo\r\n"
    " 12   3 2359 KH6/JA1A    59kn         55KN                5600  AM  1   #CQ\r\n"
    "  8  21 1200 JA1ZZZ      59kn         59KN                 144  FM  1  \r\n"
).encode("cp932")


def mklog(d, name, description):
    subprocess.run([MKLOG, os.path.join(d, name + ".bin"), os.path.join(d, name + ".mem")],
                   input=description.encode(), check=True)


def run(d, args, answers, preexec=None):
    r = subprocess.run([SUVEXQT] + args, input=answers, cwd=d, capture_output=True,
                       preexec_fn=preexec, timeout=60)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_converts_a_log_written_by_the_record_encoders(d):
    mklog(d, "contest", LOG)  # lower-case names, as found case-insensitively
    rc, out, err = run(d, [], b"CONTEST\nkn\n")
    assert rc == 0, (rc, out, err)
    assert "バイナリファイル（ログファイル）の名前を入力して下さい。\n拡張子は必要ありません。\n" in out
    assert "あなたの都府県支庁略号を入力して下さい。\n例 SY 宗谷  KN 神奈川県\n" in out
    assert out.endswith("\ncreating ... CONTEST.TXT\n\ncompleted  :-)\n"), out
    assert "\x1b" not in out, "colours written to a pipe"
    assert read(os.path.join(d, "CONTEST.TXT")) == EXPECTED


def test_command_line_name_with_extension_and_options(d):
    mklog(d, "LOG", LOG)
    rc, out, _ = run(d, ["-x", "LOG.B", "-q"], b"kn\n")
    assert rc == 0 and "バイナリ" not in out, out
    assert read(os.path.join(d, "LOG.TXT")) == EXPECTED


def test_missing_log_is_reported_and_creates_nothing(d):
    before = sorted(os.listdir(d))
    rc, out, err = run(d, ["NOLOG.BIN"], b"KN\n")
    assert rc == 0, (rc, err)
    assert out.endswith("\nNOLOG.BIN がみつかりません\n"), out
    assert sorted(os.listdir(d)) == before


def test_existing_text_file_answer_n_keeps_it(d):
    mklog(d, "X", LOG)
    with open(os.path.join(d, "x.txt"), "wb") as f:
        f.write(b"the old listing\r\n")
    rc, out, _ = run(d, ["X"], b"KN\nn")
    assert rc == 1, rc
    assert out.endswith("X.TXT が存在します。上書きしてよろしいですか？ Hit Y or y to continue\n"), out
    assert "creating" not in out
    assert read(os.path.join(d, "x.txt")) == b"the old listing\r\n"
    assert not os.path.exists(os.path.join(d, "X.TXT"))


def test_existing_text_file_answer_y_overwrites_it(d):
    mklog(d, "X", LOG)
    with open(os.path.join(d, "x.txt"), "wb") as f:
        f.write(b"the old listing, longer than anything else here " * 100)
    rc, out, _ = run(d, ["X"], b"kn\ny")
    assert rc == 0, rc
    assert "completed  :-)" in out
    assert read(os.path.join(d, "x.txt")) == EXPECTED
    assert not os.path.exists(os.path.join(d, "X.TXT"))


def test_progress_marks(d):
    mklog(d, "P", "Q 8 21 1200 JA1ZZZ 59 KN 7 2 7 0 1 0 0\n" * 25)
    rc, out, _ = run(d, ["P"], b"KN\n")
    assert rc == 0
    assert "\ncreating ... P.TXT\noo\ncompleted  :-)\n" in out, out
    assert read(os.path.join(d, "P.TXT")).count(b"\r\n") == 26


def test_empty_log_gives_the_header_alone(d):
    open(os.path.join(d, "E.BIN"), "wb").close()
    rc, out, _ = run(d, ["E"], b"KN\n")
    assert rc == 0
    assert out.endswith("\ncreating ... E.TXT\n\ncompleted  :-)\n"), out
    assert read(os.path.join(d, "E.TXT")) == HEADER


def test_full_device_ends_with_the_error_report(d):
    mklog(d, "F", LOG)
    os.symlink("/dev/full", os.path.join(d, "F.TXT"))
    rc, out, err = run(d, ["F"], b"KN\ny")
    assert rc == 101, (rc, err)
    assert err == "Runtime error 101: write error on F.TXT (No space left on device)\n", err
    assert "completed" not in out


def test_write_error_keeps_what_was_written(d):
    # A file-size limit makes the write fail part way; the text file then holds
    # exactly the lines written before the error.
    mklog(d, "BIG", "Q 8 21 1200 JA1ZZZ 59 KN 7 2 7 0 1 0 0\n" * 3000)
    limit = 100000

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    rc, out, err = run(d, ["BIG"], b"KN\n", preexec=limited)
    assert rc == 101, (rc, err)
    assert err.startswith("Runtime error 101: write error on BIG.TXT"), err
    line = b"  8  21 1200 JA1ZZZ      59KN         59KN                 144  FM  1  \r\n"
    full = HEADER + line * 3000
    got = read(os.path.join(d, "BIG.TXT"))
    assert len(got) == limit, len(got)
    assert got == full[:limit]


def test_unreadable_log_is_an_error_with_its_number(d):
    os.mkdir(os.path.join(d, "D.BIN"))  # opens, but cannot be read
    rc, _, err = run(d, ["D"], b"KN\n")
    assert rc == 5, (rc, err)
    assert err.startswith("Runtime error 5: access denied on D.BIN"), err


TESTS = [
    test_converts_a_log_written_by_the_record_encoders,
    test_command_line_name_with_extension_and_options,
    test_missing_log_is_reported_and_creates_nothing,
    test_existing_text_file_answer_n_keeps_it,
    test_existing_text_file_answer_y_overwrites_it,
    test_progress_marks,
    test_empty_log_gives_the_header_alone,
    test_full_device_ends_with_the_error_report,
    test_write_error_keeps_what_was_written,
    test_unreadable_log_is_an_error_with_its_number,
]

if __name__ == "__main__":
    run_in_temp_dirs(TESTS, "suvexqt-e2e")
