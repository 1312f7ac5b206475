// The operator's plain-text files (the check-partial list, the sub screen)
// read line by line. Owns opening such a file and cutting it into lines the
// way the DOS text files they come from are read: LF, CR LF and a lone CR
// end a line, a Ctrl+Z ends the file, a line longer than the caller wants
// is cut and the rest of it skipped. Only regular files are opened, so a
// directory, a FIFO or a device is refused like a missing file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TextFile {
  int fd = -1;
  bool atEnd = false;       // the end of the file (or a Ctrl+Z) was reached
  bool readError = false;   // a read failed; the lines before it were given
  bool notRegular = false;  // the name is a directory, FIFO or device: refused
  std::size_t pos = 0, len = 0;
  uint8_t buf[16384];
};

// Opens name (a DOS-style name, found whatever its case); false when it is
// missing, unreadable or not a regular file.
bool OpenTextFile(TextFile& f, std::string_view name);
// The next line, at most maxLen bytes, without its line end. False at the
// end of the file (line then empty), as after a read error.
bool ReadTextLine(TextFile& f, std::string& line, std::size_t maxLen);
void CloseTextFile(TextFile& f);
