// The CW functions menu and its seven dialogs. Values go to the keyer's
// values in force at once, so a transmission in progress takes a new speed
// or weight from its next code; the Settings record keeps what the file
// said.
#include "keyer/cwmenu.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "keyer/engine.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "platform/console.h"
#include "platform/sjis.h"
#include "platform/tick.h"
#include "screen/editors.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

namespace {

constexpr int kItems = 7;
constexpr uint8_t kItemAttr = 15, kSelectedAttr = 0xF0;

std::string Sjis(const char* utf8) {
  return Utf8ToSjis(utf8);
}

// "2.5": whole seconds, a point, the tenths cut off.
std::string LoopText(double s) {
  if (!(s >= 0)) s = 0;
  long tenths = static_cast<long>(std::trunc(s * 10 + 1e-9));
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// A number the field's text reads as; false when it is none (empty text
// counts as 0, as the reader of such fields always took it).
long FieldNumber(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Runs EditField in the current window; true when it ended with Enter.
bool Edit(int x, int y, int maxLen, bool letters, bool digits, bool symbols,
          const std::string& initial, ShortString& out) {
  bool escaped = false;
  ShowCursor();
  EditField(x, y, maxLen, letters, digits, symbols, initial, out, escaped);
  HideCursor();
  return !escaped;
}

// The window's inside is 26 places wide: an item is blanked to its end, so
// that a shorter value (On after Off) leaves nothing of the longer one.
void DrawMenu(int selected) {
  for (int i = 1; i <= kItems; ++i) {
    std::string item = CwMenuItem(i);
    PutString(28, i + 4, i == selected ? kSelectedAttr : kItemAttr, item);
    if (item.size() < 26)
      PutString(28 + static_cast<int>(item.size()), i + 4, kItemAttr,
                std::string(26 - item.size(), ' '));
  }
  PutString(28, 12, kItemAttr, "Hit ESC to exit");
}

// Up and Down over a list of n rows, around the ends or not.
int Step(uint16_t key, int current, int n, bool wrap) {
  if (IsKey(key, Key::UpPad)) return current > 1 ? current - 1 : (wrap ? n : 1);
  if (IsKey(key, Key::DownPad)) return current < n ? current + 1 : (wrap ? 1 : n);
  return current;
}

}  // namespace

std::string CwMenuItem(int item) {
  switch (item) {
    case 1:
      return Sjis("ＣＷ送信速度      ") + ByteToText(KeyerSettings.Wpm.load()).Str() + " WPM";
    case 2:
      return Sjis("ＣＱループ間隔    ") + LoopText(KeyerSettings.LoopSeconds) + " sec";
    case 3:
      return Sjis("サイドトーン      ") + (KeyerOutput.Sidetone.load() ? "On" : "Off");
    case 4:
      return Sjis("数字省略          ") +
             std::string{KeyerSettings.OneChar, KeyerSettings.NineChar, KeyerSettings.ZeroChar};
    case 5:
      return Sjis("メッセージ変更 ");
    case 6:
      return Sjis("ウエイト          ") + ByteToText(KeyerSettings.Weight.load()).Str() + " %";
    case 7:
      return Sjis("チューン");
    default:
      return "";
  }
}

// A dialog window of the menu, cleared: the screen under it must not show
// through around its texts (a "0" left beside "Message  #5" reads as 50).
static void OpenDialog(int x1, int y1, int x2, int y2, const char* title, uint8_t titleAttr) {
  OpenPopup(x1, y1, x2, y2, title, titleAttr, 4);
  ConsoleClrScr();
}

void CwSpeedDialog() {
  OpenDialog(30, 12, 73, 15, "Set CW Speed", 4);
  PutString(31, 13, kItemAttr, Sjis("９から５０ＷＰＭの範囲で入力して下さい"));
  ShortString text;
  // The prompt names 50, yet up to 60 is taken, as the keyer can send it.
  if (Edit(1, 2, 2, false, true, false, ByteToText(KeyerSettings.Wpm.load()).Str(), text)) {
    long wpm = FieldNumber(text.View());
    if (wpm >= 9 && wpm <= 60) {
      SetSpeed(static_cast<uint8_t>(wpm));
    }
  }
  ClosePopup();
}

void CwLoopDialog() {
  OpenDialog(36, 12, 63, 14, "Set loop interval", 4);
  ShortString text;
  if (Edit(1, 1, 4, false, true, true, LoopText(KeyerSettings.LoopSeconds), text)) {
    std::string t = text.Str();
    std::size_t blank = t.find(' ');
    if (blank != std::string::npos) t.resize(blank);
    char* end = nullptr;
    double s = t.empty() ? 0 : std::strtod(t.c_str(), &end);
    if (!t.empty() && end && *end == '\0' && std::isfinite(s) && s >= 0) {
      SetLoopSeconds(s);
    }
  }
  InterruptGuard g;
  Keyer.LoopTicks.store(SecondsToTicks(KeyerSettings.LoopSeconds));
  ClosePopup();
}

void CwToneDialog() {
  OpenDialog(49, 8, 57, 11, "Tone", 4);
  int choice = KeyerOutput.Sidetone.load() ? 1 : 2;
  for (;;) {
    PutString(50, 9, choice == 1 ? kSelectedAttr : kItemAttr, "On ");
    PutString(50, 10, choice == 2 ? kSelectedAttr : kItemAttr, "Off");
    uint16_t key = WaitKey();
    if ((key & 0xFF) == 27) break;
    if ((key & 0xFF) == 13) {
      SetSidetone(choice == 1);
      break;
    }
    choice = Step(key, choice, 2, false);
  }
  ClosePopup();
}

void CwAbbreviationDialog() {
  OpenDialog(29, 13, 35, 15, "190", 6);
  ShortString text;
  std::string now{KeyerSettings.OneChar, KeyerSettings.NineChar, KeyerSettings.ZeroChar};
  if (Edit(2, 1, 3, true, true, true, now, text)) {
    // A place left empty (or blank) sends its digit as it is.
    const char digits[3] = {'1', '9', '0'};
    char letters[3];
    for (int i = 0; i < 3; ++i) {
      char c = i < text.len ? text.View()[i] : ' ';
      letters[i] = c == ' ' ? digits[i] : c;
    }
    SetAbbreviation(letters[0], letters[1], letters[2]);
  }
  ClosePopup();
}

void CwMessageDialog(const QsoRecord& entry) {
  OpenDialog(47, 8, 65, 18, "Set message", 4);
  int selected = 1;
  for (;;) {
    for (int i = 1; i <= 8; ++i)
      PutString(48, i + 8, i == selected ? kSelectedAttr : kItemAttr,
                "Message  #" + std::to_string(i));
    PutString(48, 17, kItemAttr, "Hit ESC to exit");
    uint16_t key = WaitKey();
    if ((key & 0xFF) == 27) break;
    if ((key & 0xFF) == 13) {
      ShowCursor();
      EditMessage(selected, entry);
      HideCursor();
      break;
    }
    selected = Step(key, selected, 8, true);
  }
  ClosePopup();
}

void CwWeightDialog() {
  OpenDialog(40, 12, 58, 15, "Set CW Weight", 4);
  PutString(41, 13, kItemAttr, "0 to 99 %");
  ShortString text;
  if (Edit(1, 2, 2, false, true, false, ByteToText(KeyerSettings.Weight.load()).Str(), text)) {
    long w = FieldNumber(text.View());
    if (w >= 0 && w <= 100) {
      SetWeight(static_cast<uint8_t>(w));
      SetSpeed(KeyerSettings.Wpm.load());
    }
  }
  ClosePopup();
}

void CwTune() {
  OpenDialog(33, 12, 70, 14, "Tune", 4);
  PutString(41, 13, kItemAttr, Sjis("何かキーを押して下さい"));
  // The key line alone: no PTT, no sidetone. Every way out of the program
  // releases it too (the exit chain's first handler).
  WriteKeyRegister(1);
  WaitKey();
  WriteKeyRegister(0);
  ClosePopup();
}

void CwMenu(const QsoRecord& entry) {
  ConsoleSetAttr(7);
  HideCursor();
  OpenPopup(27, 4, 54, 13, "CW functions", 4, 4);
  // The screen under the window must not show through between the items.
  ConsoleClrScr();
  int selected = 1;
  for (;;) {
    DrawMenu(selected);
    uint16_t key = WaitKey();
    if ((key & 0xFF) == 27) break;
    if ((key & 0xFF) == 13) {
      switch (selected) {
        case 1:
          CwSpeedDialog();
          break;
        case 2:
          CwLoopDialog();
          break;
        case 3:
          CwToneDialog();
          break;
        case 4:
          CwAbbreviationDialog();
          break;
        case 5:
          CwMessageDialog(entry);
          break;
        case 6:
          CwWeightDialog();
          break;
        default:
          CwTune();
          break;
      }
      continue;
    }
    selected = Step(key, selected, kItems, false);
  }
  ClosePopup();
  ShowCursor();
}
