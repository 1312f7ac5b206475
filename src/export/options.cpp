// Options are GNU style: "--name VALUE" or "--name=VALUE", "-o FILE", the log
// name as the one argument without a leading '-'. Values that end up in a
// file are checked here, so that no header or QSO line is ever malformed.
#include "export/options.h"

#include <cstring>

namespace {

// Reads the command line into ExportArgs. ParseExportArgs walks the arguments once, sets plain
// flags itself, and looks up options with a value in kValueOptions; Apply then checks and stores
// the value. The first failure sets error and returns false, which can leave ExportArgs partly
// filled, so it is to be used only after true. Rules that join several options are tested after
// the walk, so their order on the command line does not matter.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The comparison is by content and exact in case, so Category puts the value in upper case before
// it asks.
bool OneOf(const std::string& v, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (v == a) return true;
  return false;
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
  CatOperator,
  CatBand,
  CatMode,
  CatPower,
  Operators,
  Name,
  Address,
  Email,
  Club,
  Soapbox,
};
struct ValueOption {
  const char* name;
  Opt opt;
};
// Several names may share one Opt, as -o and --output do. A new option needs a case in Apply and a
// line in ExportHelp too. Flags without a value are not listed, because ParseExportArgs handles
// them before it searches this table.
const ValueOption kValueOptions[] = {
    {"--format", Opt::Format},
    {"-o", Opt::Output},
    {"--output", Opt::Output},
    {"--config", Opt::Config},
    {"--call", Opt::Call},
    {"--sent", Opt::Sent},
    {"--year", Opt::Year},
    {"--utc-offset", Opt::UtcOffset},
    {"--contest", Opt::Contest},
    {"--category-operator", Opt::CatOperator},
    {"--category-band", Opt::CatBand},
    {"--category-mode", Opt::CatMode},
    {"--category-power", Opt::CatPower},
    {"--operators", Opt::Operators},
    {"--name", Opt::Name},
    {"--address", Opt::Address},
    {"--email", Opt::Email},
    {"--club", Opt::Club},
    {"--soapbox", Opt::Soapbox},
};

// An empty value passes, since IsHeaderText accepts it, and AppendTag later leaves its tag out.
bool HeaderValue(const std::string& v, const char* what, std::string& error) {
  if (IsHeaderText(v)) return true;
  error = std::string(what) + " holds control characters or is not UTF-8";
  return false;
}

// out is set before the test, so it also holds a refused value; the false result ends the parsing.
// The message quotes v as it was typed. An empty value is refused, since none of the lists
// contains one.
bool Category(const std::string& v, std::initializer_list<const char*> allowed, const char* what,
              std::string& out, std::string& error) {
  out = Upper(v);
  if (OneOf(out, allowed)) return true;
  error = std::string(what) + " \"" + v + "\" is not one of";
  for (const char* a : allowed) error += std::string(" ") + a;
  return false;
}

// Giving an option again replaces its earlier value, except for --address and --soapbox, which add
// a line each time.
bool Apply(Opt opt, const std::string& v, ExportArgs& a, std::string& error) {
  CabrilloHeader& h = a.header;
  switch (opt) {
    case Opt::Format: {
      const std::string f = Upper(v);
      if (f == "CABRILLO") {
        a.format = ExportFormat::Cabrillo;
      } else if (f == "ADIF") {
        a.format = ExportFormat::Adif;
      } else {
        error = "--format is cabrillo or adif, not \"" + v + "\"";
        return false;
      }
      return true;
    }
    // Just the empty name is refused here; "-" is stored like any other name.
    case Opt::Output:
      if (v.empty()) {
        error = "-o needs a file name, or - for standard output";
        return false;
      }
      a.output = v;
      return true;
    case Opt::Config:
      a.config = v;
      return true;
    // haveCall tells an empty "--call=" from no option at all. The call is put in upper case,
    // whereas the sent code below keeps its case.
    case Opt::Call:
      a.call = Upper(v);
      a.haveCall = true;
      return true;
    case Opt::Sent:
      a.sent = v;
      a.haveSent = true;
      return true;
    case Opt::Year: {
      char* end = nullptr;
      long y = std::strtol(v.c_str(), &end, 10);
      // The test on *end refuses trailing characters, as in "2026x". A number too large for long
      // comes back as its limit and fails the range, which also makes the cast to int exact and
      // keeps the year at four digits.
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
      // Set only after the offset has been read. It also marks +0000 as given, which 0 in
      // offsetMinutes could not do.
      a.haveOffset = true;
      return true;
    case Opt::Contest:
      // Upper case comes first, so the loop need not allow small letters. An empty name passes, as
      // the loop then has nothing to refuse.
      h.contest = Upper(v);
      for (char c : h.contest)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) {
          error = "--contest is a contest name of letters, digits and '-', not \"" + v + "\"";
          return false;
        }
      return true;
    case Opt::CatOperator:
      return Category(v, {"SINGLE-OP", "MULTI-OP", "CHECKLOG"}, "--category-operator",
                      h.categoryOperator, error);
    case Opt::CatBand:
      // "ALL" and the texts of CabrilloBand; a band text changed there has to be changed here too.
      return Category(v,
                      {"ALL", "160M", "80M", "40M", "20M", "15M", "10M", "6M", "2M", "432", "1.2G",
                       "2.3G", "5.7G"},
                      "--category-band", h.categoryBand, error);
    case Opt::CatMode:
      // These are category names, not the mode texts of a QSO line: phone is "SSB" here and "PH"
      // in CabrilloMode.
      return Category(v, {"CW", "SSB", "FM", "MIXED"}, "--category-mode", h.categoryMode, error);
    case Opt::CatPower:
      return Category(v, {"HIGH", "LOW", "QRP"}, "--category-power", h.categoryPower, error);
    case Opt::Operators:
      h.operators = Upper(v);
      // Testing v rather than the upper-case copy gives the same answer, because Upper changes
      // ASCII letters only and leaves the bytes of other characters alone.
      return HeaderValue(v, "--operators", error);
    case Opt::Name:
      h.name = v;
      return HeaderValue(v, "--name", error);
    case Opt::Address:
      h.address.push_back(v);
      return HeaderValue(v, "--address", error);
    case Opt::Email:
      h.email = v;
      return HeaderValue(v, "--email", error);
    case Opt::Club:
      h.club = v;
      return HeaderValue(v, "--club", error);
    case Opt::Soapbox:
      h.soapbox.push_back(v);
      return HeaderValue(v, "--soapbox", error);
  }
  return false;
}

}  // namespace

// Help and version do not stop the walk, so a bad option after --help is still an error.
bool ParseExportArgs(int argc, const char* const* argv, ExportArgs& a, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    // A null entry is read as an empty argument, which counts as a log name. If no name has been
    // stored yet it leaves logName empty, and the test after the loop reports that none was given.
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
    // A lone "-" starts with '-', so it is not a log name: it goes on to the table and is refused
    // as unknown. The same holds for "--", which does not end the options.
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
    // The first '=' splits, so "--name=a=b" gives the value "a=b". Short options are not split:
    // "-o=x" is looked up whole and is unknown.
    if (std::size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_ = true;
    }
    // Names must match in full; a shortened "--cat" is not found.
    const ValueOption* opt = nullptr;
    for (const ValueOption& o : kValueOptions)
      if (name == o.name) opt = &o;
    if (!opt) {
      error = "unknown option " + name + " (see --help)";
      return false;
    }
    // inline_ is needed because an empty value alone cannot tell "--name=" from "--name".
    if (!inline_) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, which makes "-o -" work; "--name
      // --force" likewise stores "--force" as the name. Moving i keeps it from being read again as
      // an argument of its own.
      value = argv[++i];
    }
    if (!Apply(opt->opt, value, a, error)) return false;
  }
  // Comes before the tests below, so that --help and --version work without a log name.
  if (a.help || a.version) return true;
  if (a.logName.empty()) {
    error = "no log name given (see --help)";
    return false;
  }
  if (a.localTime && a.haveOffset) {
    error = "--local-time and --utc-offset exclude each other";
    return false;
  }
  // The format is final only after the loop: "--local-time --format adif" is refused just like the
  // other order.
  if (a.localTime && a.format == ExportFormat::Adif) {
    error = "ADIF times are always UTC: --local-time is for Cabrillo only";
    return false;
  }
  return true;
}

std::string ExportHelp() {
  // A raw string, so line breaks and columns are printed as they stand here. The defaults and
  // limits it names are plain text and do not follow the code when that changes.
  return R"(Usage: tavo-export [OPTION]... NAME
Writes the log NAME.BIN (and its memos NAME.MEM) as a Cabrillo 3.0 log
(NAME.cbr) or an ADIF 3.1 file (NAME.adi). The log files are found whatever
the case of their names.

  --format cabrillo|adif   what to write (default cabrillo)
  -o, --output FILE        write FILE instead of NAME.cbr / NAME.adi; - for
                           standard output
  -f, --force              overwrite an existing output file
  --config FILE            the settings file (default tavo.cfg here); its
                           MYCALL is the own call, its PROV (or ZONE) the
                           sent exchange
  --call CALL              own call (instead of MYCALL)
  --sent CODE              sent exchange (instead of PROV)
  --year YYYY              year of the first contact (default: the year of
                           the log file's time, one less when the first
                           contact would lie after it)
  --utc-offset +HHMM       the zone the log was kept in (default: the
                           machine's zone, TZ, at each contact's date)
  --local-time             Cabrillo times as logged, not UTC
Cabrillo header (left out when not given, unless said otherwise):
  --contest NAME           CONTEST (default MWT)
  --category-operator X    SINGLE-OP, MULTI-OP or CHECKLOG
  --category-band X        ALL, 160M .. 2M, 432, 1.2G, 2.3G, 5.7G (default:
                           the one band worked, or ALL)
  --category-mode X        CW, SSB, FM or MIXED (default: from the contacts)
  --category-power X       HIGH, LOW or QRP (default: from the highest power
                           code of the contacts: QRP to 5 W, LOW to 100 W)
  --operators CALLS, --name TEXT, --email TEXT, --club TEXT
  --address TEXT, --soapbox TEXT   one line each; may be given more than once
  -h, --help               this text
  --version                the version

Environment: TZ is the zone of the log when --utc-offset is not given;
SOURCE_DATE_EPOCH, when set, is the ADIF CREATED_TIMESTAMP (seconds since
1970) instead of the present time.

Exit codes: 0 every record exported; 1 nothing written (an error, told on
standard error); 2 written, but records, memos or power values that could
not be exported were left out (counted on standard error).
)";
}
