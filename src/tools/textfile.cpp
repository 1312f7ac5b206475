// Line reading of the operator's text files over one buffered descriptor.
#include "tools/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace {

constexpr uint8_t kCtrlZ = 0x1A;

// Refills the buffer; false at the end or on an error.
bool Fill(TextFile& f) {
  if (f.atEnd) return false;
  ssize_t got;
  do got = ::read(f.fd, f.buf, sizeof f.buf);
  while (got < 0 && errno == EINTR);
  if (got <= 0) {
    f.atEnd = true;
    f.readError = got < 0;
    return false;
  }
  f.pos = 0;
  f.len = static_cast<std::size_t>(got);
  return true;
}

// The next byte, -1 at the end of the file.
int Next(TextFile& f) {
  if (f.pos >= f.len && !Fill(f)) return -1;
  uint8_t c = f.buf[f.pos];
  if (c == kCtrlZ) {
    f.atEnd = true;
    f.len = f.pos = 0;
    return -1;
  }
  ++f.pos;
  return c;
}

int Peek(TextFile& f) {
  if (f.pos >= f.len && !Fill(f)) return -1;
  return f.buf[f.pos] == kCtrlZ ? -1 : f.buf[f.pos];
}

}  // namespace

bool OpenTextFile(TextFile& f, std::string_view name) {
  f.atEnd = f.readError = f.notRegular = false;
  f.pos = f.len = 0;
  std::string path = ResolveDosName(name);
  if (path.empty()) return false;
  // A FIFO or a device is refused at once, never waited for.
  f.fd = OpenNamedFile(path.c_str(), O_RDONLY | O_CLOEXEC);
  f.notRegular = f.fd < 0 && (errno == EINVAL || errno == EISDIR);
  return f.fd >= 0;
}

bool ReadTextLine(TextFile& f, std::string& line, std::size_t maxLen) {
  line.clear();
  int c = Next(f);
  if (c < 0) return false;
  while (c >= 0 && c != '\n' && c != '\r') {
    if (line.size() < maxLen) line.push_back(static_cast<char>(c));
    // The rest of an overlong line is skipped a buffer at a time.
    if (line.size() >= maxLen && f.pos < f.len) {
      while (f.pos < f.len && f.buf[f.pos] != '\n' && f.buf[f.pos] != '\r' &&
             f.buf[f.pos] != kCtrlZ)
        ++f.pos;
    }
    c = Next(f);
  }
  if (c == '\r' && Peek(f) == '\n') Next(f);
  return true;
}

void CloseTextFile(TextFile& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
}
