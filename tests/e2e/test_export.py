"""tavo-export end to end: the real binary on a log written by the record
encoders (tavo-mklog). Golden Cabrillo and ADIF files; the Cabrillo log held
to the standard's header values and QSO columns (cabrillo_check), its header
from the settings file and the options; the ADIF read back by the published
parser adif-parser-ts and the ADX by Python's XML parser, every field
compared with the record it came from and between the two;
the README's command lines, the error ways out with their exit codes, and bad
input that still gives a valid file or a clear error."""

import datetime
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
from cabrillo_check import check as check_cabrillo  # noqa: E402
from tmuxlib import Tmux, run_in_temp_dirs  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.abspath(os.environ.get("TAVO_BIN", "build"))
EXPORT = os.path.join(BIN, "tavo-export")
MKLOG = os.path.join(BIN, "tavo-mklog")
GOLDEN = os.path.join(HERE, "golden")

# Q month day time call rst rcvd band mode power newMulti points memoNo cq:
# every band, every mode, every power code, a Japanese memo, 2359 on 31
# December and 0000 on 1 January, and contacts whose UTC date is the day
# before (JST is UTC+9).
LOG = """\
Q 12 31 905 JA1AAA 59 SY 0 1 0 1 1 1 0
Q 12 31 859 JA1AAB 57 RM 1 0 1 1 1 0 1
Q 12 31 1200 JA1AAC 8 KK 2 2 2 1 1 0 0
Q 12 31 1530 JA1AAD 55 AB 3 3 3 1 1 2 0
Q 12 31 2359 JA1AAE 59 SC 4 1 4 1 1 0 0
Q 1 1 0 JA1AAF 59 IS 5 0 5 1 1 0 0
Q 1 1 5 KH6/JA1AAG 59 NM 6 1 6 1 5 3 0
Q 1 1 100 JH1XYZ/1 53 SB 7 2 7 1 1 0 0
Q 1 1 930 JA1AAH 59 TC 8 0 8 1 1 0 0
Q 1 1 1000 JA1AAI 59 KR 9 1 9 1 1 0 0
Q 1 1 1100 JA1AAJ 59 OC 10 3 10 1 5 0 0
Q 1 1 1200 JA1AAK 59 AS 11 1 10 1 5 0 0
M 東京都 QRP 移動
M second memo
M ｶﾀｶﾅ and ＡＢＣ
"""
MEMOS = ["東京都 QRP 移動", "second memo", "ｶﾀｶﾅ and ＡＢＣ"]
# The same memos in an .adi file, which holds ASCII only.
ASCII_MEMOS = ["??? QRP ??", "second memo", "???? and ABC"]

CFG = "MYCALL ja1zzz\r\nPROV kn\r\n"
ENV = dict(os.environ, TZ="JST-9", SOURCE_DATE_EPOCH="1798761600", LANG="C.UTF-8")

CAB_FREQ = ["1800", "3500", "7000", "14000", "21000", "28000", "50", "144", "432", "1.2G", "2.3G",
            "5.7G"]
ADIF_BAND = ["160M", "80M", "40M", "20M", "15M", "10M", "6M", "2M", "70CM", "23CM", "13CM", "6CM"]
WATTS = [1, 2, 5, 10, 20, 25, 50, 100, 200, 500, 1000]


def records(description):
    out = []
    for line in description.splitlines():
        if not line.startswith("Q "):
            continue
        f = line.split()
        out.append(dict(month=int(f[1]), day=int(f[2]), time=int(f[3]), call=f[4], rst=int(f[5]),
                        rcvd=f[6], band=int(f[7]), mode=int(f[8]), power=int(f[9]),
                        memo=int(f[12])))
    return out


def utc(rec, year):
    local = datetime.datetime(year, rec["month"], rec["day"], rec["time"] // 100,
                              rec["time"] % 100)
    return local - datetime.timedelta(hours=9)


def years(recs, first):
    y, last, out = first, 0, []
    for r in recs:
        if last and r["month"] < last:
            y += 1
        last = r["month"]
        out.append(y)
    return out


def reports(rec):
    rst = rec["rst"] + 51 if rec["rst"] <= 8 else rec["rst"]
    cw = rec["mode"] == 1
    return ("599" if cw else "59"), (str(rst) + "9" if cw else str(rst))


def mklog(d, name, description):
    subprocess.run([MKLOG, os.path.join(d, name + ".bin"), os.path.join(d, name + ".mem")],
                   input=description.encode(), check=True)


def setup(d, description=LOG, cfg=CFG):
    mklog(d, "contest", description)
    with open(os.path.join(d, "tavo.cfg"), "w") as f:
        f.write(cfg)


def run(d, args, env=ENV):
    r = subprocess.run([EXPORT] + args, cwd=d, capture_output=True, env=env, timeout=60)
    return r.returncode, r.stdout, r.stderr.decode("utf-8")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def release():
    """The release the programs name, from tavo-export --version."""
    out = subprocess.run([EXPORT, "--version"], capture_output=True, check=True).stdout
    return out.split()[1]


def check_golden(got, name):
    """got against the golden file, the release standing as @VERSION@ in it
    (a new release changes no golden file)."""
    v = release()
    got = got.replace(b"<PROGRAMVERSION:%d>%s" % (len(v), v), b"<PROGRAMVERSION:@>@VERSION@")
    got = got.replace(v, b"@VERSION@")
    path = os.path.join(GOLDEN, name)
    if os.environ.get("TAVO_UPDATE_GOLDEN"):
        with open(path, "wb") as f:
            f.write(got)
    assert got == read(path), "%s differs:\n%s" % (name, got.decode("utf-8", "replace"))


def cabrillo_qsos(text):
    """QSO lines split by the columns of the Cabrillo 3.0 template."""
    out = []
    for line in text.decode("ascii").split("\r\n"):
        if not line.startswith("QSO:"):
            continue
        for sep in (4, 10, 13, 24, 29, 43, 47, 54, 68, 72):
            assert line[sep] == " ", (line, sep)
        out.append(dict(freq=line[5:10].strip(), mode=line[11:13], date=line[14:24],
                        time=line[25:29], mycall=line[30:43].strip(), rst_s=line[44:47].strip(),
                        exch_s=line[48:54].strip(), call=line[55:68].strip(),
                        rst_r=line[69:72].strip(), exch_r=line[73:79].strip(), rest=line[79:]))
    return out


def adif_records(path):
    data = read(path)
    assert all(b < 0x80 for b in data), "an .adi file holds ASCII only"
    r = subprocess.run(["node", os.path.join(HERE, "adif_read.js"), path], capture_output=True,
                       check=True, timeout=60)
    parsed = json.loads(r.stdout)
    return parsed["header"], parsed.get("records", [])


def adx_records(path):
    """The ADX file read by Python's XML parser: header and records as dicts
    of lower-case field names, like the ADIF parser's."""
    root = ET.parse(path).getroot()
    assert root.tag == "ADX", root.tag
    header = {e.tag.lower(): e.text for e in root.find("HEADER")}
    recs = [{field_name(e): e.text for e in rec} for rec in root.find("RECORDS")]
    return header, recs


def field_name(e):
    """An ADX element's field name, lower case; an application-defined field
    (<APP PROGRAMID="P" FIELDNAME="F">) as ADIF names it, app_p_f."""
    if e.tag == "APP":
        return ("app_%s_%s" % (e.get("PROGRAMID"), e.get("FIELDNAME"))).lower()
    return e.tag.lower()


def test_cabrillo_golden_and_every_column(d):
    setup(d)
    rc, out, err = run(d, ["--year", "2026", "CONTEST"])
    assert rc == 0, (rc, err)
    assert err == "tavo-export: 12 contacts written to CONTEST.cbr\n", err
    got = read(os.path.join(d, "CONTEST.cbr"))
    check_golden(got, "export.cbr")
    header, _ = check_cabrillo(got)
    # The defaults: the own call, the contacts' categories, the log's score
    # (points 1 a Japanese area and 5 a continent, each code once a band).
    recs = records(LOG)
    points = sum(5 if r["rcvd"] in ("AS", "NA", "SA", "EU", "AF", "OC") else 1 for r in recs)
    mults = len({(r["band"], r["rcvd"]) for r in recs})
    assert header["CLAIMED-SCORE"] == str(points * mults), header
    assert header["OPERATORS"] == "JA1ZZZ" and header["CATEGORY-OPERATOR"] == "SINGLE-OP"
    assert header["CATEGORY-ASSISTED"] == "NON-ASSISTED" and header["CATEGORY-STATION"] == "FIXED"
    assert header["CATEGORY-TRANSMITTER"] == "ONE", header
    lines = got.split(b"\r\n")
    assert lines[0] == b"START-OF-LOG: 3.0" and lines[-2] == b"END-OF-LOG:" and lines[-1] == b""
    assert b"CALLSIGN: JA1ZZZ\r\n" in got and b"CATEGORY-POWER: HIGH\r\n" in got
    assert b"CATEGORY-BAND: ALL\r\nCATEGORY-MODE: MIXED\r\n" in got
    qsos = cabrillo_qsos(got)
    assert len(qsos) == len(recs)
    for rec, year, q in zip(recs, years(recs, 2026), qsos):
        t = utc(rec, year)
        sent, rcvd = reports(rec)
        assert q == dict(freq=CAB_FREQ[rec["band"]], mode=["PH", "CW", "FM", "PH"][rec["mode"]],
                         date=t.strftime("%Y-%m-%d"), time=t.strftime("%H%M"), mycall="JA1ZZZ",
                         rst_s=sent, exch_s="KN", call=rec["call"], rst_r=rcvd,
                         exch_r=rec["rcvd"], rest=""), (rec, q)
    # The UTC shift across midnight and the New Year.
    assert qsos[1]["date"] == "2026-12-30" and qsos[1]["time"] == "2359"
    assert qsos[5]["date"] == "2026-12-31" and qsos[5]["time"] == "1500"
    assert qsos[8]["date"] == "2027-01-01" and qsos[8]["time"] == "0030"

    # Local time as logged, for a committee that asks for it.
    rc, out, err = run(d, ["--year", "2026", "--local-time", "-o", "-", "CONTEST"])
    assert rc == 0, err
    local = cabrillo_qsos(out)
    assert (local[4]["date"], local[4]["time"]) == ("2026-12-31", "2359")
    assert (local[5]["date"], local[5]["time"]) == ("2027-01-01", "0000")


def test_adif_golden_read_back_by_a_published_parser(d):
    setup(d)
    rc, _, err = run(d, ["--format", "adif", "--year", "2026", "CONTEST"])
    assert rc == 0, (rc, err)
    assert "2 memos hold text beyond ASCII: written with '?' in NOTES" in err, err
    path = os.path.join(d, "CONTEST.adi")
    check_golden(read(path), "export.adi")
    header, recs_out = adif_records(path)
    assert header["adif_ver"].startswith("3.1") and header["programid"] == "tavo"
    assert header["created_timestamp"] == "20270101 000000"
    rc, _, err = run(d, ["--format", "adx", "--year", "2026", "CONTEST"])
    assert rc == 0, (rc, err)
    adx = os.path.join(d, "CONTEST.adx")
    check_golden(read(adx), "export.adx")
    xheader, xrecs = adx_records(adx)
    assert xheader == {k: v for k, v in header.items() if k != "text"}, (xheader, header)
    recs = records(LOG)
    assert len(recs_out) == len(recs) == len(xrecs)
    for rec, year, a, x in zip(recs, years(recs, 2026), recs_out, xrecs):
        t = utc(rec, year)
        sent, rcvd = reports(rec)
        want = dict(call=rec["call"], qso_date=t.strftime("%Y%m%d"), time_on=t.strftime("%H%M"),
                    band=ADIF_BAND[rec["band"]], mode=["SSB", "CW", "FM", "AM"][rec["mode"]],
                    rst_sent=sent, rst_rcvd=rcvd, srx_string=rec["rcvd"], stx_string="KN",
                    tx_pwr=str(WATTS[rec["power"]]), station_callsign="JA1ZZZ")
        if rec["memo"]:
            want["notes"] = ASCII_MEMOS[rec["memo"] - 1]
        assert a == want, (a, want)
        # ADX: every field of the .adi, and the memo whole beside it.
        if rec["memo"] and MEMOS[rec["memo"] - 1] != want["notes"]:
            want["notes_intl"] = MEMOS[rec["memo"] - 1]
        assert x == want, (x, want)


def test_readme_command_lines(d):
    # The README's two lines, in a shell on a terminal as an operator runs them.
    setup(d)
    with Tmux(env={"PATH": BIN + ":" + os.environ["PATH"], "TZ": "JST-9"}) as t:
        t.start_shell()
        t.run("cd %s && clear" % d)
        t.run("tavo-export CONTEST; echo EXIT=$?")
        t.wait_for(lambda s: "EXIT=0" in s, "first line")
        t.run("tavo-export --format adif CONTEST; echo EXIT=$?")
        s = t.wait_for(lambda s: s.count("EXIT=0") == 2, "second line")
    assert "12 contacts written to CONTEST.cbr" in s and "12 contacts written to CONTEST.adi" in s
    assert read(os.path.join(d, "CONTEST.cbr")).startswith(b"START-OF-LOG: 3.0\r\n")
    assert read(os.path.join(d, "CONTEST.adi")).count(b"<EOR>") == 12


def test_errors_and_the_existing_output(d):
    setup(d)
    rc, out, err = run(d, ["NOLOG"])
    assert rc == 1 and err == "tavo-export: NOLOG.BIN not found\n", (rc, err)
    rc, _, err = run(d, ["-o", os.path.join(d, "no", "dir", "x.cbr"), "CONTEST"])
    assert rc == 1 and "cannot write" in err and "No such file or directory" in err, err
    os.symlink("/dev/full", os.path.join(d, "full.cbr"))
    rc, _, err = run(d, ["-o", "full.cbr", "--force", "CONTEST"])
    assert rc == 1 and "No space left on device" in err, err
    with open(os.path.join(d, "CONTEST.cbr"), "wb") as f:
        f.write(b"the committee's copy\r\n")
    rc, _, err = run(d, ["CONTEST"])
    assert rc == 1 and err == "tavo-export: CONTEST.cbr exists: give --force to overwrite it\n", err
    assert read(os.path.join(d, "CONTEST.cbr")) == b"the committee's copy\r\n"
    rc, _, err = run(d, ["--force", "CONTEST"])
    assert rc == 0, err
    assert read(os.path.join(d, "CONTEST.cbr")).startswith(b"START-OF-LOG: 3.0\r\n")
    # The log itself is never an output.
    before = read(os.path.join(d, "contest.bin"))
    rc, _, err = run(d, ["--force", "-o", "CONTEST.BIN", "CONTEST"])
    assert rc == 1 and "is the log itself" in err, err
    assert read(os.path.join(d, "contest.bin")) == before
    assert not [n for n in os.listdir(d) if n.startswith(".")], os.listdir(d)  # no temporaries
    for args, text in ((["--format", "csv", "CONTEST"], "--format is cabrillo, adif or adx"),
                       (["--category-band", "11M", "CONTEST"], "--category-band \"11M\""),
                       (["--utc-offset", "9", "CONTEST"], "--utc-offset is +HHMM"),
                       (["--soapbox", "two\nlines", "CONTEST"], "--soapbox holds control"),
                       (["--bogus", "CONTEST"], "unknown option --bogus"),
                       (["--format", "adif", "--local-time", "CONTEST"], "always UTC"),
                       ([], "no log name")):
        rc, _, err = run(d, args)
        assert rc == 1 and text in err, (args, err)
    rc, out, _ = run(d, ["--help"])
    assert rc == 0 and b"--category-power" in out and b"Exit codes" in out
    rc, out, _ = run(d, ["--version"])
    assert rc == 0 and out.count(b"\n") == 1


def test_settings_and_own_call(d):
    setup(d, cfg="MYCALL JA1 ZZZ\nPROV kn\n")
    rc, _, err = run(d, ["CONTEST"])
    assert rc == 1 and "own call \"JA1 ZZZ\" (MYCALL of the settings file)" in err, err
    assert not os.path.exists(os.path.join(d, "CONTEST.cbr"))
    rc, out, err = run(d, ["--call", "jh1abc/1", "-o", "-", "CONTEST"])
    assert rc == 0, err
    assert b"CALLSIGN: JH1ABC/1\r\n" in out
    os.unlink(os.path.join(d, "tavo.cfg"))
    rc, _, err = run(d, ["CONTEST"])
    assert rc == 1 and "no own call" in err, err
    rc, out, err = run(d, ["--call", "JA1ZZZ", "--sent", "tk", "-o", "-", "CONTEST"])
    assert rc == 0 and b" 599 tk     " in out, err
    # ADIF needs neither: the fields are left out.
    rc, out, err = run(d, ["--format", "adif", "-o", "-", "CONTEST"])
    assert rc == 0 and b"STATION_CALLSIGN" not in out and b"STX_STRING" not in out, err
    rc, _, err = run(d, ["--config", "nothere.cfg", "CONTEST"])
    assert rc == 1 and "cannot read the settings file nothere.cfg" in err, err
    # A control character from the file (U+009B starts an escape sequence on
    # some terminals) is shown escaped in the notice.
    setup(d, cfg="MYCALL JA1\u009b2J\x1b\n")
    rc, _, err = run(d, ["CONTEST"])
    assert rc == 1 and "own call \"JA1\\u009B2J\\x1B\"" in err, err
    assert "\u009b" not in err and "\x1b" not in err, err


def test_damaged_log_short_memo_file_and_control_bytes(d):
    desc = ("Q 8 21 1200 JA1AAA 59 SY 3 1 7 1 1 1 0\n"
            "Q 8 21 1201 JA1AAB 59 SY 12 1 7 1 1 0 0\n"
            "Q 8 21 1202 JA1AAC 59 SY 3 4 7 1 1 0 0\n"
            "Q 8 21 1203 JA1AAD 59 SY 3 1 7 1 1 7 0\n"
            "M bell\x07 and \x1b[31m escape\n")
    setup(d, desc)
    with open(os.path.join(d, "contest.bin"), "ab") as f:
        f.write(b"\x08" * 20)  # a cut last record
    rc, _, err = run(d, ["--format", "adif", "CONTEST"])
    assert rc == 2, (rc, err)
    assert "2 contacts written to CONTEST.adi" in err
    assert "2 records of contest.bin left out: 1 band code above 11, 1 mode code above 3" in err
    assert "a cut record of 20 bytes at the end of contest.bin left out" in err
    assert "1 memo numbers beyond the memos of contest.mem" in err
    got = read(os.path.join(d, "CONTEST.adi"))
    assert b"\x07" not in got and b"\x1b" not in got
    _, recs = adif_records(os.path.join(d, "CONTEST.adi"))
    assert [r["call"] for r in recs] == ["JA1AAA", "JA1AAD"]
    assert recs[0]["notes"] == "bell and [31m escape" and "notes" not in recs[1]


def test_cabrillo_header_from_settings_and_options(d):
    """The header lines of tavo.cfg, an option over its line, the result held
    to the standard; a value the standard does not allow, in the file or on
    the command line, stops the export with the place named."""
    cfg = CFG + ("NAME Taro Yamada\r\nADDRESS 1-2-3 Chiyoda\r\nADDRESS Tokyo 100-0001\r\n"
                 "EMAIL ja1zzz@example.jp\r\nCLUB Tokyo Contest Club\r\nLOCATION DX\r\n"
                 "CATEGORY-STATION portable ; at the field day site\r\n"
                 "CATEGORY-ASSISTED ASSISTED\r\nOPERATORS ja1zzz jh1abc\r\n"
                 "SOAPBOX Thanks for the QSOs\r\n")
    setup(d, cfg=cfg)
    rc, out, err = run(d, ["--year", "2026", "--category-station", "ROVER", "--soapbox", "given",
                           "--category-transmitter", "two", "-o", "-", "CONTEST"])
    assert rc == 0, err
    header, qsos = check_cabrillo(out)
    assert len(qsos) == 12
    want = {"NAME": "Taro Yamada", "ADDRESS": ["1-2-3 Chiyoda", "Tokyo 100-0001"],
            "EMAIL": "ja1zzz@example.jp", "CLUB": "Tokyo Contest Club", "LOCATION": "DX",
            "CATEGORY-STATION": "ROVER", "CATEGORY-ASSISTED": "ASSISTED",
            "OPERATORS": "JA1ZZZ JH1ABC", "CATEGORY-OPERATOR": "MULTI-OP",
            "CATEGORY-TRANSMITTER": "TWO", "SOAPBOX": ["given"], "CALLSIGN": "JA1ZZZ"}
    for k, v in want.items():
        assert header[k] == v, (k, header[k], v)
    # The logger itself takes the same file without a word.
    for bad_cfg, bad_args, text in (
            (CFG + "CATEGORY-POWER 100W\n", [], "tavo.cfg line 3: CATEGORY-POWER \"100W\""),
            (CFG + "NAME " + "x" * 80 + "\n", [], "tavo.cfg line 3: NAME"),
            (CFG, ["--category-station", "HOME"], "--category-station \"HOME\" is not one of"),
            (CFG, ["--operators", "JA1 ZZZ!"], "--operators"),
            (CFG, ["--email", "nobody"], "is not an e-mail address")):
        setup(d, cfg=bad_cfg)
        rc, out, err = run(d, bad_args + ["--force", "CONTEST"])
        assert rc == 1 and text in err, (bad_args, err)


# A station log as tavo-station writes one for three positions: the records
# in time order and a position name a line beside them.
STATION_LOG = """\
Q 8 21 1200 JA1AAA 59 SY 3 1 7 1 1 0 0
Q 8 21 1201 JA2BBB 59 AC 4 1 7 1 1 0 0
Q 8 21 1202 JA3CCC 59 OS 3 1 7 1 1 0 0
Q 8 21 1203 JA4DDD 59 HS 2 0 7 1 1 0 0
Q 8 21 1204 JA5EEE 59 EH 4 1 7 1 1 0 0
"""
STATION_POS = ["RUN1", "MULT2", "RUN1", "SSB3", "MULT2"]


def station_setup(d, positions=STATION_POS, cfg=CFG):
    mklog(d, "field-station", STATION_LOG)
    with open(os.path.join(d, "field-station.pos"), "w") as f:
        f.write("".join(p + "\n" for p in positions))
    with open(os.path.join(d, "tavo.cfg"), "w") as f:
        f.write(cfg)


def test_station_log_of_several_positions(d):
    """A station log: the Cabrillo header of a multi-operator entry, held to
    the standard, its transmitter category from the number of positions and
    each QSO line's transmitter id from its position; the operators' calls
    asked for; each contact's position in the .adi and the .adx, read back
    by the published parser and Python's XML parser; the own contacts'
    frequencies beside the log."""
    station_setup(d)
    rc, _, err = run(d, ["field-station"])
    assert rc == 1 and "--operators" in err and "3 positions" in err, (rc, err)
    assert not os.path.exists(os.path.join(d, "field-station.cbr"))
    # The frequency this position kept for its first contact.
    bin_bytes = read(os.path.join(d, "field-station.bin"))
    with open(os.path.join(d, "field-station.frq"), "wb") as f:
        f.write(bin_bytes[:32] + (14025000).to_bytes(8, "little"))
    for positions, args, category, ids in (
            (STATION_POS, [], "UNLIMITED", True),
            (STATION_POS, ["--category-transmitter", "limited"], "LIMITED", True),
            (STATION_POS, ["--category-transmitter", "ONE"], "ONE", False),
            (["RUN1", "MULT2", "RUN1", "MULT2", "MULT2"], [], "TWO", True),
            (["RUN1"] * 5, [], "ONE", False)):
        station_setup(d, positions, cfg=CFG + "OPERATORS JA1ZZZ JH1ABC\r\n")
        rc, out, err = run(d, args + ["--year", "2026", "-o", "-", "field-station"])
        assert rc == 0, (args, err)
        header, qsos = check_cabrillo(out)
        assert header["CATEGORY-OPERATOR"] == "MULTI-OP", header
        assert header["CATEGORY-TRANSMITTER"] == category, (args, header)
        assert header["OPERATORS"] == "JA1ZZZ JH1ABC", header
        assert len(qsos) == 5
        names = sorted(set(positions))
        want = [str(names.index(p)) for p in positions] if ids else [None] * 5
        assert [q[10] for q in qsos] == want, (args, qsos)
        assert qsos[0][0] == "14025" and qsos[2][0] == "14000", qsos
    # An option names the operators as well; a TWO entry cannot hold three
    # transmitters; a positions file that does not fit stops the export.
    station_setup(d)
    rc, out, err = run(d, ["--operators", "JA1ZZZ", "-o", "-", "field-station"])
    assert rc == 0 and check_cabrillo(out)[0]["OPERATORS"] == "JA1ZZZ", err
    for positions, args, text in (
            (STATION_POS, ["--category-transmitter", "two"], "come from 3 positions"),
            (STATION_POS[:4], [], "names the positions of 4 contacts"),
            (STATION_POS[:4] + ["RUN-1"], [], "line 5 \"RUN-1\" is not a position name"),
            (STATION_POS[:4] + ["\x1b[2J"], [], "line 5 \"\\x1B[2J\" is not")):
        station_setup(d, positions)
        rc, out, err = run(d, args + ["--operators", "JA1ZZZ", "--force", "field-station"])
        assert rc == 1 and text in err, (positions, args, err)
        assert "\x1b" not in err
        assert not os.path.exists(os.path.join(d, "field-station.cbr"))

    # ADIF and ADX: the position of each contact, in the field ADIF leaves
    # to the application; no operators needed.
    station_setup(d)
    for fmt in ("adif", "adx"):
        rc, _, err = run(d, ["--format", fmt, "--year", "2026", "--force", "field-station"])
        assert rc == 0, (fmt, err)
    _, adi = adif_records(os.path.join(d, "field-station.adi"))
    _, adx = adx_records(os.path.join(d, "field-station.adx"))
    assert [r.get("app_tavo_position") for r in adi] == STATION_POS, adi
    assert [r.get("app_tavo_position") for r in adx] == STATION_POS, adx
    for a, x in zip(adi, adx):
        assert a == x, (a, x)
    assert adi[0]["freq"] == "14.025" and "freq" not in adi[1], adi[:2]
    assert all(r["station_callsign"] == "JA1ZZZ" for r in adi)


def test_random_bytes_give_a_valid_file(d):
    rng = random.Random(15)
    setup(d, "")
    with open(os.path.join(d, "contest.bin"), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(32 * 3000 + 5)))
    with open(os.path.join(d, "contest.mem"), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(256 * 20)))
    for fmt, name in (("cabrillo", "CONTEST.cbr"), ("adif", "CONTEST.adi")):
        rc, _, err = run(d, ["--format", fmt, "--force", "CONTEST"])
        assert rc == 2 and "left out" in err, (rc, err)
        got = read(os.path.join(d, name))
        for line in got.split(b"\r\n")[:-1]:
            assert all(b >= 0x20 and b != 0x7F for b in line), line
        if fmt == "cabrillo":
            cabrillo_qsos(got)  # every QSO line in its columns
            assert got.endswith(b"END-OF-LOG:\r\n")
        else:
            adif_records(os.path.join(d, name))


TESTS = [
    test_cabrillo_golden_and_every_column,
    test_adif_golden_read_back_by_a_published_parser,
    test_readme_command_lines,
    test_errors_and_the_existing_output,
    test_settings_and_own_call,
    test_damaged_log_short_memo_file_and_control_bytes,
    test_cabrillo_header_from_settings_and_options,
    test_station_log_of_several_positions,
    test_random_bytes_give_a_valid_file,
]

if __name__ == "__main__":
    run_in_temp_dirs(TESTS, "export-e2e")
