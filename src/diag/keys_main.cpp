// tavo-keys: shows, for every key pressed, the 16-bit key code it becomes,
// whether Shift was seen, and what the key does on the entry line and in edit
// mode. Operators use it to check a terminal; the end-to-end tests use it to
// check the key decoder and the renderer for real. Alt+X leaves.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "base/cli.h"
#include "diag/keytable.h"
#include "platform/exitchain.h"
#include "platform/keyboard.h"
#include "platform/sjis.h"
#include "platform/terminal.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

namespace {

constexpr int kHistoryRows = 12;
std::string history[kHistoryRows];
long keysRead = 0;

void SayEnded() {
  static const char msg[] = "tavo-keys: exit chain ran, terminal restored\n";
  ssize_t r = ::write(2, msg, sizeof msg - 1);
  (void)r;
}

std::string Pad(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  s.append(n - s.size(), ' ');
  return s;
}

void DrawStatic() {
  PutString(3, 3, 14, "Press keys to see the codes they give.  Alt+X leaves.");
  PutString(3, 5, 14, "Key code   :");
  PutString(3, 6, 14, "Key        :");
  PutString(3, 7, 14, "Shift      :");
  PutString(3, 8, 14, "Caps Lock  :");
  PutString(3, 9, 14, "Entry line :");
  PutString(3, 10, 14, "Edit mode  :");
  PutString(3, 11, 14, "Keys read  :");
  PutString(3, 12, 11, "Last keys (newest first)");
}

void ShowKey(uint16_t code, bool shift) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", code);
  std::string entry = EntryKeyAction(code, shift);
  std::string edit = EditModeKeyAction(code);
  PutString(16, 5, 15, Pad(hex, 6));
  PutString(16, 6, 15, Pad(KeyName(code), 28));
  PutString(16, 7, 15, Pad(shift ? "yes" : "no", 4));
  PutString(16, 8, 15, Pad(CapsLockOn() ? "on" : "off", 4));
  PutString(16, 9, 15, Pad(entry.empty() ? "-" : entry, 62));
  PutString(16, 10, 15, Pad(edit.empty() ? "-" : edit, 62));
  ++keysRead;
  PutString(16, 11, 15, Pad(std::to_string(keysRead), 8));
  for (int i = kHistoryRows - 1; i > 0; --i) history[i] = history[i - 1];
  history[0] = std::string(hex) + (shift ? " S " : "   ") + KeyName(code);
  for (int i = 0; i < kHistoryRows; ++i) PutString(3, 13 + i, 7, Pad(history[i], 38));
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerHelpOrVersion(argc, argv, "tavo-keys", "tavo-keys", nullptr, 0,
                          "Shows, for every key pressed, the key code it becomes, whether "
                          "Shift was seen,\nand what the key does on the entry line and in "
                          "edit mode. Alt+X leaves. Manual: man tavo-keys.") == 0)
    return 0;
  std::string err;
  InstallExitSignals();
  RegisterExitHandler(SayEnded);  // runs last, after the terminal is back
  RegisterAllKeys();
  if (!TerminalOpen(err)) {
    std::fprintf(stderr, "tavo-keys: %s\n", err.c_str());
    return 2;
  }
  UseKeyboard(&TerminalKeyboard);
  VideoInit();
  InitFrameChars();
  InitPopups();
  ClearScreen();
  OpenPopup(1, 1, 80, 25, "tavo-keys", 14, 3);
  ConsoleClrScr();
  // The pop-up's inside is now the window; the rest draws with absolute
  // positions over it.
  DrawStatic();
  OpenPopup(44, 13, 79, 18, Utf8ToSjis("キーコード表示"), 4, 4);
  ConsoleClrScr();
  PutString(46, 15, 15, Utf8ToSjis("キーを押すとコードを表示します。"));
  PutString(46, 16, 14, Utf8ToSjis("Ａｌｔ＋Ｘ で終了します。"));
  HideCursor();
  for (;;) {
    uint16_t code = WaitKey();
    bool shift = ShiftDown();
    ShowKey(code, shift);
    if (code == 0x2D00) break;
  }
  ClosePopup();
  ClosePopup();
  ExitProgramWithCode(0);
}
