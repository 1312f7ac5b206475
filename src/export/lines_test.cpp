// The export texts: which records are left out and why, the Cabrillo columns
// and the ADIF fields of a record, the texts by band, mode and power, the
// memo cleaning, and random records that never give a malformed line.
#include "export/lines.h"

#include <gtest/gtest.h>

#include <random>

#include "base/version.h"
#include "support/logfiles.h"

namespace {

// Builds QSO records by hand or from random bytes, gives them to the export text functions and
// compares the result with exact strings or fixed column positions. Rec supplies a whole record
// that a test then spoils or varies in a field or two, and kStation the own call and sent exchange
// of the expected lines. The Append functions add to the end of the string they get, which is why
// a test clears out before using it again. DamageOf decides whether a record may be exported at
// all, so the random test formats just the records it passes.
const Station kStation{"JA1ZZZ", "KN"};

// The default report 59 comes out as 599 in CW (mode 1) and as 59 in phone, so a test that changes
// the mode has to expect another report text too.
QsoRecord Rec(int band, int mode, int rst = 59) {
  return Qso(Contact(2105, "Q1ABC", "SY")).Band(band).Mode(mode).Rst(rst);
}

// Two pairs of cases mark fine borders. Time 2400 passes while 1275 fails, because its minutes
// would be 75. A report may be a short code, where 0 means 51 and 8 means 59, yet 9 is refused
// although 8 and 11 are good. A '<' in a call is refused because it would open a tag in ADIF.
TEST(ExportDamage, WhatKeepsARecordOut) {
  struct Case {
    const char* what;
    // A plain function pointer, so a case's lambda cannot capture anything; it may change just the
    // record it is handed.
    void (*spoil)(QsoRecord&);
    Damage want;
  } cases[] = {
      {"whole", [](QsoRecord&) {}, Damage::None},
      {"month 0", [](QsoRecord& r) { r.month = 0; }, Damage::Date},
      {"month 13", [](QsoRecord& r) { r.month = 13; }, Damage::Date},
      {"31 April", [](QsoRecord& r) { r.month = 4, r.day = 31; }, Damage::Date},
      {"29 February 2027", [](QsoRecord& r) { r.month = 2, r.day = 29; }, Damage::Date},
      {"day 0", [](QsoRecord& r) { r.day = 0; }, Damage::Date},
      {"time -5", [](QsoRecord& r) { r.time = -5; }, Damage::Time},
      {"time 1275", [](QsoRecord& r) { r.time = 1275; }, Damage::Time},
      {"time 2400", [](QsoRecord& r) { r.time = 2400; }, Damage::None},
      {"band 12", [](QsoRecord& r) { r.band = 12; }, Damage::Band},
      {"mode 4", [](QsoRecord& r) { r.mode = 4; }, Damage::Mode},
      {"empty call", [](QsoRecord& r) { SetCall(r, ""); }, Damage::Call},
      {"call with a space", [](QsoRecord& r) { SetCall(r, "JA1 ABC"); }, Damage::Call},
      {"call with a control", [](QsoRecord& r) { r.call[2] = '\x07'; }, Damage::Call},
      {"call with '<'", [](QsoRecord& r) { SetCall(r, "JA1<EOR>"); }, Damage::Call},
      {"partial call", [](QsoRecord& r) { SetCall(r, "JA1?B*"); }, Damage::None},
      {"empty exchange", [](QsoRecord& r) { SetRcvd(r, ""); }, Damage::Exchange},
      {"exchange with 0xFF", [](QsoRecord& r) { r.rcvd[1] = '\xff'; }, Damage::Exchange},
      {"report 8 (59)", [](QsoRecord& r) { r.rst = 8; }, Damage::None},
      {"report 0 (51)", [](QsoRecord& r) { r.rst = 0; }, Damage::None},
      {"report 11", [](QsoRecord& r) { r.rst = 11; }, Damage::None},
      {"report 9", [](QsoRecord& r) { r.rst = 9; }, Damage::Report},
      {"report 50", [](QsoRecord& r) { r.rst = 50; }, Damage::Report},
      {"report 61", [](QsoRecord& r) { r.rst = 61; }, Damage::Report},
      {"report 255", [](QsoRecord& r) { r.rst = 255; }, Damage::Report},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh record, so the damage found comes from that case's change and
    // not from an earlier one.
    QsoRecord r = Rec(3, 1);
    c.spoil(r);
    EXPECT_EQ(DamageOf(r, 2027), c.want) << c.what;
  }
  // The year comes from the caller, so the same 29 February is damage in 2027 and good in the leap
  // year 2028.
  QsoRecord leap = Rec(3, 1);
  leap.month = 2, leap.day = 29;
  EXPECT_EQ(DamageOf(leap, 2028), Damage::None);
  // Starts at 1, as the loop in program.cpp that prints the left-out counts does; an empty text
  // would leave a bare number in that message.
  for (int d = 1; d < kDamageKinds; ++d) EXPECT_FALSE(DamageText(Damage(d)).empty());
}

TEST(ExportTexts, BandsModesAndPower) {
  // Both tables are indexed by the record's band code and hold 12 entries. The loop runs to
  // kBandCount, so a new band needs an entry in each of them, or the loop reads past their ends.
  const char* freq[] = {"1800", "3500", "7000", "14000", "21000", "28000",
                        "50",   "144",  "432",  "1.2G",  "2.3G",  "5.7G"};
  const char* adif[] = {"160M", "80M", "40M",  "20M",  "15M",  "10M",
                        "6M",   "2M",  "70CM", "23CM", "13CM", "6CM"};
  for (int b = 0; b < kBandCount; ++b) {
    EXPECT_EQ(CabrilloFrequency(b), freq[b]);
    EXPECT_EQ(AdifBand(b), adif[b]);
    EXPECT_FALSE(CabrilloBand(b).empty());
  }
  // Codes just outside the table, 12 above and -1 below, give an empty text.
  EXPECT_EQ(CabrilloFrequency(12), "");
  EXPECT_EQ(AdifBand(-1), "");
  EXPECT_EQ(CabrilloBand(8), "432");
  // Cabrillo writes modes 0 and 3 alike as PH, while ADIF keeps SSB and AM apart.
  const char* cab[] = {"PH", "CW", "FM", "PH"};
  const char* am[] = {"SSB", "CW", "FM", "AM"};
  for (int m = 0; m < kModeCount; ++m) {
    EXPECT_EQ(CabrilloMode(m), cab[m]);
    EXPECT_EQ(AdifMode(m), am[m]);
  }
  EXPECT_EQ(AdifMode(4), "");
  const int watts[] = {1, 2, 5, 10, 20, 25, 50, 100, 200, 500, 1000};
  for (int p = 0; p < kPowerCount; ++p) EXPECT_EQ(PowerWatts(p), watts[p]);
  EXPECT_EQ(PowerWatts(11), 0);
  // PowerCategory takes watts, not the power code. The values sit on the borders: 5 is still QRP,
  // 10 and 100 are LOW, and 200 is HIGH.
  EXPECT_EQ(PowerCategory(5), "QRP");
  EXPECT_EQ(PowerCategory(10), "LOW");
  EXPECT_EQ(PowerCategory(100), "LOW");
  EXPECT_EQ(PowerCategory(200), "HIGH");
  // CW adds a tone digit 9, so 57 reads 579; code 8 is first turned into 59 and then reads 599.
  EXPECT_EQ(ReceivedReport(Rec(3, 1, 57)), "579");
  EXPECT_EQ(ReceivedReport(Rec(3, 0, 57)), "57");
  EXPECT_EQ(ReceivedReport(Rec(3, 1, 8)), "599");
  EXPECT_EQ(SentReport(Rec(3, 1)), "599");
  EXPECT_EQ(SentReport(Rec(3, 2)), "59");
}

TEST(ExportCabrillo, QsoLineColumns) {
  std::string out;
  // The expected line shows the widths: a call takes 13 columns and the sent exchange 6, each
  // followed by a blank, while the last exchange is not padded, so no blanks trail before the line
  // end.
  AppendCabrilloQso(out, Rec(3, 1), CivilTime{2026, 8, 21, 12, 5}, kStation);
  EXPECT_EQ(out, "QSO: 14000 CW 2026-08-21 1205 JA1ZZZ        599 KN     Q1ABC         599 SY\r\n");
  out.clear();
  QsoRecord r = Rec(9, 0, 8);
  SetCall(r, "KH6/JA1ABC");
  AppendCabrilloQso(out, r, CivilTime{2027, 1, 1, 0, 0}, kStation);
  EXPECT_EQ(out, "QSO:  1.2G PH 2027-01-01 0000 JA1ZZZ         59 KN     KH6/JA1ABC     59 SY\r\n");
  // Texts longer than their columns are written whole.
  out.clear();
  // The nine characters of KN1234567 push the rest of the line three columns to the right, but one
  // blank still parts the fields.
  AppendCabrilloQso(out, Rec(0, 2), CivilTime{2026, 8, 21, 0, 5}, Station{"JA1ZZZ/1", "KN1234567"});
  EXPECT_EQ(out,
            "QSO:  1800 FM 2026-08-21 0005 JA1ZZZ/1       59 KN1234567 Q1ABC          59 SY\r\n");
}

TEST(ExportCabrillo, HeaderTagsInOrderAndEmptyOnesLeftOut) {
  CabrilloHeader h;
  h.contest = "MWT";
  h.callsign = "JA1ZZZ";
  h.categoryPower = "LOW";
  h.address = {"1-2-3 Chiyoda", "Tokyo"};
  h.soapbox = {"Thanks!"};
  std::string out;
  AppendCabrilloHeader(out, h);
  EXPECT_EQ(out, "START-OF-LOG: 3.0\r\nCREATED-BY: tavo " + ReleaseVersion() +
                     "\r\nCONTEST: MWT\r\nCALLSIGN: JA1ZZZ\r\n"
                     "CATEGORY-POWER: LOW\r\nADDRESS: 1-2-3 Chiyoda\r\nADDRESS: Tokyo\r\n"
                     "SOAPBOX: Thanks!\r\n");
  // Every tag, in the order robots list them; a claimed score of 0 is one.
  h.location = "DX";
  h.categoryOperator = "SINGLE-OP";
  h.categoryAssisted = "NON-ASSISTED";
  h.categoryBand = "ALL";
  h.categoryMode = "CW";
  h.categoryStation = "FIXED";
  h.categoryTransmitter = "ONE";
  h.claimedScore = 0;
  h.operators = "JA1ZZZ";
  h.club = "Club";
  h.name = "Taro";
  h.email = "a@b.jp";
  out.clear();
  AppendCabrilloHeader(out, h);
  // Searches from CALLSIGN on, as the lines before it were compared above; power, address and
  // soapbox still hold the values set there.
  EXPECT_NE(out.find("CALLSIGN: JA1ZZZ\r\nLOCATION: DX\r\nCATEGORY-OPERATOR: SINGLE-OP\r\n"
                     "CATEGORY-ASSISTED: NON-ASSISTED\r\nCATEGORY-BAND: ALL\r\n"
                     "CATEGORY-MODE: CW\r\nCATEGORY-POWER: LOW\r\nCATEGORY-STATION: FIXED\r\n"
                     "CATEGORY-TRANSMITTER: ONE\r\nCLAIMED-SCORE: 0\r\nOPERATORS: JA1ZZZ\r\n"
                     "CLUB: Club\r\nNAME: Taro\r\nADDRESS: 1-2-3 Chiyoda\r\nADDRESS: Tokyo\r\n"
                     "EMAIL: a@b.jp\r\nSOAPBOX: Thanks!\r\n"),
            std::string::npos)
      << out;
}

TEST(ExportAdif, RecordFieldsCountBytes) {
  QsoRecord r = Rec(8, 3, 55);
  r.power = 10;
  // Each kanji takes two bytes in Shift-JIS but becomes a single '?' in ADIF, so the length of
  // NOTES is 2 + 1 + 3 = 6.
  MemoRecord memo("\x93\x8c\x8b\x9e QRP");  // 東京 QRP
  std::string out;
  AppendAdifRecord(out, r, CivilTime{2026, 12, 31, 23, 59}, kStation, &memo);
  EXPECT_EQ(out,
            "<CALL:5>Q1ABC <QSO_DATE:8>20261231 <TIME_ON:4>2359 <BAND:4>70CM <MODE:2>AM "
            "<RST_SENT:2>59 <RST_RCVD:2>55 <SRX_STRING:2>SY <STX_STRING:2>KN <TX_PWR:4>1000 "
            "<STATION_CALLSIGN:6>JA1ZZZ <NOTES:6>?? QRP <EOR>\r\n");
  // ADX has the same fields, and the memo as it is beside the ASCII one.
  out.clear();
  AppendAdxRecord(out, r, CivilTime{2026, 12, 31, 23, 59}, kStation, &memo);
  EXPECT_NE(out.find("<STATION_CALLSIGN>JA1ZZZ</STATION_CALLSIGN>\r\n      <NOTES>?? QRP</NOTES>"
                     "\r\n      <NOTES_INTL>\xe6\x9d\xb1\xe4\xba\xac QRP</NOTES_INTL>\r\n"),
            std::string::npos)
      << out;
  out.clear();
  r.power = 11;  // no such power step: no TX_PWR
  // An empty station and a null memo must drop their fields altogether, not write them with length
  // 0.
  AppendAdifRecord(out, r, CivilTime{2026, 12, 31, 23, 59}, Station{}, nullptr);
  EXPECT_EQ(out.find("TX_PWR"), std::string::npos);
  EXPECT_EQ(out.find("STATION_CALLSIGN"), std::string::npos);
  EXPECT_EQ(out.find("STX_STRING"), std::string::npos);
  EXPECT_EQ(out.find("NOTES"), std::string::npos);
}

TEST(ExportAdif, HeaderNamesTheLogWithoutTags) {
  std::string out;
  // '<', '>' and the newline each become '_', since a literal <EOH> in the name would end the
  // header early.
  AppendAdifHeader(out, "<EOH>\nLOG.BIN", std::time_t(1798761600));  // 2027-01-01 00:00 UTC
  EXPECT_EQ(out,
            "ADIF export of _EOH__LOG.BIN by tavo\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:4>tavo "
            "<PROGRAMVERSION:" +
                std::to_string(ReleaseVersion().size()) + ">" + ReleaseVersion() +
                " <CREATED_TIMESTAMP:15>20270101 000000 <EOH>\r\n");
}

// Control characters are dropped, not replaced by blanks, so the words around a tab join. Of an
// escape sequence just the ESC goes and its printable rest stays.
TEST(ExportAdif, MemoNotesDropControlsAndKeepText) {
  struct Case {
    std::string sjis, want;
  } cases[] = {
      {"QSB", "QSB"},
      {"  padded  ", "padded"},
      {"bell\x07tab\tcr\r\nlf", "belltabcrlf"},
      {"\x1b[31mred", "[31mred"},
      {"\x7f", ""},
      {"\x82\xa0\x82\xa2", "\xe3\x81\x82\xe3\x81\x84"},  // あい
      {"\xb1\xb2", "\xef\xbd\xb1\xef\xbd\xb2"},          // half-width ｱｲ
      {"lead\x82", "lead\xef\xbf\xbd"},                  // a broken pair
  };
  for (const Case& c : cases) EXPECT_EQ(MemoNotes(c.sjis), c.want) << c.sjis;
}

TEST(ExportAdif, AsciiNotesOfTextBeyondAscii) {
  struct Case {
    std::string utf8, want;
  } cases[] = {
      {"QRP 59", "QRP 59"},
      {"\xe6\x9d\xb1\xe4\xba\xac QRP", "?? QRP"},                      // 東京 QRP
      {"\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\x91\xe3\x80\x80x", "AB1 x"},  // ＡＢ１, ideographic space
      {"\xef\xbd\xb1\xef\xbd\xb2", "??"},                              // half-width ｱｲ
      {"lead\xef\xbf\xbd", "lead?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiNotes(c.utf8), c.want) << c.utf8;
    EXPECT_TRUE(IsAscii(AsciiNotes(c.utf8)));
  }
}

// The refused lengths are one beyond the limits: 14 characters for a call of at most 13, and 11
// for a sent code of at most 10. U+0085 is well-formed UTF-8 and is still refused as a control.
TEST(ExportTexts, OwnCallSentCodeAndHeaderText) {
  EXPECT_TRUE(IsOwnCall("JA1ZZZ"));
  EXPECT_TRUE(IsOwnCall("JA1ZZZ/1"));
  EXPECT_FALSE(IsOwnCall("JA1 ZZZ"));
  EXPECT_FALSE(IsOwnCall(""));
  EXPECT_FALSE(IsOwnCall("ABCDEFGHIJKLMN"));
  EXPECT_TRUE(IsSentCode("kn"));
  EXPECT_FALSE(IsSentCode("K N"));
  EXPECT_FALSE(IsSentCode("12345678901"));
  EXPECT_TRUE(IsHeaderText("Taro Yamada \xe5\xb1\xb1\xe7\x94\xb0"));
  EXPECT_FALSE(IsHeaderText("two\nlines"));
  EXPECT_FALSE(IsHeaderText("\xff not UTF-8"));
  EXPECT_FALSE(IsHeaderText("\xc2\x85 a C1 control"));
}

// Random record bytes: a record is either left out or gives lines of the
// shape the standards ask for.
TEST(ExportLines, RandomRecordsNeverGiveAMalformedLine) {
  // The fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 rng(15);
  long exported = 0;
  for (int i = 0; i < 200000; ++i) {
    uint8_t b[kQsoRecordSize];
    for (uint8_t& x : b) x = uint8_t(rng());
    // Steer half of them near valid records so that both paths are taken.
    if (i % 2) {
      // The remainders 13 and 5 let one value past the last band and the last mode through, so
      // steered records can still be refused.
      b[0] = uint8_t(1 + b[0] % 12), b[1] = uint8_t(1 + b[1] % 28), b[24] %= 13, b[25] %= 5;
      b[2] = uint8_t(b[2] % 24 * 100 % 256);
      b[3] = 0;
      // Four letters and six blanks, then below two letters and seven blanks; byte 14 between them
      // is set on its own.
      for (int k = 4; k < 14; ++k) b[k] = k < 8 ? uint8_t('A' + b[k] % 26) : ' ';
      for (int k = 15; k < 24; ++k) b[k] = k < 17 ? uint8_t('A' + b[k] % 26) : ' ';
      b[14] = uint8_t(b[14] % 64);
    }
    QsoRecord r = DecodeRecord(b);
    if (DamageOf(r, 2026) != Damage::None) continue;
    ++exported;
    // Time 2400 passes DamageOf and becomes hour 24, minute 0, which still fills four digits.
    CivilTime t{2026, r.month, r.day, r.time / 100, r.time % 100};
    std::string cab, adi;
    AppendCabrilloQso(cab, r, t, kStation);
    AppendAdifRecord(adi, r, t, kStation, nullptr);
    // The first line break must also be the last two bytes, so the text is exactly one line.
    ASSERT_EQ(cab.size(), cab.find("\r\n") + 2) << cab;
    for (char c : cab.substr(0, cab.size() - 2)) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << cab;
    ASSERT_EQ(cab.substr(0, 5), "QSO: ");
    // A five-column frequency after "QSO: " ends before column 10; the date fills 14 to 23 with
    // its dashes at 18 and 21, and the time 25 to 28.
    ASSERT_EQ(cab[10], ' ');
    ASSERT_EQ(cab[18], '-');
    ASSERT_EQ(cab[21], '-');
    ASSERT_EQ(cab[24], ' ');
    ASSERT_EQ(cab[29], ' ');
    for (char c : adi.substr(0, adi.size() - 2)) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << adi;
  }
  // Without this the test would also pass if DamageOf refused each record.
  EXPECT_GT(exported, 1000);
}

}  // namespace
