// The program around the export run. Every way out that writes nothing says
// why on standard error and leaves every file as it was: an output file is
// written under a temporary name beside it and renamed over the old one only
// when it is whole.
#include "export/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/version.h"
#include "export/header.h"
#include "export/options.h"
#include "platform/files.h"
#include "platform/sjis.h"
#include "record/freqfile.h"
#include "record/logstream.h"
#include "settings/settings.h"

namespace {

// Runs one export from the command line to the exit code. Main parses the arguments and fills an
// ExportJob: StationFrom adds call, exchange and header, OpenLog the log and its side files,
// StationHeader the tags of a station log. OpenOutput then prepares the destination, ExportLog
// writes, Finish puts the file in place and Report tells the counts. The steps share the names and
// descriptors in Exporter and return 0 to go on, or 1 after a message. The output is opened last,
// so it can be compared with the input files already open.
constexpr std::size_t kMostSettingsBytes = 1 << 20;

// A name or value from a file for a message: control characters escaped.
std::string Shown(std::string_view s) {
  return EscapeControls(s);
}

std::string Trimmed(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  // A text of blanks alone ends here, since substr would throw on a start of npos.
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// NAME.BIN (any case) names the log NAME.
std::string LogBase(std::string name) {
  // More than four characters are required, so a file named just ".BIN" does not shrink to an
  // empty name. The ending is compared in an upper-case copy, and the rest keeps its case:
  // "Log.bin" gives "Log".
  if (name.size() > 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (ext == ".BIN") name.resize(name.size() - 4);
  }
  return name;
}

// The whole of a small file; 0 or an errno value.
int ReadSmallFile(const std::string& path, std::string& text) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe; the fstat below
  // then refuses whatever is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return EINVAL;
  }
  bool tooBig = false;
  int err = ReadToEnd(fd, [&](const char* piece, std::size_t n) {
    text.append(piece, n);
    // The size is tested after each piece, so text may pass the limit by part of a piece; the
    // false return asks the reader to stop.
    tooBig = text.size() > kMostSettingsBytes;
    return !tooBig;
  });
  ::close(fd);
  // A read error goes before the size; with neither, the result is 0.
  return err ? err : tooBig ? EFBIG : 0;
}

std::time_t CreatedTime() {
  // Reproducible output when the build or the test asks for it.
  if (const char* e = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    long long v = std::strtoll(e, &end, 10);
    // An empty value, trailing text or a negative number is ignored, and the present time is used.
    if (*e && *end == '\0' && v >= 0) return std::time_t(v);
  }
  return std::time(nullptr);
}

// Owns the descriptors and the temporary file of one run, hence no copies: a second destructor
// would close and delete them again. It keeps a reference to io, which has to outlive it.
struct Exporter {
  explicit Exporter(const ExportIo& i) : io(i) {}
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;
  const ExportIo& io;
  ExportArgs args;
  // An empty target means the output is written in place and Finish has nothing to rename; a
  // non-empty temp names a file the destructor must still delete.
  std::string binName, memName, outName, target, temp;
  std::string posName;
  int bin = -1, mem = -1, out = -1, freq = -1, pos = -1;
  long records = 0;  // whole records of the log

  // Runs on each way out of Main, so an early return needs no cleanup of its own. Standard output
  // belongs to the caller and stays open, and the temporary file goes unless Finish has cleared
  // its name.
  ~Exporter() {
    for (int fd : {bin, mem, freq, pos})
      if (fd >= 0) ::close(fd);
    if (out >= 0 && out != io.out) ::close(out);
    if (!temp.empty()) ::unlink(temp.c_str());
  }

  void Say(const std::string& text) { WriteAllBytes(io.err, "tavo-export: " + text + "\n"); }
  // Gives back 1, the exit code for "nothing written", so a step can report and stop in one
  // return.
  int Error(const std::string& text) {
    Say(text);
    return 1;
  }
  int Error(const std::string& text, int err) { return Error(text + ": " + std::strerror(err)); }

  // Own call and sent code from the command line or the settings file.
  int StationFrom(ExportJob& job) {
    // The default tavo.cfg may be missing; text then stays empty and the values must come from the
    // command line. A file named with --config has to be readable.
    const bool defaultFile = args.config.empty();
    const std::string cfg = ResolveDosName(defaultFile ? "tavo.cfg" : args.config);
    std::string text, call, sent;
    int err = ReadSmallFile(cfg, text);
    if (err && !(defaultFile && err == ENOENT))
      return Error("cannot read the settings file " + Shown(cfg), err);
    const char* callFrom = "--call";
    const char* sentFrom = "--sent";
    // An option that was given wins even when its value is empty. callFrom and sentFrom remember
    // the source, so the message below can name it.
    if (args.haveCall) {
      call = args.call;
    } else if (SettingsTextValue(text, "MyCall", call)) {
      call = Trimmed(call);
      callFrom = "MYCALL of the settings file";
    }
    if (args.haveSent) {
      sent = args.sent;
    } else if (SettingsTextValue(text, "Province", sent)) {
      sent = Trimmed(sent);
      sentFrom = "PROV of the settings file";
    }
    const bool cabrillo = args.format == ExportFormat::Cabrillo;
    if (!call.empty() && !IsOwnCall(call))
      return Error("own call \"" + Shown(call) + "\" (" + callFrom +
                   ") is not a call sign: 1 to 13 letters, digits and '/'");
    if (!sent.empty() && !IsSentCode(sent))
      return Error("sent exchange \"" + Shown(sent) + "\" (" + sentFrom +
                   ") is not 1 to 10 letters, digits and '/'");
    // Cabrillo needs both values in its QSO lines, while the ADIF formats go on without them and
    // leave those fields out.
    if (call.empty() && cabrillo)
      return Error("no own call: give --call CALL, or MYCALL in " + Shown(cfg));
    if (sent.empty() && cabrillo)
      return Error("no sent exchange: give --sent CODE, or PROV in " + Shown(cfg));
    job.station.call = call;
    job.station.sent = sent;
    // Header tags are read for Cabrillo alone, so a bad tag line does not stop an ADIF or ADX
    // export.
    if (cabrillo) return HeaderFrom(text, cfg, job);
    return 0;
  }

  // The header tags the settings file's lines give (a line whose key is a
  // tag: "NAME Taro Yamada"); the logger passes over such lines. A value
  // that is not UTF-8 is taken as Shift-JIS, as the logger's texts are.
  int HeaderFrom(const std::string& text, const std::string& cfg, ExportJob& job) {
    CabrilloHeader file;
    std::size_t at = 0;
    int lineNo = 0;
    // A Ctrl-Z ends the text, as in DOS files. Without one, find gives npos and min brings it down
    // to the size.
    const std::size_t end = std::min(text.find('\x1a'), text.size());
    while (at < end) {
      std::size_t eol = text.find_first_of("\r\n", at);
      if (eol == std::string::npos || eol > end) eol = end;
      std::string line = text.substr(at, eol - at);
      ++lineNo;
      // CR LF counts as one line break, which keeps the line numbers in messages right: in
      // "A\r\nB" the break is at 1 and the next line starts at 3.
      at = eol + (text.compare(eol, 2, "\r\n") == 0 ? 2 : 1);
      if (line.empty() || line[0] == ';') continue;
      // A ';' starts a comment anywhere in the line, so a tag's value cannot contain one.
      if (std::size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
      std::size_t blank = line.find_first_of(" \t");
      std::string key = line.substr(0, blank);
      for (char& c : key) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      if (!IsHeaderTag(key)) continue;
      std::string value = blank == std::string::npos ? "" : line.substr(blank);
      if (!IsHeaderText(value)) value = SjisToUtf8(value);
      std::string error;
      if (!SetHeaderTag(key, value, file,
                        Shown(cfg) + " line " + std::to_string(lineNo) + ": " + key, error))
        return Error(error);
    }
    // The file's tags are gathered apart first and the command line's are merged over them, so
    // that an option wins.
    MergeHeader(file, job.header);
    job.header = file;
    return 0;
  }

  int OpenLog(ExportJob& job, const std::string& base) {
    binName = ResolveDosName(base + ".BIN");
    bin = ::open(binName.c_str(), O_RDONLY | O_CLOEXEC);
    if (bin < 0 && errno == ENOENT) return Error(Shown(base) + ".BIN not found");
    if (bin < 0) return Error("cannot open " + Shown(binName), errno);
    struct stat st;
    if (::fstat(bin, &st) != 0 || !S_ISREG(st.st_mode))
      return Error(Shown(binName) + " is not a log file");
    job.logTime = st.st_mtime;
    // The division drops a cut record at the end, so the lines of the positions file are compared
    // with whole records.
    records = long(st.st_size / off_t(kQsoRecordSize));
    // The radio's frequencies beside the log, when tavo kept them: beside
    // the file itself when the log's name is a symbolic link, as tavo
    // writes them.
    std::string logFile = binName;
    // realpath allocates the name it returns, so it must be freed here. When it fails, the name as
    // opened is used.
    if (char* real = ::realpath(binName.c_str(), nullptr)) {
      logFile = real;
      std::free(real);
    }
    const std::string freqName = ResolveDosName(FreqFileNameOf(logFile));
    freq = ::open(freqName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat fst;
    // The frequency file is optional: one that is missing or not a regular file leaves freq at -1
    // and the export goes on.
    if (freq >= 0 && (::fstat(freq, &fst) != 0 || !S_ISREG(fst.st_mode))) {
      ::close(freq);
      freq = -1;
    }
    job.freqFd = freq;
    // Has to follow the setting of records, which the number of lines is checked against.
    if (int rc = OpenPositions(job, base)) return rc;
    // Memos go into the NOTES fields of ADIF and ADX, so Cabrillo does not open them. A missing
    // memo file is no error and leaves mem at -1.
    if (args.format != ExportFormat::Cabrillo) {
      memName = ResolveDosName(base + ".MEM");
      mem = ::open(memName.c_str(), O_RDONLY | O_CLOEXEC);
      if (mem < 0 && errno != ENOENT) return Error("cannot open " + Shown(memName), errno);
    }
    return 0;
  }

  // NAME.pos beside the log makes it a station log that several positions
  // kept (as tavo-station writes it): a position name a line, one line a
  // record. A file that does not fit the log stops the export, since every
  // contact would be put down to the wrong position.
  int OpenPositions(ExportJob& job, const std::string& base) {
    if (!DosNameExists(base + ".pos")) return 0;
    posName = ResolveDosName(base + ".pos");
    pos = ::open(posName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (pos < 0) return Error("cannot open " + Shown(posName), errno);
    struct stat st;
    if (::fstat(pos, &st) != 0 || !S_ISREG(st.st_mode))
      return Error(Shown(posName) + " is not a file of positions");
    PositionReader rd;
    rd.Start(pos);
    long lines = 0;
    for (;;) {
      const std::string& name = rd.Next();
      // Stops only when the file has ended and no text is left, so a last line without a line
      // break still counts. An empty line in the middle goes on to the name check.
      if (rd.ended && name.empty()) break;
      ++lines;
      if (!IsPositionName(name))
        return Error(Shown(posName) + " line " + std::to_string(lines) + " \"" + Shown(name) +
                     "\" is not a position name (1 to 8 letters and digits)");
      // The list stays sorted and free of duplicates, because a position's place in it is its
      // transmitter id: lines B, A, B give A the id 0 and B the id 1.
      if (!std::binary_search(job.positions.begin(), job.positions.end(), name)) {
        if (job.positions.size() >= 64)
          return Error(Shown(posName) + " names more than 64 positions");
        job.positions.insert(std::lower_bound(job.positions.begin(), job.positions.end(), name),
                             name);
      }
    }
    if (lines != records)
      return Error(Shown(posName) + " names the positions of " + std::to_string(lines) +
                   " contacts, " + Shown(binName) + " holds " + std::to_string(records) +
                   ": write both again with tavo-station");
    // Set only after the whole file has passed; Main takes a valid posFd as the sign of a station
    // log.
    job.posFd = pos;
    return 0;
  }

  // The header of a station log: a multi-operator entry, its transmitter
  // category from the number of positions (one ONE, two TWO, more
  // UNLIMITED) unless given, and the operators' calls, which only the
  // operator can give (the positions' names are not calls).
  int StationHeader(ExportJob& job) {
    // Must run before DefaultHeader, while an empty tag still means that nobody gave it.
    CabrilloHeader& h = job.header;
    const std::size_t n = job.positions.size();
    if (h.operators.empty())
      return Error("a station log of " + std::to_string(n) + (n == 1 ? " position" : " positions") +
                   ": give the operators' calls with --operators \"CALL CALL\", or an OPERATORS "
                   "line in the settings file");
    if (h.categoryOperator.empty()) h.categoryOperator = "MULTI-OP";
    if (h.categoryTransmitter.empty())
      h.categoryTransmitter = n <= 1 ? "ONE" : n == 2 ? "TWO" : "UNLIMITED";
    const std::string& tx = h.categoryTransmitter;
    if (tx == "TWO" && n > 2)
      return Error("CATEGORY-TRANSMITTER TWO, but the log's contacts come from " +
                   std::to_string(n) +
                   " positions: give --category-transmitter LIMITED or "
                   "UNLIMITED, or ONE");
    // Ids are written for multi-operator entries with more than one transmitter; with ONE the QSO
    // lines carry none.
    job.transmitterIds =
        h.categoryOperator == "MULTI-OP" && (tx == "TWO" || tx == "LIMITED" || tx == "UNLIMITED");
    return 0;
  }

  // Compares device and inode, so the same file is recognised under another name or through a
  // link. A descriptor of -1 matches nothing.
  static bool SameFile(const struct stat& a, int fd) {
    struct stat b;
    return fd >= 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }

  int OpenOutput(const std::string& base) {
    // target stays empty here, so Finish leaves standard output alone.
    if (args.output == "-") {
      outName = "standard output";
      out = io.out;
      return 0;
    }
    outName = !args.output.empty()                    ? args.output
              : args.format == ExportFormat::Cabrillo ? base + ".cbr"
              : args.format == ExportFormat::Adx      ? base + ".adx"
                                                      : base + ".adi";
    const bool exists = DosNameExists(outName);
    if (exists && !args.force)
      return Error(Shown(ResolveDosName(outName)) + " exists: give --force to overwrite it");
    target = exists ? ResolveDosName(outName) : DosPathToLinux(outName);
    outName = target;
    struct stat st;
    if (exists && ::stat(target.c_str(), &st) == 0) {
      if (SameFile(st, bin) || SameFile(st, mem) || SameFile(st, pos))
        return Error(Shown(target) + " is the log itself: choose another output");
      if (S_ISDIR(st.st_mode)) return Error(Shown(target) + " is a directory");
      if (!S_ISREG(st.st_mode)) {  // a device or a pipe: written in place
        // Renaming a temporary file over a device such as /dev/null would replace the device
        // itself. Clearing target tells Finish to skip that step, while outName keeps the name for
        // messages.
        out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (out < 0) return Error("cannot write " + Shown(target), errno);
        target.clear();
        return 0;
      }
    }
    // The temporary file lies in the output's own directory, since rename does not work across
    // file systems. For "/x.adi" dir is empty and the template becomes "/.x.adi.XXXXXX".
    std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmpl = dir + "/." + file + ".XXXXXX";
    out = ::mkstemp(tmpl.data());
    if (out < 0) return Error("cannot write " + Shown(target), errno);
    // Set once mkstemp has made the file and filled in its name, so the destructor deletes nothing
    // it did not create.
    temp = tmpl;
    // The mask can be read only by setting it, so it is put back at once. mkstemp creates the file
    // with mode 0600; with a mask of 022 it gets the usual 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out, 0666 & ~mask);
    return 0;
  }

  // The temporary file made whole and put in the output's place.
  int Finish() {
    if (target.empty()) return 0;
    if (::fsync(out) != 0 || ::close(out) != 0) {
      out = -1;
      return Error("cannot write " + Shown(target), errno);
    }
    // Already closed, so the destructor must not close this number again.
    out = -1;
    // The rename swaps the new file for the old in one step. If it fails, temp is still set and
    // the destructor deletes the file.
    if (::rename(temp.c_str(), target.c_str()) != 0)
      return Error("cannot write " + Shown(target), errno);
    temp.clear();
    return 0;
  }

  // Goes to standard error, because standard output may hold the export itself.
  void Report(const ExportCounts& c) {
    Say(std::to_string(c.written) + (c.written == 1 ? " contact" : " contacts") + " written to " +
        Shown(outName));
    if (c.leftOut > 0) {
      std::string s = std::to_string(c.leftOut) + (c.leftOut == 1 ? " record" : " records") +
                      " of " + Shown(binName) + " left out:";
      // A blank comes before the first kind of damage and a comma before each later one; kinds
      // with a count of 0 are passed over.
      const char* sep = " ";
      for (int d = 1; d < kDamageKinds; ++d) {
        if (c.damaged[d] == 0) continue;
        s += sep + std::to_string(c.damaged[d]) + " " + std::string(DamageText(Damage(d)));
        sep = ", ";
      }
      Say(s);
    }
    if (c.partialBytes > 0)
      Say("a cut record of " + std::to_string(c.partialBytes) + " bytes at the end of " +
          Shown(binName) + " left out");
    if (c.memosBeyond > 0)
      Say(std::to_string(c.memosBeyond) + " memo numbers beyond the memos of " +
          (memName.empty() ? std::string("the log") : Shown(memName)) + ": no NOTES for them");
    if (c.memosNotAscii > 0)
      Say(std::to_string(c.memosNotAscii) + (c.memosNotAscii == 1 ? " memo holds" : " memos hold") +
          " text beyond ASCII: written with '?' in NOTES (--format adx keeps it whole)");
    if (c.unknownPower > 0)
      Say(std::to_string(c.unknownPower) + " power codes above 10: no TX_PWR for them");
  }

  int Main(int argc, const char* const* argv) {
    std::string error;
    if (!ParseExportArgs(argc, argv, args, error)) return Error(error);
    // Help and version return before a file is opened; a failed write gives exit code 1.
    if (args.help) return WriteAllBytes(io.out, ExportHelp()) == 0 ? 0 : 1;
    if (args.version) {
      const std::string v = VersionLine("tavo-export") + "\n";
      return WriteAllBytes(io.out, v) == 0 ? 0 : 1;
    }
    ExportJob job;
    job.format = args.format;
    job.header = args.header;
    if (job.header.contest.empty()) job.header.contest = "MWT";
    job.year = args.year;
    job.zone.rule = args.localTime    ? ZoneRule::AsLogged
                    : args.haveOffset ? ZoneRule::Offset
                                      : ZoneRule::Machine;
    job.zone.offsetMinutes = args.offsetMinutes;
    job.created = CreatedTime();
    if (int rc = StationFrom(job)) return rc;
    // StationFrom may replace job.header as a whole, so the call goes in afterwards.
    job.header.callsign = job.station.call;
    const std::string base = LogBase(DosPathToLinux(args.logName));
    if (int rc = OpenLog(job, base)) return rc;
    if (job.posFd >= 0 && job.format == ExportFormat::Cabrillo)
      if (int rc = StationHeader(job)) return rc;
    // Comes after StationHeader, so that a station log has its MULTI-OP before the general
    // defaults fill what is empty.
    DefaultHeader(job.header);
    job.logName = binName;
    // Opened after the checks of settings and log, so a refused run leaves no temporary file
    // behind.
    if (int rc = OpenOutput(base)) return rc;

    ExportCounts counts;
    ExportFailure failure;
    // A failure returns without Finish: the destructor deletes the temporary file and an older
    // output stays as it was.
    if (!ExportLog(job, bin, mem, MemoCountOf(mem), out, counts, failure)) {
      if (failure.file == ExportFile::Out)
        return Error("cannot write " + Shown(outName), failure.err);
      const std::string& file = failure.file == ExportFile::Mem ? memName : binName;
      return Error("cannot read " + Shown(file), failure.err);
    }
    // Runs before Report, so "written" is told only once the file is in place.
    if (int rc = Finish()) return rc;
    Report(counts);
    // Memos with '?' in NOTES are reported but do not count here, so they alone still give exit
    // code 0.
    const bool leftOut = counts.leftOut > 0 || counts.partialBytes > 0 || counts.memosBeyond > 0 ||
                         counts.unknownPower > 0;
    return leftOut ? 2 : 0;
  }
};

}  // namespace

int ExportMain(int argc, const char* const* argv, const ExportIo& io) {
  Exporter run(io);
  return run.Main(argc, argv);
}
