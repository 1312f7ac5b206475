// Options are GNU style: "--name VALUE" or "--name=VALUE", "-o FILE", the log
// name as the one argument without a leading '-'. Values that end up in a
// file are checked here, so that no header or QSO line is ever malformed.
#include "export/options.h"

#include <cstring>

#include "export/header.h"

namespace {

// Turns the argument list into an ExportArgs, one argument at a time. Flags are set on the spot, a
// bare argument becomes the log name, and an option with a value is looked up in kValueOptions or
// else among the Cabrillo header tags, then checked and stored by Apply. Parsing stops at the
// first error, with the fields before it already filled. Rules that join several options are
// checked after the loop, because options may come in any order. Upper folds ASCII letters alone,
// so other bytes pass unchanged whatever the locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The options that take a value, and where it goes.
enum class Opt {
  Format,
  Output,
  Config,
  Call,
  Sent,
  Year,
  UtcOffset,
  Contest,
  Header,  // a Cabrillo header tag, named by the option (header.h)
};
struct ValueOption {
  const char* name;
  Opt opt;
};
// Names are compared as typed, and several may share one Opt, as -o and --output do. The header
// tag options are not listed here; ParseExportArgs finds them through IsHeaderTag.
const ValueOption kValueOptions[] = {
    {"--format", Opt::Format},   {"-o", Opt::Output},
    {"--output", Opt::Output},   {"--config", Opt::Config},
    {"--call", Opt::Call},       {"--sent", Opt::Sent},
    {"--year", Opt::Year},       {"--utc-offset", Opt::UtcOffset},
    {"--contest", Opt::Contest},
};

// Checks one value and stores it; on false, error holds the message. A repeated option handled
// here overwrites the earlier value, while header tags follow the rules of SetHeaderTag.
bool Apply(Opt opt, const std::string& name, const std::string& v, ExportArgs& a,
           std::string& error) {
  CabrilloHeader& h = a.header;
  switch (opt) {
    case Opt::Format: {
      const std::string f = Upper(v);
      if (f == "CABRILLO") {
        a.format = ExportFormat::Cabrillo;
      } else if (f == "ADIF") {
        a.format = ExportFormat::Adif;
      } else if (f == "ADX") {
        a.format = ExportFormat::Adx;
      } else {
        error = "--format is cabrillo, adif or adx, not \"" + v + "\"";
        return false;
      }
      return true;
    }
    case Opt::Output:
      // An empty output name means "next to the log" later on, so "--output=" would pass unnoticed
      // if it were not refused here.
      if (v.empty()) {
        error = "-o needs a file name, or - for standard output";
        return false;
      }
      a.output = v;
      return true;
    case Opt::Config:
      a.config = v;
      return true;
    case Opt::Call:
      a.call = Upper(v);
      // Kept apart from the text so that an empty --call still counts as given and stops the
      // settings file's call from being used. Whether it is a call sign is checked in StationFrom.
      a.haveCall = true;
      return true;
    case Opt::Sent:
      a.sent = v;
      a.haveSent = true;
      return true;
    case Opt::Year: {
      char* end = nullptr;
      long y = std::strtol(v.c_str(), &end, 10);
      // The end test refuses trailing text such as "2026x". A number too large for long comes back
      // from strtol as its limit and fails the range test, so the cast to int below cannot
      // overflow.
      if (v.empty() || *end != '\0' || y < 1970 || y > 9999) {
        error = "--year is a year from 1970 to 9999, not \"" + v + "\"";
        return false;
      }
      a.year = int(y);
      return true;
    }
    case Opt::UtcOffset:
      if (!ParseUtcOffset(v, a.offsetMinutes)) {
        error = "--utc-offset is +HHMM or -HHMM (at most 14 hours), not \"" + v + "\"";
        return false;
      }
      // Needed beside the minutes, because +0000 gives 0, which is also the value when no offset
      // was given.
      a.haveOffset = true;
      return true;
    case Opt::Contest:
      // An empty name passes the loop and is replaced by the default contest in Main.
      h.contest = Upper(v);
      for (char c : h.contest)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) {
          error = "--contest is a contest name of letters, digits and '-', not \"" + v + "\"";
          return false;
        }
      return true;
    case Opt::Header:
      // Dropping the two dashes turns --category-band into the tag CATEGORY-BAND; the caller has
      // made sure they are there.
      return SetHeaderTag(Upper(name.substr(2)), v, h, name, error);
  }
  return false;
}

}  // namespace

// Adds to args without resetting it, so the caller passes a fresh one. Help and version do not end
// the loop: a wrong option after them is still an error.
bool ParseExportArgs(int argc, const char* const* argv, ExportArgs& a, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (arg == "--help" || arg == "-h") {
      a.help = true;
      continue;
    }
    if (arg == "--version") {
      a.version = true;
      continue;
    }
    if (arg == "--force" || arg == "-f") {
      a.force = true;
      continue;
    }
    if (arg == "--local-time") {
      a.localTime = true;
      continue;
    }
    // A lone "-" does not count as a log name and ends as an unknown option. An empty argument is
    // taken as an empty name, which leads to "no log name given" unless a real one follows.
    if (arg.empty() || arg[0] != '-') {
      if (!a.logName.empty()) {
        error = "one log name only (\"" + a.logName + "\" and \"" + arg + "\" given)";
        return false;
      }
      a.logName = arg;
      continue;
    }
    std::string name = arg, value;
    bool inline_ = false;
    // Splits at the first '=' of a long option, so "--soapbox=a=b" keeps "a=b" as its value;
    // "-o=x" is not split and is unknown.
    if (std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_ = true;
    }
    const ValueOption* opt = nullptr;
    for (const ValueOption& o : kValueOptions)
      if (name == o.name) opt = &o;
    // Static because opt keeps pointing at it after this statement.
    static const ValueOption kHeader = {"", Opt::Header};
    if (!opt && name.rfind("--", 0) == 0 && IsHeaderTag(Upper(name.substr(2)))) opt = &kHeader;
    if (!opt) {
      error = "unknown option " + name + " (see --help)";
      return false;
    }
    // The flag tells "--call=" with its empty value from "--call", which takes the next argument.
    // That one is taken even when it starts with '-', as "-o -" and "--utc-offset -0500" need.
    if (!inline_) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!Apply(opt->opt, name, value, a, error)) return false;
  }
  // Help and version need no log name, so the checks below are passed over.
  if (a.help || a.version) return true;
  if (a.logName.empty()) {
    error = "no log name given (see --help)";
    return false;
  }
  if (a.localTime && a.haveOffset) {
    error = "--local-time and --utc-offset exclude each other";
    return false;
  }
  if (a.localTime && a.format != ExportFormat::Cabrillo) {
    error = "ADIF times are always UTC: --local-time is for Cabrillo only";
    return false;
  }
  return true;
}

// The defaults and limits told here are set elsewhere, such as the contest MWT in Main and the
// transmitter category in StationHeader, so a change there needs one here.
std::string ExportHelp() {
  return R"(Usage: tavo-export [OPTION]... NAME
Writes the log NAME.BIN (and its memos NAME.MEM) as a Cabrillo 3.0 log
(NAME.cbr), an ADIF 3.1 file (NAME.adi, ASCII only) or its XML form ADX
(NAME.adx, UTF-8, with the memos as they are in NOTES_INTL). The log files
are found whatever the case of their names.

  --format cabrillo|adif|adx   what to write (default cabrillo)
  -o, --output FILE        write FILE instead of NAME.cbr / .adi / .adx; -
                           for standard output
  -f, --force              overwrite an existing output file
  --config FILE            the settings file (default tavo.cfg here); its
                           MYCALL is the own call, its PROV (or ZONE) the
                           sent exchange, and lines named as the header tags
                           below (NAME Taro Yamada) give those tags
  --call CALL              own call (instead of MYCALL)
  --sent CODE              sent exchange (instead of PROV)
  --year YYYY              year of the first contact (default: the year of
                           the log file's time, one less when the first
                           contact would lie after it)
  --utc-offset +HHMM       the zone the log was kept in (default: the
                           machine's zone, TZ, at each contact's date)
  --local-time             Cabrillo times as logged, not UTC
Cabrillo header (an option wins over the settings file's line):
  --contest NAME           CONTEST (default MWT)
  --category-operator X    SINGLE-OP, MULTI-OP or CHECKLOG (default
                           SINGLE-OP, MULTI-OP when OPERATORS names more
                           than one call or the log is a station log)
  --category-assisted X    ASSISTED or NON-ASSISTED (default NON-ASSISTED)
  --category-band X        ALL, 160M .. 2M, 222, 432, 902, 1.2G .. 241G,
                           LIGHT (default: the one band worked, or ALL)
  --category-mode X        CW, DIGI, FM, RTTY, SSB or MIXED (default: from
                           the contacts)
  --category-power X       HIGH, LOW or QRP (default: from the highest power
                           code of the contacts: QRP to 5 W, LOW to 100 W)
  --category-station X     FIXED, MOBILE, PORTABLE, ROVER, ROVER-LIMITED,
                           ROVER-UNLIMITED, EXPEDITION, HQ, SCHOOL, EXPLORER
                           or DISTRIBUTED (default FIXED)
  --category-transmitter X ONE, TWO, LIMITED, UNLIMITED or SWL (default ONE;
                           a station log: by its number of positions)
  --operators CALLS        the operators' calls (default: the own call; a
                           station log needs them)
  --location TEXT          LOCATION (letters, digits, '-' and '/')
  --name TEXT (at most 75 characters), --email ADDRESS, --club TEXT
  --address TEXT           one line of at most 45 characters, up to six
  --soapbox TEXT           one line each; may be given more than once
CLAIMED-SCORE is the log's own score, as the logger shows it.
  -h, --help               this text
  --version                the version

A station log (NAME.pos beside it, from tavo-station, a position a line)
is a MULTI-OP entry: TWO, LIMITED and UNLIMITED QSO lines end with the
position's transmitter id (its place, from 0, among the positions' names
sorted); ADIF and ADX carry each position in APP_TAVO_POSITION.

ADIF: an .adi file holds ASCII only. A memo's full-width letters and digits
become their ASCII forms and every other character beyond ASCII a '?' in
NOTES (counted on standard error); --format adx keeps the memo whole.

Environment: TZ is the zone of the log when --utc-offset is not given;
SOURCE_DATE_EPOCH, when set, is the ADIF CREATED_TIMESTAMP (seconds since
1970) instead of the present time.

Exit codes: 0 every record exported; 1 nothing written (an error, told on
standard error); 2 written, but records, memos or power values that could
not be exported were left out (counted on standard error).
)";
}
