// The built-in Morse rows and the "tavo.cod" pattern reader. A row holds up
// to seven elements: mark and gap per element, the last gap a character
// gap, then NextSlot; control rows carry the engine's codes directly.
#include "keyer/codetable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/notices.h"

uint8_t CodeTable[256][kCodesPerRow];

namespace {

constexpr int kMaxElements = (kCodesPerRow - 1) / 2;  // 7
constexpr int kMaxPatternChars = 14;                  // read after the tab
constexpr std::size_t kMaxLine = 255;                 // longer lines are cut
constexpr uint8_t kMiddleDot = 0xA5;                  // half-width katakana middle dot

struct BuiltIn {
  char c;
  const char* pattern;
};
// International Morse code (ITU-R M.1677), and the punctuation and
// prosigns of the keyer: lower-case a, k, s are AR, KN, SK; '~' is -...-.-
// and ',' keeps the pattern of '.'.
const BuiltIn kMorse[] = {
    {'A', ".-"},      {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},    {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},     {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},    {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},     {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},    {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},   {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
    {'9', "----."},   {',', ".-.-.-"}, {'-', "-....-"}, {'.', ".-.-.-"}, {'/', "-..-."},
    {'=', "-...-"},   {'?', "..--.."}, {'a', ".-.-."},  {'k', "-.--."},  {'s', "...-.-"},
    {'~', "-...-.-"},
};

void SetPattern(uint8_t c, const char* pattern) {
  uint8_t* row = CodeTable[c];
  int n = static_cast<int>(std::strlen(pattern));
  for (int i = 0; i < n; ++i) {
    row[2 * i] = pattern[i] == '-' ? DahMark : DitMark;
    row[2 * i + 1] = ElementGap;
  }
  row[2 * n - 1] = CharGap;
  row[2 * n] = NextSlot;
}

void SetCodes(uint8_t c, std::initializer_list<uint8_t> codes) {
  int i = 0;
  for (uint8_t code : codes) CodeTable[c][i++] = code;
}

void Fill(uint8_t c, uint8_t code) {
  std::memset(CodeTable[c], code, kCodesPerRow);
}

// One line, without its line end. Returns whether the row changed.
bool ApplyLine(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return false;
  std::size_t semi = line.find(';');
  if (semi != std::string_view::npos) line = line.substr(0, semi);
  // A tab that stood only in the comment defines nothing.
  std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  uint8_t c = static_cast<uint8_t>(line[0]);
  std::string_view rest = line.substr(tab + 1);
  // The middle dot as an editor saving UTF-8 writes it (EF BD A5) counts as
  // the one byte the file format means.
  std::string pattern;
  for (std::size_t i = 0; i < rest.size() && pattern.size() < kMaxPatternChars; ++i) {
    if (rest.compare(i, 3, "\xEF\xBD\xA5") == 0) {
      pattern.push_back(static_cast<char>(kMiddleDot));
      i += 2;
    } else {
      pattern.push_back(rest[i]);
    }
  }
  // Blanks behind the pattern (before a comment, say) are not elements.
  while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t')) pattern.pop_back();
  int n = static_cast<int>(pattern.size());
  // An empty pattern, or one longer than a row can hold, would leave a row
  // that sends something else than was written: the line is ignored.
  if (n == 0 || n > kMaxElements) return false;
  uint8_t* row = CodeTable[c];
  for (int i = 0; i < n; ++i) {
    uint8_t ch = static_cast<uint8_t>(pattern[i]);
    if (ch == kMiddleDot || ch == '-') {
      row[2 * i] = ch == '-' ? DahMark : DitMark;
      row[2 * i + 1] = ElementGap;
    }
  }
  row[2 * n - 1] = CharGap;
  row[2 * n] = NextSlot;
  return true;
}

}  // namespace

void BuildCodeTable() {
  std::memset(CodeTable, EndCode, sizeof CodeTable);
  for (const BuiltIn& b : kMorse) SetPattern(static_cast<uint8_t>(b.c), b.pattern);
  SetCodes('p', {DitMark, ElementGap, NextSlot});
  SetCodes('q', {DahMark, ElementGap, NextSlot});
  SetCodes(' ', {ElementGap, CharGap, NextSlot});
  SetCodes('_', {ElementGap, NextSlot});
  SetCodes('(', {PttOnCode, PttDelayCode, NextSlot});
  SetCodes(')', {PttOffCode, NextSlot});
  SetCodes('@', {LoopWaitCode, CqRepeatCode});
  SetCodes('<', {VoiceStartCode, ShortWaitCode, VoiceWaitCode, LoopWaitCode, LoopRepeatCode});
  SetCodes(']', {AuxOn, AuxOff, NextSlot});
  SetCodes('|', {VoiceLoopWaitCode, LoopRepeatCode});
  SetCodes('#', {HoldCode});
  Fill('%', CallSkipCode);
  Fill('{', LineBreakCode);
}

int ApplyCodeFileText(std::string_view text) {
  int changed = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLine) line = line.substr(0, kMaxLine);
    if (ApplyLine(line)) ++changed;
  }
  return changed;
}

bool ReadCodeFile(const char* path) {
  std::string name = ResolveDosName(path);
  int fd = OpenNamedFile(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && (errno == EINVAL || errno == EISDIR)) {
    std::string told = "tavo: " + EscapeControls(path) + ": not a regular file; not read\n";
    StartupNotice(told.c_str());
  }
  if (fd < 0) return false;
  // Streamed line by line, so that a huge file costs no memory.
  std::string line;
  int err = ReadToEnd(fd, [&](const char* piece, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (piece[i] == '\n') {
        ApplyCodeFileText(line);
        line.clear();
      } else if (line.size() <= kMaxLine) {
        line.push_back(piece[i]);  // one over: room for the CR of a DOS line end
      }
    }
    return true;
  });
  ::close(fd);
  if (err) FatalIoError(IoErrorNumber(err, false), name.c_str());
  if (!line.empty()) ApplyCodeFileText(line);
  return true;
}
