// Fuzz target of the check-list reader and its searches: any bytes as the
// list file (binary, overlong lines, CR, NUL, Ctrl+Z), then a call pattern
// from the first bytes. Every entry must be at most 20 bytes, hold no line
// end, never start with ';', and appear in the file in order; the box and
// the Super Check Partial pop-up draw only inside their own cells.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "log/entry.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "record/record.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "tools/checklist.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "checklist: %s\n", what);
  std::abort();
}

std::string Path() {
  static std::string p = FuzzTempDir("checklist_fuzz") + "/fuzz.spc";
  return p;
}

}  // namespace

// Input: the pattern's length (low 4 bits, at most 10), the pattern, then
// the list file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static bool started = [] {
    VideoInit();
    InitFrameChars();
    InitPopups();
    ResetEntry();
    UseKeyboard(&ScriptedKeyboard);
    ScriptOnEmpty([] { ScriptKey('x'); });  // every page, every "Hit any key"
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  const std::size_t patLen = std::min<std::size_t>({data[0] & 15u, kCallSize, size - 1});
  const uint8_t* pat = data + 1;
  const uint8_t* file = pat + patLen;
  const std::size_t fileSize = size - 1 - patLen;
  PutFile(Path(), file, fileSize);
  ConsoleReset();
  LoadCheckListFrom(Path());

  const std::string bytes(reinterpret_cast<const char*>(file), fileSize);
  std::size_t from = 0;
  for (std::size_t i = 0; i < CheckEntryCount(); ++i) {
    std::string_view e = CheckEntry(i);
    Check(e.size() <= kCheckEntryMax, "entry longer than 20 bytes");
    Check(e.find('\n') == std::string_view::npos && e.find('\r') == std::string_view::npos,
          "line end inside an entry");
    Check(e.empty() || e[0] != ';', "comment kept");
    std::size_t at = bytes.find(e, from);
    Check(at != std::string::npos, "entry not in the file in order");
    from = at + e.size();
  }

  QsoRecord r = BlankRecord();
  std::memcpy(r.call, pat, patLen);
  const std::string_view search = SearchText(r);
  for (std::size_t i = FindWildMatch(search, 0); i < CheckEntryCount();
       i = FindWildMatch(search, i + 1))
    Check(WildMatch(search, CheckEntry(i)), "found entry does not match");

  // The box touches only its own cells.
  ClearScreen();
  uint8_t before[kScreenBytes];
  std::memcpy(before, VideoRam, sizeof before);
  ToggleSuperCheck2();
  UpdateSuperCheck2(r);
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenCols; ++x) {
      bool inBox = x >= 3 && x <= 26 && y >= 3 && y <= 20;
      int at = ((y - 1) * kScreenCols + x - 1) * 2;
      if (!inBox) Check(std::memcmp(VideoRam + at, before + at, 2) == 0, "drawn outside the box");
    }
  ToggleSuperCheck2();
  // The pop-up gives every cell back (a page for each 36 entries is fine:
  // lists from the fuzzer are short).
  std::memcpy(before, VideoRam, sizeof before);
  SuperCheckPartial(r);
  Check(std::memcmp(VideoRam, before, sizeof before) == 0, "pop-up left cells behind");
  Check(PopupDepth() == 0, "pop-up left open");
  return 0;
}
