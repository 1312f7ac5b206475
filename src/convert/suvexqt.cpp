// The converter's dialogue and its ways out. Screen texts are the program's
// Shift-JIS texts, shown in UTF-8; what the operator types comes from the
// terminal as it is. Every way out leaves the terminal in its normal colour
// and mode.
#include "convert/suvexqt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/convert.h"
#include "convert/line.h"
#include "platform/files.h"
#include "platform/sjis.h"

namespace {

// The terminal of a raw key read, for RestoreKeyTerminal.
struct KeyTerminal {
  std::atomic<int> fd{-1};
  struct termios saved;
};
KeyTerminal keyTerm;

// Output of the dialogue: buffered, flushed before every read and at
// the end, colours only on a terminal.
struct Dialogue {
  const ConvertIo* io;
  std::string buf;
  bool midLine = false;  // something written since the last line end
  bool coloured = false;

  void Flush() {
    WriteAllBytes(io->out, buf);
    buf.clear();
  }
  // A text of the program (Shift-JIS).
  void Text(std::string_view sjis) {
    if (sjis.empty()) return;
    buf += SjisToUtf8(sjis);
    midLine = true;
  }
  // Bytes that came from the operator's terminal (a name): shown as they are,
  // but never as control bytes.
  void Typed(std::string_view bytes) {
    for (char c : bytes) {
      uint8_t b = static_cast<uint8_t>(c);
      buf += (b < 0x20 || b == 0x7F) ? '?' : c;
    }
    if (!bytes.empty()) midLine = true;
  }
  void Line(std::string_view sjis = {}) {
    Text(sjis);
    buf += '\n';
    midLine = false;
  }
  // Text colour 0..15 in the VGA order. 7 is the console's normal text, so it
  // is the terminal's own normal attribute.
  void Colour(int c) {
    if (!io->outTty) return;
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    char sgr[24];
    if (c == 7)
      std::snprintf(sgr, sizeof sgr, "\x1b[0m");
    else
      std::snprintf(sgr, sizeof sgr, "\x1b[0;%dm", c < 8 ? 30 + kAnsi[c & 7] : 90 + kAnsi[c & 7]);
    buf += sgr;
    coloured = c != 7;
  }
  void Clear() {
    if (io->outTty) buf += "\x1b[H\x1b[2J";
  }
  // Before the program ends: normal colour, cursor on a fresh line.
  void Finish() {
    if (midLine) Line();
    if (coloured) Colour(7);
    Flush();
  }
};

// One input line, read byte by byte so that nothing after it is consumed (a
// script gives the answers one after the other). The line end is not kept.
std::string ReadInputLine(int fd) {
  std::string line;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (line.size() < 4096) line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Typed text is in the terminal's encoding; the text file is the program's
// bytes. Valid UTF-8 is converted, anything else (Shift-JIS from a script)
// is taken as it is.
std::string TypedToSystem(std::string_view typed) {
  bool ascii = true;
  for (char c : typed) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  if (ascii) return std::string(typed);
  for (std::size_t i = 0; i < typed.size();) {
    uint32_t cp;
    int len = DecodeUtf8(typed, i, cp);
    if (len == 0 || cp == 0xFFFD) return std::string(typed);
    i += std::size_t(len);
  }
  return Utf8ToSjis(typed);
}

// One key: raw from a terminal without waiting for Enter, else one byte.
// -1 when there is none.
int ReadOneKey(const ConvertIo& io) {
  unsigned char c = 0;
  struct termios raw;
  bool rawMode = io.inTty && ::tcgetattr(io.in, &keyTerm.saved) == 0;
  if (rawMode) {
    raw = keyTerm.saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    keyTerm.fd.store(io.in);
    if (::tcsetattr(io.in, TCSANOW, &raw) != 0) {
      keyTerm.fd.store(-1);
      rawMode = false;
    }
  }
  ssize_t n;
  do {
    n = ::read(io.in, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (rawMode) {
    // The rest of a multi-byte key must not reach the shell afterwards.
    ::tcflush(io.in, TCIFLUSH);
    RestoreKeyTerminal();
  }
  return n == 1 ? c : -1;
}

const char* IoErrorName(int number) {
  switch (number) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 5:
      return "access denied";
    case 100:
      return "read error";
    case 101:
      return "write error";
    case 150:
      return "write protected";
    default:
      return "I/O error";
  }
}

// The conversion, step by step; the exit code.
struct Conversion {
  const ConvertIo& io;
  Dialogue con;
  ShortString name;

  int IoError(int number, int err, std::string_view file) {
    con.Finish();
    WriteAllBytes(io.err, IoErrorReport(number, err, file));
    return number;
  }

  void Banner() {
    const std::string bar(50, '=');
    con.Clear();
    con.Colour(2);
    con.Line(bar);
    con.Colour(3);
    con.Text("SUVEXQT.EXE  ");
    con.Colour(14);
    con.Text("for Tavo  ver MWT 4.0 and later");
    con.Colour(3);
    con.Line();
    con.Line("version 4.1v");
    con.Colour(2);
    con.Line(bar);
    con.Colour(7);
    con.Line();
    con.Line();
  }

  std::string Ask() {
    con.Colour(2);
    con.Flush();
    std::string line = ReadInputLine(io.in);
    con.Colour(7);
    return line;
  }

  int Main(int argc, const char* const* argv) {
    name = ScanLogName(argc, argv);
    Banner();
    if (name.Empty()) {
      con.Line(kNamePrompt1);
      con.Line(kNamePrompt2);
      name.Assign(Ask());
    }
    con.Line();
    con.Line(kCodePrompt1);
    con.Line(kCodePrompt2);
    const ShortStr<10> sent = SentCodeOf(TypedToSystem(Ask()));
    StripExtension(name);

    const std::string binName = ResolveDosName(name.Str() + ".BIN");
    // A FIFO, a device or a directory is no log: never waited for, and told
    // as the error of reading it.
    int bin = OpenNamedFile(binName.c_str(), O_RDONLY | O_CLOEXEC);
    if (bin < 0 && (errno == EISDIR || errno == EINVAL)) {
      int err = errno;
      return IoError(IoErrorNumber(err, false), err, binName);
    }
    if (bin < 0) {
      con.Line();
      con.Typed(name);
      con.Line(kNotFound);
      con.Finish();
      return 0;
    }
    int code = WithBin(bin, binName, sent);
    ::close(bin);
    return code;
  }

  int WithBin(int bin, const std::string& binName, std::string_view sent) {
    // The question is asked whenever the file exists, also when it could not
    // be read, so that no file is overwritten unasked.
    const std::string txtName = ResolveDosName(name.Str() + ".TXT");
    if (DosNameExists(txtName)) {
      con.Line();
      con.Typed(name);
      con.Text(kExists);
      con.Text(kHitY);
      con.Flush();
      int key = ReadOneKey(io);
      if (key != 'y' && key != 'Y') {
        con.Finish();
        return 1;
      }
    }
    const std::string memName = ResolveDosName(name.Str() + ".MEM");
    int mem = OpenNamedFile(memName.c_str(), O_RDONLY | O_CLOEXEC);
    long memoCount = MemoCountOf(mem);
    int code = WithMem(bin, binName, mem, memName, memoCount, txtName, sent);
    if (mem >= 0) ::close(mem);
    return code;
  }

  static void Progress(void* ctx) {
    Conversion* run = static_cast<Conversion*>(ctx);
    if (++run->counter < 10) return;
    run->counter = 0;
    run->con.Text("o");
    if (run->io.outTty || run->con.buf.size() > 4096) run->con.Flush();
  }
  int counter = 0;

  int WithMem(int bin, const std::string& binName, int mem, const std::string& memName,
              long memoCount, const std::string& txtName, std::string_view sent) {
    con.Line();
    con.Text("creating ... ");
    con.Typed(name);
    con.Line(".TXT");
    con.Flush();
    int txt = ::open(txtName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (txt < 0) return IoError(IoErrorNumber(errno, true), errno, txtName);
    ConvertFailure f;
    int number = ConvertLog(bin, mem, memoCount, txt, sent, &Conversion::Progress, this, f);
    if (::close(txt) != 0 && number == 0) {
      f = {IoErrorNumber(errno, true), errno, ConvertFile::Txt};
      number = f.number;
    }
    if (number) {
      const std::string& file = f.file == ConvertFile::Bin   ? binName
                                : f.file == ConvertFile::Mem ? memName
                                                             : txtName;
      return IoError(number, f.err, file);
    }
    con.Line();
    con.Line(kCompleted);
    con.Finish();
    return 0;
  }
};

}  // namespace

std::string IoErrorReport(int number, int err, std::string_view file) {
  std::string s = "Runtime error " + std::to_string(number) + ": " + IoErrorName(number) + " on ";
  for (char c : file) s += (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) ? '?' : c;
  if (err) s += std::string(" (") + OpenErrorText(err) + ")";
  s += '\n';
  return s;
}

void RestoreKeyTerminal() {
  int fd = keyTerm.fd.exchange(-1);
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &keyTerm.saved);
}

int SuvexqtMain(int argc, const char* const* argv, const ConvertIo& io) {
  Conversion run{io, Dialogue{&io, {}, false, false}, {}};
  return run.Main(argc, argv);
}
