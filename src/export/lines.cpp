// The export texts. Every field that comes from a record is checked before a
// line is made (DamageOf), so that a damaged or foreign record never gives a
// malformed line: it is left out and counted instead.
#include "export/lines.h"

#include <cstdio>

#include "base/version.h"
#include "platform/sjis.h"

namespace {

// Plain ranges keep the answer free of the locale and take bytes from 0x80 up, which may be
// negative as char and must not be passed to std::isalnum.
bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A text field of a record: characters of `extra` or letters and digits up
// to the first space, nothing but spaces after it, not empty.
bool IsFieldText(const char* field, std::size_t size, std::string_view extra) {
  // The field has a fixed size and is padded with spaces, so its end is the size and not a zero
  // byte. "JA1ZZZ  " passes; "JA1 ZZZ" is refused for the text after the space, and a field of
  // spaces leaves n at 0.
  std::size_t n = 0;
  while (n < size && field[n] != ' ') {
    if (!IsAsciiAlnum(field[n]) && extra.find(field[n]) == std::string_view::npos) return false;
    ++n;
  }
  for (std::size_t i = n; i < size; ++i)
    if (field[i] != ' ') return false;
  return n > 0;
}

std::string_view RcvdPart(const QsoRecord& r) {
  // A field filled to its last byte has no space and ends at kRcvdSize. The view points into r and
  // must not outlive it.
  std::size_t n = 0;
  while (n < kRcvdSize && r.rcvd[n] != ' ') ++n;
  return std::string_view(r.rcvd, n);
}

bool IsWord(std::string_view s, std::size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (char c : s)
    if (!IsAsciiAlnum(c) && c != '/') return false;
  return true;
}

template <std::size_t N>
std::string_view Pick(const char* const (&table)[N], int i) {
  // A code outside the table gives an empty text instead of a read past its end.
  return i >= 0 && i < int(N) ? table[i] : "";
}

// Widths count bytes. A text longer than its column is never cut, so later columns move right
// instead of losing characters.
void AppendLeft(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

void AppendRight(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

void AppendNumber(std::string& out, int v, int digits) {
  // digits is a minimum: 7 in two digits gives "07". It must stay below 16, because snprintf
  // returns the length it wanted to write, and a longer one would make the append read past buf.
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%0*d", digits, v);
  out.append(buf, n > 0 ? std::size_t(n) : 0);
}

// f(code point, its bytes) for every character of a UTF-8 text, up to a
// cut-off one at its end.
template <class F>
void EachCharacter(std::string_view utf8, F f) {
  for (std::size_t i = 0; i < utf8.size();) {
    uint32_t cp;
    const int len = DecodeUtf8(utf8, i, cp);
    // A length of 0 has to end the loop, as i would otherwise never move on.
    if (len == 0) break;
    f(cp, utf8.substr(i, std::size_t(len)));
    i += std::size_t(len);
  }
}

void AppendTag(std::string& out, std::string_view tag, std::string_view value) {
  // Header fields nobody set disappear from the log here, so AppendCabrilloHeader can list the
  // text tags without testing them.
  if (value.empty()) return;
  out.append(tag);
  out += ": ";
  out.append(value);
  out += "\r\n";
}

}  // namespace

std::string ExportVersion() {
  return ReleaseVersion();
}

std::string_view DamageText(Damage d) {
  // The texts stand in the order of the Damage values, which index them; a new kind needs its text
  // at the same place and a higher kDamageKinds.
  static const char* const kTexts[kDamageKinds] = {"",
                                                   "month or day not a date",
                                                   "time not a clock time",
                                                   "band code above 11",
                                                   "mode code above 3",
                                                   "call not a call sign",
                                                   "exchange not an exchange",
                                                   "report not a report"};
  return Pick(kTexts, int(d));
}

// The checks run from the date to the report and the first that fails names the damage, so a
// record with several faults is reported once. The year decides on 29 February: it passes for 2024
// and not for 2023.
Damage DamageOf(const QsoRecord& r, int year) {
  int hour, minute;
  if (r.day < 1 || r.day > DaysInMonth(year, r.month)) return Damage::Date;
  if (!ClockOf(r.time, hour, minute)) return Damage::Time;
  if (r.band >= kBandCount) return Damage::Band;
  if (r.mode >= kModeCount) return Damage::Mode;
  if (!IsFieldText(r.call, kCallSize, "/?.#*")) return Damage::Call;
  if (!IsFieldText(r.rcvd, kRcvdSize, "#/")) return Damage::Exchange;
  const int rst = ReportOf(r.rst);
  // The report is a two-digit number, readability in the tens and strength in the units: 59
  // passes, 60 fails for readability 6 and 50 for strength 0.
  if (rst / 10 < 1 || rst / 10 > 5 || rst % 10 < 1) return Damage::Report;
  return Damage::None;
}

bool IsOwnCall(std::string_view call) {
  // 13 is also the width of the call column in the QSO line, so an accepted call never moves the
  // columns after it.
  return IsWord(call, 13);
}

bool IsSentCode(std::string_view code) {
  // The exchange column is 6 wide, so a code of 7 to 10 characters is accepted but moves the rest
  // of its QSO line to the right.
  return IsWord(code, 10);
}

bool IsHeaderText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) return false;
    uint32_t cp;
    int len = DecodeUtf8(text, i, cp);
    // The controls U+0080 to U+009F take two bytes in UTF-8, so the byte test above cannot see
    // them and they are tested as code points. A text that holds U+FFFD itself is refused as well.
    if (len == 0 || cp == 0xFFFD || (cp >= 0x80 && cp < 0xA0)) return false;
    i += std::size_t(len);
  }
  return true;
}

std::string_view SentReport(const QsoRecord& r) {
  // Mode code 1 is CW, the only mode here whose report has a third digit, the tone.
  return r.mode == 1 ? "599" : "59";
}

std::string ReceivedReport(const QsoRecord& r) {
  std::string s = std::to_string(ReportOf(r.rst));
  if (r.mode == 1) s += '9';
  return s;
}

std::string_view CabrilloFrequency(int band) {
  static const char* const kFreq[kBandCount] = {"1800", "3500", "7000", "14000", "21000", "28000",
                                                "50",   "144",  "432",  "1.2G",  "2.3G",  "5.7G"};
  return Pick(kFreq, band);
}

std::string_view CabrilloBand(int band) {
  static const char* const kBands[kBandCount] = {"160M", "80M", "40M", "20M",  "15M",  "10M",
                                                 "6M",   "2M",  "432", "1.2G", "2.3G", "5.7G"};
  return Pick(kBands, band);
}

std::string_view CabrilloMode(int mode) {
  static const char* const kModes[kModeCount] = {"PH", "CW", "FM", "PH"};
  return Pick(kModes, mode);
}

std::string_view AdifBand(int band) {
  static const char* const kBands[kBandCount] = {"160M", "80M", "40M",  "20M",  "15M",  "10M",
                                                 "6M",   "2M",  "70CM", "23CM", "13CM", "6CM"};
  return Pick(kBands, band);
}

std::string_view AdifMode(int mode) {
  static const char* const kModes[kModeCount] = {"SSB", "CW", "FM", "AM"};
  return Pick(kModes, mode);
}

int PowerWatts(int power) {
  static const int kWatts[kPowerCount] = {1, 2, 5, 10, 20, 25, 50, 100, 200, 500, 1000};
  // The 0 for an unknown code makes AdifFields leave TX_PWR out.
  return power >= 0 && power < kPowerCount ? kWatts[power] : 0;
}

std::string_view PowerCategory(int watts) {
  return watts <= 5 ? "QRP" : watts <= 100 ? "LOW" : "HIGH";
}

void AppendCabrilloHeader(std::string& out, const CabrilloHeader& h) {
  // Only the start of the log is written here; kCabrilloEnd has to follow the last QSO line.
  out += "START-OF-LOG: 3.0\r\n";
  AppendTag(out, "CREATED-BY", std::string(kExportProgram) + " " + ExportVersion());
  AppendTag(out, "CONTEST", h.contest);
  AppendTag(out, "CALLSIGN", h.callsign);
  AppendTag(out, "LOCATION", h.location);
  AppendTag(out, "CATEGORY-OPERATOR", h.categoryOperator);
  AppendTag(out, "CATEGORY-ASSISTED", h.categoryAssisted);
  AppendTag(out, "CATEGORY-BAND", h.categoryBand);
  AppendTag(out, "CATEGORY-MODE", h.categoryMode);
  AppendTag(out, "CATEGORY-POWER", h.categoryPower);
  AppendTag(out, "CATEGORY-STATION", h.categoryStation);
  AppendTag(out, "CATEGORY-TRANSMITTER", h.categoryTransmitter);
  // The number would never be empty as text, so -1 needs its own test; a score of 0 is written.
  if (h.claimedScore >= 0) AppendTag(out, "CLAIMED-SCORE", std::to_string(h.claimedScore));
  AppendTag(out, "OPERATORS", h.operators);
  AppendTag(out, "CLUB", h.club);
  AppendTag(out, "NAME", h.name);
  for (const std::string& a : h.address) AppendTag(out, "ADDRESS", a);
  AppendTag(out, "EMAIL", h.email);
  for (const std::string& s : h.soapbox) AppendTag(out, "SOAPBOX", s);
}

std::string AdifFreq(uint64_t hz) {
  // Adding 1000000 and dropping the first digit keeps the leading zeros: 14025000 Hz leaves 25000,
  // which becomes 1025000 and then "025000". The loop below takes zeros off the end but leaves
  // three decimals, giving "14.025", and 7000000 gives "7.000".
  std::string frac = std::to_string(hz % 1000000 + 1000000).substr(1);
  while (frac.size() > 3 && frac.back() == '0') frac.pop_back();
  return std::to_string(hz / 1000000) + "." + frac;
}

void AppendCabrilloQso(std::string& out, const QsoRecord& r, const CivilTime& t, const Station& st,
                       uint64_t hz, int transmitter) {
  // Marks where this line begins, so that taking trailing spaces off at the end cannot reach into
  // text that was already in out.
  const std::size_t start = out.size();
  out += "QSO: ";
  // All three conditions are needed for kHz: a frequency that is known, below 30 MHz, and a band
  // code of 0 to 5, which are the bands up to 28 MHz. 14025300 Hz is written as 14025, the rest
  // being cut off, not rounded. Otherwise the text of the band stands.
  if (hz != 0 && hz < 30'000'000 && r.band < 6)
    AppendRight(out, std::to_string(hz / 1000), 5);
  else
    AppendRight(out, CabrilloFrequency(r.band), 5);
  out += ' ';
  AppendLeft(out, CabrilloMode(r.mode), 2);
  out += ' ';
  AppendNumber(out, t.year, 4);
  out += '-';
  AppendNumber(out, t.month, 2);
  out += '-';
  AppendNumber(out, t.day, 2);
  out += ' ';
  // Hour and minute become one number of four digits: 9:05 gives 905 and is written as "0905".
  AppendNumber(out, t.hour * 100 + t.minute, 4);
  out += ' ';
  AppendLeft(out, st.call, 13);
  out += ' ';
  AppendRight(out, SentReport(r), 3);
  out += ' ';
  AppendLeft(out, st.sent, 6);
  out += ' ';
  AppendLeft(out, CallPart(r), 13);
  out += ' ';
  AppendRight(out, ReceivedReport(r), 3);
  out += ' ';
  // Transmitter 0 is a valid number, so only a negative one leaves the column out. The exchange is
  // padded only when a column follows it.
  if (transmitter >= 0) {
    AppendLeft(out, RcvdPart(r), 6);
    out += ' ';
    out += std::to_string(transmitter);
  } else {
    out.append(RcvdPart(r));
  }
  while (out.size() > start && out.back() == ' ') out.pop_back();
  out += "\r\n";
}

void AppendAdifField(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out += '<';
  out.append(name);
  out += ':';
  // The length counts bytes, not characters. A reader takes that many bytes as the value, so a '<'
  // inside it needs no escape.
  out += std::to_string(value.size());
  out += '>';
  out.append(value);
  out += ' ';
}

std::string AdifTimestamp(std::time_t t) {
  struct tm u;
  // gmtime_r fills the caller's own struct, so threads do not share a result as they would with
  // gmtime.
  if (!gmtime_r(&t, &u)) return {};
  char stamp[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d %02d%02d%02d", u.tm_year + 1900, u.tm_mon + 1,
                u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec);
  return stamp;
}

void AppendAdifHeader(std::string& out, std::string_view logName, std::time_t created) {
  // The text before the first '<' is the header's free text: the name is
  // shown in ASCII, without '<', '>' or control bytes.
  out += "ADIF export of ";
  // The replacement works byte by byte, so a character of three bytes in UTF-8 becomes three
  // underscores.
  for (char c : logName) {
    const uint8_t b = static_cast<uint8_t>(c);
    out += (c == '<' || c == '>' || b < 0x20 || b >= 0x7F) ? '_' : c;
  }
  out += " by ";
  out.append(kExportProgram);
  out += "\r\n";
  AppendAdifField(out, "ADIF_VER", kAdifVersion);
  AppendAdifField(out, "PROGRAMID", kExportProgram);
  AppendAdifField(out, "PROGRAMVERSION", ExportVersion());
  AppendAdifField(out, "CREATED_TIMESTAMP", AdifTimestamp(created));
  out += "<EOH>\r\n";
}

std::string MemoNotes(std::string_view sjis) {
  const std::string utf8 = SjisToUtf8(sjis);
  std::string out;
  out.reserve(utf8.size());
  EachCharacter(utf8, [&](uint32_t cp, std::string_view ch) {
    // A dropped control character leaves no space behind: two lines of a memo are joined directly,
    // "a" and "b" becoming "ab".
    if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) out.append(ch);
  });
  // Only the ASCII space is trimmed. This comes after the filter, so blanks that stood next to
  // dropped controls at the ends go too.
  std::size_t b = out.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return out.substr(b, out.find_last_not_of(' ') - b + 1);
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

std::string AsciiNotes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  EachCharacter(utf8, [&](uint32_t cp, std::string_view) {
    // ASCII goes through as it is, control characters included, so the text should already have
    // passed through MemoNotes.
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp >= 0xFF01 && cp <= 0xFF5E) {
      // The full-width forms lie in the order of ASCII from '!' on: U+FF21 gives 0xFF21 - 0xFF01 +
      // 0x21 = 0x41, the letter A.
      out += char(cp - 0xFF01 + 0x21);  // full-width ASCII forms
    } else if (cp == 0x3000) {
      out += ' ';
    } else {
      out += '?';
    }
  });
  return out;
}

void AdifFields(std::vector<AdifField>& fields, const QsoRecord& r, const CivilTime& t,
                const Station& st, const MemoRecord* memo, uint64_t hz, std::string_view position) {
  // The caller's vector is reused from record to record; without this the fields of the last
  // contact would be written again.
  fields.clear();
  char date[16], time[8];
  std::snprintf(date, sizeof date, "%04d%02d%02d", t.year, t.month, t.day);
  std::snprintf(time, sizeof time, "%02d%02d", t.hour, t.minute);
  // Empty values are dropped here, so both writers can take every entry as it comes. The name is
  // kept as a view and must point to text that outlives the vector, as the literals below do.
  auto add = [&](std::string_view name, std::string value) {
    if (!value.empty()) fields.push_back(AdifField{name, std::move(value)});
  };
  add("CALL", std::string(CallPart(r)));
  add("QSO_DATE", date);
  add("TIME_ON", time);
  add("BAND", std::string(AdifBand(r.band)));
  if (hz != 0) add("FREQ", AdifFreq(hz));
  add("MODE", std::string(AdifMode(r.mode)));
  add("RST_SENT", std::string(SentReport(r)));
  add("RST_RCVD", ReceivedReport(r));
  add("SRX_STRING", std::string(RcvdPart(r)));
  add("STX_STRING", st.sent);
  // A power code beyond the table gives 0 watts and no field.
  if (const int w = PowerWatts(r.power)) add("TX_PWR", std::to_string(w));
  add("STATION_CALLSIGN", st.call);
  add(kAdifPositionField, std::string(position));
  if (memo) {
    // A memo of nothing but blanks and controls becomes empty here and gives neither NOTES nor
    // NOTES_INTL.
    std::string notes = MemoNotes(memo->View());
    add("NOTES", AsciiNotes(notes));
    // This has to follow the line above, because the text is moved away here and AsciiNotes still
    // needs it.
    if (!IsAscii(notes)) add("NOTES_INTL", std::move(notes));
  }
}

void AppendAdifRecord(std::string& out, const QsoRecord& r, const CivilTime& t, const Station& st,
                      const MemoRecord* memo, uint64_t hz, std::string_view position) {
  // One vector for each thread keeps its memory between records instead of allocating for every
  // contact. AdifFields empties it first.
  static thread_local std::vector<AdifField> fields;
  AdifFields(fields, r, t, st, memo, hz, position);
  // NOTES_INTL is the field left out here: it is added only for memos beyond ASCII, and this form
  // holds ASCII only. NOTES carries the same memo with replacements.
  for (const AdifField& f : fields)
    if (!f.name.ends_with("_INTL")) AppendAdifField(out, f.name, f.value);
  out += "<EOR>\r\n";
}

namespace {

void AppendXmlText(std::string& out, std::string_view text) {
  // Each character is looked at once, so the '&' of an escape just written is not escaped again:
  // a<b&c becomes a&lt;b&amp;c.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

void AppendXmlElement(std::string& out, std::string_view indent, std::string_view name,
                      std::string_view value) {
  out.append(indent);
  out += '<';
  // The name is written without escaping, so it has to be a valid XML name already; only the value
  // may hold any text.
  out.append(name);
  out += '>';
  AppendXmlText(out, value);
  out += "</";
  out.append(name);
  out += ">\r\n";
}

}  // namespace

void AppendAdxHeader(std::string& out, std::time_t created) {
  // ADX and RECORDS stay open after this function. The records go between them and kAdxEnd closes
  // both.
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ADX>\r\n  <HEADER>\r\n";
  AppendXmlElement(out, "    ", "ADIF_VER", kAdifVersion);
  AppendXmlElement(out, "    ", "PROGRAMID", kExportProgram);
  AppendXmlElement(out, "    ", "PROGRAMVERSION", ExportVersion());
  const std::string stamp = AdifTimestamp(created);
  // AppendXmlElement writes an element even for an empty value, unlike AppendAdifField, so a
  // missing time has to be tested here.
  if (!stamp.empty()) AppendXmlElement(out, "    ", "CREATED_TIMESTAMP", stamp);
  out += "  </HEADER>\r\n  <RECORDS>\r\n";
}

void AppendAdxRecord(std::string& out, const QsoRecord& r, const CivilTime& t, const Station& st,
                     const MemoRecord* memo, uint64_t hz, std::string_view position) {
  static thread_local std::vector<AdifField> fields;
  // The same list as for the .adi record, but here every field is written, NOTES_INTL too, as the
  // document is declared UTF-8.
  AdifFields(fields, r, t, st, memo, hz, position);
  out += "    <RECORD>\r\n";
  for (const AdifField& f : fields) {
    // The position must not reach AppendXmlElement, which would make its full name an element of
    // its own; the continue skips that.
    if (f.name == kAdifPositionField) {
      // ADX names an application's field by attributes: APP_TAVO_POSITION.
      out += "      <APP PROGRAMID=\"";
      out.append(kExportProgram);
      out += "\" FIELDNAME=\"POSITION\" TYPE=\"S\">";
      AppendXmlText(out, f.value);
      out += "</APP>\r\n";
      continue;
    }
    AppendXmlElement(out, "      ", f.name, f.value);
  }
  out += "    </RECORD>\r\n";
}
