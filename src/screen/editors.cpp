// The three single-line field editors. Each owns its key loop, draws its
// field straight into the video buffer at a position relative to the current
// console window and keeps the console cursor on the byte being edited. What
// the text means, and the window around the field, belong to the caller.
#include "screen/editors.h"

#include <cstring>

#include "platform/console.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t kFieldAttr = 0x0F;
constexpr int kMaxText = 255;

int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

uint8_t LowByte(uint16_t key) {
  return static_cast<uint8_t>(key & 0xFF);
}

// Absolute screen position of window-relative (x, y): Console.left and
// Console.top count from 0, x and y from 1.
int AbsX(int x) {
  return Console.left + x;
}
int AbsY(int y) {
  return Console.top + y;
}

std::string_view Blanks(int n) {
  static const std::string blanks(kMaxText, ' ');
  return std::string_view(blanks).substr(0, static_cast<std::size_t>(Clamp(n, 0, kMaxText)));
}

// --- EditField -------------------------------------------------------------

// The whole field, text padded with blanks to maxLen bytes. The copy is as
// wide as the widest field (255), so a field wider than 128 bytes still
// shows all of its text; PutString stops at the end of the video buffer.
void RedrawField(int x, int y, int maxLen, const ShortString& text) {
  char padded[kMaxText];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, text.data, text.len);
  PutString(AbsX(x), AbsY(y), kFieldAttr, std::string_view(padded, maxLen));
}

// Inserts before pos; a field at its maximum drops its last byte, so typing
// on the last position replaces it.
void InsertField(ShortString& text, int& pos, int maxLen, char c, int x, int y) {
  text.Insert(static_cast<std::size_t>(pos), c);
  if (text.len > maxLen) text.Delete(static_cast<std::size_t>(maxLen) + 1);
  RedrawField(x, y, maxLen, text);
  if (pos < maxLen) ++pos;
}

// --- EditLine and EditWord -------------------------------------------------

// The state both scrolling editors share: the text, the cursor index and its
// column within the visible width (the visible part starts at pos - col + 1).
struct ScrollEdit {
  ShortString text;
  int pos;
  int col;
  int width;
  int maxLen;
  int x, y;
  uint8_t attr;
};

void RedrawScroll(const ScrollEdit& e) {
  PutString(AbsX(e.x), AbsY(e.y), e.attr, Blanks(e.width));
  std::size_t start = static_cast<std::size_t>(e.pos - e.col + 1);
  if (start <= e.text.len) {
    std::string_view shown = e.text.View().substr(start - 1, static_cast<std::size_t>(e.width));
    PutString(AbsX(e.x), AbsY(e.y), e.attr, shown);
  }
}

// Inserts before pos (at the end when the cursor stands past it), cuts the
// text to maxLen and moves the cursor on while it stays within the text.
void InsertScroll(ScrollEdit& e, char c) {
  std::size_t at = static_cast<std::size_t>(e.pos);
  if (at > std::size_t(e.text.len) + 1) at = std::size_t(e.text.len) + 1;
  e.text.Insert(at, c);
  if (e.text.len > e.maxLen) e.text.len = static_cast<uint8_t>(e.maxLen);
  if (e.pos < e.maxLen && e.pos <= e.text.len) {
    ++e.pos;
    if (e.col < e.width && e.col <= e.text.len) ++e.col;
  }
}

void BackspaceScroll(ScrollEdit& e) {
  if (e.pos <= 1) return;
  e.text.Delete(static_cast<std::size_t>(e.pos - 1));
  --e.pos;
  if (e.col > 1) --e.col;
}

void LeftScroll(ScrollEdit& e) {
  if (e.pos <= 1) return;
  --e.pos;
  if (e.col > 1) --e.col;
}

void StartScroll(ScrollEdit& e, int x, int y, int width, int maxLen, std::string_view initial,
                 uint8_t attr) {
  e.maxLen = Clamp(maxLen, 1, kMaxText);
  e.width = Clamp(width, 1, kMaxText);
  e.text = ShortString(initial.substr(0, static_cast<std::size_t>(e.maxLen)));
  e.pos = 1;
  e.col = 1;
  e.x = x;
  e.y = y;
  e.attr = attr;
  ConsoleGotoXY(x, y);
}

}  // namespace

bool IsLetterClass(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_' || c == '-' ||
         c == ' ';
}

bool EntryFieldTypes(uint8_t field, uint8_t c) {
  const bool letter = c >= 'A' && c <= 'Z';
  if (field == kInNumber) return letter;
  if (field != kInCall) return false;
  return letter || (c >= '0' && c <= '9') || (c != 0 && std::strchr("/?#*.", c) != nullptr);
}

bool IsDigitClass(uint8_t c) {
  return c >= '0' && c <= '9';
}

bool IsSymbolClass(uint8_t c) {
  return c != 0 && std::strchr("/.$?~@>", c) != nullptr;
}

void EditField(int x, int y, int maxLen, bool allowLetters, bool allowDigits, bool allowSymbols,
               std::string_view initial, ShortString& result, bool& escaped) {
  maxLen = Clamp(maxLen, 1, kMaxText);
  // The field holds at most maxLen bytes; initial may be a view of result.
  ShortString text(initial.substr(0, static_cast<std::size_t>(maxLen)));
  int pos = 1;
  ConsoleGotoXY(x, y);
  PutString(AbsX(x), AbsY(y), kFieldAttr, text.View());
  escaped = false;

  uint16_t key = WaitKey();
  while (LowByte(key) != 13) {
    uint8_t c = LowByte(key);
    if ((IsLetterClass(c) && allowLetters) || (IsDigitClass(c) && allowDigits) ||
        (IsSymbolClass(c) && allowSymbols)) {
      InsertField(text, pos, maxLen, static_cast<char>(c), x, y);
    } else if (c == 27) {
      escaped = true;
      result = text;
      return;
    } else if (c == 8) {
      if (pos > 1) {
        text.Delete(static_cast<std::size_t>(pos - 1));
        RedrawField(x, y, maxLen, text);
        --pos;
      }
    }

    if (IsKey(key, Key::LeftPad)) {
      if (pos > 1) --pos;
    } else if (IsKey(key, Key::RightPad)) {
      if (pos < maxLen && pos < text.len) ++pos;
    } else if (IsKey(key, Key::DelPad)) {
      if (pos < text.len) {
        text.Delete(static_cast<std::size_t>(pos));
        RedrawField(x, y, maxLen, text);
      } else if (pos == text.len) {
        // The last byte is blanked rather than removed: the length stays.
        text.At(static_cast<std::size_t>(pos)) = ' ';
        RedrawField(x, y, maxLen, text);
      }
    }

    ConsoleGotoXY(x + pos - 1, y);
    key = WaitKey();
  }
  result = text;
}

void EditLine(ShortString& result, int x, int y, int width, int maxLen, std::string_view initial) {
  // Esc gives back the initial text, which may be a view of result itself.
  const ShortString original(initial);
  ScrollEdit e;
  StartScroll(e, x, y, width, maxLen, original.View(), kFieldAttr);
  RedrawScroll(e);

  uint16_t key = WaitKey();
  while (LowByte(key) != 13) {
    uint8_t c = LowByte(key);
    if (IsLetterClass(c) || IsDigitClass(c) || IsSymbolClass(c) || c == '(' || c == ')') {
      InsertScroll(e, static_cast<char>(c));
    } else if (c == 27) {
      result = original;
      return;
    } else if (c == 8) {
      BackspaceScroll(e);
    }

    if (key == Key::CtrlA) {
      e.pos = 1;
      e.col = 1;
    } else if (key == Key::CtrlE) {
      if (e.text.len > 0) {
        e.pos = e.text.len + 1;
        e.col = e.text.len < e.width ? e.text.len + 1 : e.width;
      }
    } else if (key == Key::CtrlB || IsKey(key, Key::LeftPad)) {
      LeftScroll(e);
    } else if (key == Key::CtrlF || IsKey(key, Key::RightPad)) {
      if (e.pos < e.maxLen && e.pos <= e.text.len) {
        ++e.pos;
        if (e.col < e.width) ++e.col;
      }
    } else if (key == Key::CtrlD || IsKey(key, Key::DelPad)) {
      e.text.Delete(static_cast<std::size_t>(e.pos));  // nothing past the end
    }

    ConsoleGotoXY(x + e.col - 1, y);
    RedrawScroll(e);
    key = WaitKey();
  }
  result = e.text;
}

void EditWord(ShortString& result, int x, int y, int width, int maxLen, std::string_view initial,
              uint8_t attr) {
  const ShortString original(initial);
  ScrollEdit e;
  // Not drawn yet: the caller has the initial text on screen already.
  StartScroll(e, x, y, width, maxLen, original.View(), attr);

  uint16_t key = WaitKey();
  while (LowByte(key) != 13) {
    uint8_t c = LowByte(key);
    if ((IsLetterClass(c) && c != ' ') || IsDigitClass(c) || IsSymbolClass(c)) {
      InsertScroll(e, static_cast<char>(c));
    } else if (c == 27) {
      result = original;
      return;
    } else if (c == ' ') {
      result = e.text;
      return;
    } else if (c == 8) {
      BackspaceScroll(e);
    }

    if (IsKey(key, Key::LeftPad)) {
      LeftScroll(e);
    } else if (IsKey(key, Key::RightPad)) {
      // The cursor may stand past the end of the text, up to maxLen.
      if (e.pos < e.maxLen) {
        ++e.pos;
        if (e.col < e.width) ++e.col;
      }
    } else if (IsKey(key, Key::DelPad)) {
      e.text.Delete(static_cast<std::size_t>(e.pos));
    }

    ConsoleGotoXY(x + e.col - 1, y);
    RedrawScroll(e);
    key = WaitKey();
  }
  result = e.text;
}
