// The texts of the standard exports over bytes: which records can be
// exported at all, the Cabrillo 3.0 header and QSO line, the ADIF 3.1 header
// and record, and the band, mode and power texts each standard uses. Pure
// functions; the files and the order of the run are export.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/dates.h"
#include "record/record.h"

// The program's name and version as the exports state them (the release
// that --version, the manual pages and the package name too).
inline constexpr std::string_view kExportProgram = "tavo";
std::string ExportVersion();

// Why a record is left out of an export.
enum class Damage : uint8_t {
  None,
  Date,      // month or day not a calendar date
  Time,      // time not a clock time
  Band,      // band code above 11
  Mode,      // mode code above 3
  Call,      // call empty or not a call sign's characters
  Exchange,  // received exchange empty or not an exchange's characters
  Report,    // report not readability 1..5 and strength 1..9
};
inline constexpr int kDamageKinds = 8;
// "band code above 11", ... for the count on standard error.
std::string_view DamageText(Damage d);

// What keeps r out of the exports, None when it can be exported. The day is
// tested against the month in `year`.
Damage DamageOf(const QsoRecord& r, int year);

// The own call and the sent exchange; either may be empty for ADIF.
struct Station {
  std::string call;
  std::string sent;
};

// True for an own call or a sent code that can stand in a QSO line: 1..13
// (call) or 1..10 (code) letters, digits and '/'.
bool IsOwnCall(std::string_view call);
bool IsSentCode(std::string_view code);
// True for a header value: no control bytes and valid UTF-8.
bool IsHeaderText(std::string_view text);

// The report texts: "599" / "59" sent; the received as the contact's mode
// shows it ("579" on CW, "57" on the other modes).
std::string_view SentReport(const QsoRecord& r);
std::string ReceivedReport(const QsoRecord& r);

// Cabrillo texts by band and mode code; "" beyond band 11 and mode 3.
std::string_view CabrilloFrequency(int band);  // "1800" .. "28000", "50" .. "5.7G"
std::string_view CabrilloBand(int band);       // CATEGORY-BAND: "160M" .. "5.7G"
std::string_view CabrilloMode(int mode);       // "PH" "CW" "FM" "PH"
// ADIF texts; "" beyond the tables.
std::string_view AdifBand(int band);  // "160M" .. "6CM"
std::string_view AdifMode(int mode);  // "SSB" "CW" "FM" "AM"
// The watts of a power code, 0 beyond code 10.
int PowerWatts(int power);
// CATEGORY-POWER of a highest power: "QRP" to 5 W, "LOW" to 100 W, "HIGH".
std::string_view PowerCategory(int watts);

// The header tags of a Cabrillo log; empty values are left out.
struct CabrilloHeader {
  std::string contest, callsign, location;
  std::string categoryOperator, categoryAssisted, categoryBand, categoryMode, categoryPower;
  std::string categoryStation, categoryTransmitter;
  long claimedScore = -1;  // -1: no CLAIMED-SCORE line
  std::string operators, name, email, club;
  std::vector<std::string> address, soapbox;  // one line each
};
void AppendCabrilloHeader(std::string& out, const CabrilloHeader& h);
inline constexpr std::string_view kCabrilloEnd = "END-OF-LOG:\r\n";

// One QSO line with its CR LF, in the standard columns: frequency 6-10, mode
// 12-13, date 15-24, time 26-29, sent call 31-43, report 45-47, exchange
// 49-54, received call 56-68, report 70-72, exchange 74-79. A text longer
// than its columns is written whole, one space before the next field.
// hz is the radio's frequency of the contact (0: none, the band edge
// stands): written in kHz below 30 MHz; the bands from 50 MHz on keep the
// band's name, as the standard has them. transmitter, when not negative, is
// the transmitter-id column of the multi-transmitter categories: the
// exchange padded to its six columns, then the number from column 81.
void AppendCabrilloQso(std::string& out, const QsoRecord& r, const CivilTime& t, const Station& st,
                       uint64_t hz = 0, int transmitter = -1);
// ADIF FREQ of a frequency: MHz with up to six decimals ("14.025").
std::string AdifFreq(uint64_t hz);

// The ADIF header: a line of text naming the log, then ADIF_VER, PROGRAMID,
// PROGRAMVERSION and CREATED_TIMESTAMP (UTC), then <EOH>.
void AppendAdifHeader(std::string& out, std::string_view logName, std::time_t created);
// One field "<NAME:n>value" with n the bytes of value; nothing when empty.
void AppendAdifField(std::string& out, std::string_view name, std::string_view value);
// The fields of one contact, in their order: name and value (never empty).
// NOTES is the memo in ASCII; NOTES_INTL the memo as it is, in UTF-8, when
// it holds more than ASCII (written to ADX only). position, the logging
// position of a station log that several positions kept (RUN1), goes into
// the application-defined field APP_TAVO_POSITION: ADIF has no field of its
// own for it (OPERATOR and STATION_CALLSIGN hold call signs).
struct AdifField {
  std::string_view name;
  std::string value;
};
void AdifFields(std::vector<AdifField>& fields, const QsoRecord& r, const CivilTime& t,
                const Station& st, const MemoRecord* memo, uint64_t hz = 0,
                std::string_view position = {});
inline constexpr std::string_view kAdifPositionField = "APP_TAVO_POSITION";
// One record ending in <EOR> and CR LF, ASCII only; memo is the contact's
// memo record or null.
void AppendAdifRecord(std::string& out, const QsoRecord& r, const CivilTime& t, const Station& st,
                      const MemoRecord* memo, uint64_t hz = 0, std::string_view position = {});
inline constexpr std::string_view kAdifVersion = "3.1.4";
// "YYYYMMDD HHMMSS" in UTC, "" for a time gmtime cannot give.
std::string AdifTimestamp(std::time_t t);
// ADX, the XML form of ADIF: the document's start and header, one record of
// the same fields (NOTES_INTL included, UTF-8, escaped for XML; an
// application-defined field as ADX writes one: <APP PROGRAMID="tavo"
// FIELDNAME="POSITION" TYPE="S">), the end.
void AppendAdxHeader(std::string& out, std::time_t created);
void AppendAdxRecord(std::string& out, const QsoRecord& r, const CivilTime& t, const Station& st,
                     const MemoRecord* memo, uint64_t hz = 0, std::string_view position = {});
inline constexpr std::string_view kAdxEnd = "  </RECORDS>\r\n</ADX>\r\n";
// A memo's text: Shift-JIS turned into UTF-8, control characters dropped,
// blanks at both ends trimmed (NOTES_INTL of ADX).
std::string MemoNotes(std::string_view sjis);
// The same text in ASCII, as an .adi file and NOTES may only hold: the
// full-width forms of ASCII characters (and the ideographic space) become
// those characters, every other character beyond ASCII one '?'.
std::string AsciiNotes(std::string_view utf8);
bool IsAscii(std::string_view text);
