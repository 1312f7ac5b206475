"""A Cabrillo 3.0 log checker, written from the published header and QSO
rules, as a contest robot applies them: every header line a known tag with a
value the standard allows, the required lines, and QSO lines in order
between the header and END-OF-LOG. Returns the header as a dict (lists for
the tags that may repeat) and the QSO lines; raises AssertionError with the
line at fault."""

import re

CHOICES = {
    "CATEGORY-OPERATOR": {"SINGLE-OP", "MULTI-OP", "CHECKLOG"},
    "CATEGORY-ASSISTED": {"ASSISTED", "NON-ASSISTED"},
    "CATEGORY-BAND": {"ALL", "160M", "80M", "40M", "20M", "15M", "10M", "6M", "4M", "2M", "222",
                      "432", "902", "1.2G", "2.3G", "3.4G", "5.7G", "10G", "24G", "47G", "75G",
                      "122G", "134G", "241G", "LIGHT", "VHF-3-BAND", "VHF-FM-ONLY"},
    "CATEGORY-MODE": {"CW", "DIGI", "FM", "RTTY", "SSB", "MIXED"},
    "CATEGORY-POWER": {"HIGH", "LOW", "QRP"},
    "CATEGORY-STATION": {"DISTRIBUTED", "FIXED", "MOBILE", "PORTABLE", "ROVER", "ROVER-LIMITED",
                         "ROVER-UNLIMITED", "EXPEDITION", "HQ", "SCHOOL", "EXPLORER"},
    "CATEGORY-TIME": {"6-HOURS", "8-HOURS", "12-HOURS", "24-HOURS"},
    "CATEGORY-TRANSMITTER": {"ONE", "TWO", "LIMITED", "UNLIMITED", "SWL"},
    "CATEGORY-OVERLAY": {"CLASSIC", "ROOKIE", "TB-WIRES", "YOUTH", "NOVICE-TECH", "OVER-50"},
    "CERTIFICATE": {"YES", "NO"},
}
CALL = r"[A-Z0-9]+(/[A-Z0-9]+)*"
PATTERNS = {
    "CALLSIGN": CALL,
    "CONTEST": r"[A-Z0-9-]{1,32}",
    "CLAIMED-SCORE": r"[0-9]+",
    "OPERATORS": r"@?%s( @?%s)*" % (CALL, CALL),
    "LOCATION": r"[A-Z0-9/-]+",
    "EMAIL": r"[^\s@]+@[^\s@]+",
}
FREE = {"CREATED-BY", "NAME", "ADDRESS", "ADDRESS-CITY", "ADDRESS-STATE-PROVINCE",
        "ADDRESS-POSTALCODE", "ADDRESS-COUNTRY", "CLUB", "SOAPBOX", "GRID-LOCATOR",
        "OFFTIME", "X-Q"}
REPEATING = {"ADDRESS", "SOAPBOX", "OFFTIME"}
REQUIRED = ["CALLSIGN", "CONTEST", "CATEGORY-OPERATOR", "CATEGORY-BAND", "CATEGORY-MODE",
            "CATEGORY-POWER", "CATEGORY-ASSISTED", "CATEGORY-STATION", "CATEGORY-TRANSMITTER",
            "CLAIMED-SCORE", "OPERATORS", "CREATED-BY"]
QSO = re.compile(r"QSO: +([0-9]+|[0-9.]+G) (CW|PH|FM|RY|DG) (\d{4}-\d{2}-\d{2}) (\d{4}) (\S+) +"
                 r"(\d{2,3}) (\S+) +(\S+) +(\d{2,3}) (\S+)(?: +(\d+))?$")
# The transmitter id (from column 81) belongs to the multi-transmitter
# categories, on every QSO line of such a log; MULTI-TWO has 0 and 1.
MULTI_TRANSMITTER = {"TWO", "LIMITED", "UNLIMITED"}


def check(data):
    text = data.decode("ascii")
    assert text.endswith("\r\n"), "lines end in CR LF"
    lines = text[:-2].split("\r\n")
    assert lines[0] == "START-OF-LOG: 3.0", lines[0]
    assert lines[-1] == "END-OF-LOG:", lines[-1]
    header, qsos = {}, []
    for line in lines[1:-1]:
        assert all(0x20 <= ord(c) < 0x7F for c in line), line
        tag, sep, value = line.partition(": ")
        assert sep, "no tag: %r" % line
        if tag == "QSO":
            m = QSO.match(line)
            assert m, "QSO line: %r" % line
            if m.group(11) is not None:
                assert line[79] == " " and line[80:] == m.group(11), "t in column 81: %r" % line
            qsos.append(m.groups())
            continue
        assert not qsos, "header line after the QSO lines: %r" % line
        assert value == value.strip() and value, "value: %r" % line
        if tag in CHOICES:
            assert value in CHOICES[tag], "%s: %r not allowed" % (tag, value)
        elif tag in PATTERNS:
            assert re.fullmatch(PATTERNS[tag], value), "%s: %r" % (tag, value)
        else:
            assert tag in FREE, "unknown tag %r" % tag
        if tag == "NAME":
            assert len(value) <= 75, line
        if tag == "ADDRESS":
            assert len(value) <= 45, line
        if tag in REPEATING:
            header.setdefault(tag, []).append(value)
        else:
            assert tag not in header, "%s given twice" % tag
            header[tag] = value
    assert len(header.get("ADDRESS", [])) <= 6, "at most six ADDRESS lines"
    for tag in REQUIRED:
        assert tag in header, "no %s line" % tag
    ids = {q[10] for q in qsos}
    if header["CATEGORY-OPERATOR"] == "MULTI-OP" and ids != {None}:
        assert header["CATEGORY-TRANSMITTER"] in MULTI_TRANSMITTER, "t in a %s log" % (
            header["CATEGORY-TRANSMITTER"])
        assert None not in ids, "a QSO line without its transmitter id"
        if header["CATEGORY-TRANSMITTER"] == "TWO":
            assert ids <= {"0", "1"}, "MULTI-TWO transmitter ids: %r" % ids
    else:
        assert ids <= {None}, "transmitter ids outside a multi-transmitter log"
    return header, qsos
