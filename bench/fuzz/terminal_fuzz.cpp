// Fuzz target of the terminal's byte handling: the input arrives on the
// driver's test line (as a cluster's telnet stream when its first byte is
// odd), goes through the idle hook into TermRing and onto the open window;
// then the screen is rendered, and the renderer's output must hold no
// control byte but its own CSI sequences. The window's cursor must stay
// inside it.
//
// The screen with the empty window is set up, rendered and checked once;
// every input starts from it and renders only what it changed against what
// the terminal then shows (the renderer's own diff, which skips the rows
// that are as shown), so an input costs its own cells, not the screen's.
// Time is the fake clock's: nothing an input makes wait really sleeps.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/video.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "serial/driver.h"
#include "serial/terminal.h"
#include "settings/settings.h"

namespace {

void Fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "terminal: %s at %zu\n", what, at);
  std::abort();
}

// The renderer's bytes: its own CSI sequences and printable text only.
void CheckRendered(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[') Fail("an escape that is not the renderer's", i);
      i += 2;
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
      continue;
    }
    if (c < 0x20) Fail("a control byte reached the terminal", i);
    if (c == 0x7F) Fail("DEL reached the terminal", i);
  }
}

// The screen every input starts from (the window open and empty), and the
// terminal showing it.
struct Start {
  uint8_t ram[kScreenBytes];
  VideoCursor cursor;
  ConsoleState console;
  RenderState shown;
};

const Start& TheStart() {
  static Start* start = [] {
    VideoReset();
    VideoInit();
    InitFrameChars();
    InitPopups();
    ResetSettings();
    UseKeyboard(&ScriptedKeyboard);
    // A received BEL beeps, and a beep's pause is a DelayMs: on the fake
    // clock it passes at once instead of holding every input that holds a
    // BEL for the length of a tone.
    UseClock(&FakeClock);
    // The window stays open for the whole run; each input starts from its
    // cells.
    OpenPopup(1, 3, 80, 23, "Terminal", 4, 4);
    auto* s = new Start;
    std::memcpy(s->ram, VideoRam, sizeof s->ram);
    s->cursor = Cursor;
    s->console = Console;
    RenderReset(s->shown, false);
    std::string out;
    RenderFrame(s->shown, VideoRam, Cursor, 80, 25, out);
    CheckRendered(out);
    return s;
  }();
  return *start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Start& start = TheStart();
  std::memcpy(VideoRam, start.ram, sizeof VideoRam);
  Cursor = start.cursor;
  Console = start.console;
  ResetTerminal();
  UseSerialLine(1, &TestLine);
  TestLineNetwork(1, size > 0 && (data[0] & 1));
  SetupCOMPort(1, 4, 8, 0, 1);
  InstallInt(1);
  for (std::size_t i = 0; i < size;) {
    i += static_cast<std::size_t>(TestLineReceive(1, data + i, static_cast<int>(size - i)));
    IdleHook();
    if (i % 3000 < 255) ShowReceived();  // now and then the window drains
  }
  ShowReceived();
  int w = Console.right - Console.left + 1, h = Console.bottom - Console.top + 1;
  if (ConsoleWhereX() < 1 || ConsoleWhereX() > w || ConsoleWhereY() < 1 || ConsoleWhereY() > h)
    Fail("cursor outside the window", 0);
  // What the input changed, drawn over the terminal showing the start.
  RenderState st = start.shown;
  std::string out;
  RenderFrame(st, VideoRam, Cursor, 80, 25, out);
  CheckRendered(out);
  ResetSerial();
  return 0;
}
