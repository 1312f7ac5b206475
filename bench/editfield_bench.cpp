// What the terminal is sent for the commonest screen changes of a dialog:
// one character typed into an EditField, and one pop-up opened and closed.
// Each case renders once to bring the terminal up to date, makes the change,
// renders again and reports the bytes of that second frame as a counter.
// Timing covers the change and the render; the set-up before is not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/video.h"
#include "screen/editors.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

namespace {

RenderState render;
std::string frame;

void StartScreen() {
  VideoInit();
  InitFrameChars();
  InitPopups();
  InitHelp();
  UseKeyboard(&ScriptedKeyboard);
  // A busy screen underneath, as the contest screen is: text in a few colours.
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenCols; ++x)
      PokeCell(x, y, static_cast<uint8_t>(0x07 + (y % 3) * 0x10),
               static_cast<uint8_t>('A' + (x + y) % 26));
  RenderReset(render, false);
}

std::size_t Render() {
  frame.clear();
  RenderFrame(render, VideoRam, Cursor, kScreenCols, kScreenRows, frame);
  return frame.size();
}

// One character typed at the start of a memo-line field (73 wide) that
// already holds range(0) bytes: 0 appends, 40 shifts 40 bytes, 73 is full.
void BM_EditFieldTypedChar(benchmark::State& state) {
  StartScreen();
  OpenPopup(3, 10, 78, 12, "Memo", 4, 4);
  const std::string initial(static_cast<std::size_t>(state.range(0)), 'B');
  std::string padded = initial + std::string(73 - initial.size(), ' ');
  ShortString result;
  bool escaped = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The field as it stood before the key, and the terminal showing it.
    PutString(Console.left + 1, Console.top + 1, 0x0F, padded);
    Render();
    ScriptKey('a');
    ScriptKey(Key::Enter);
    state.ResumeTiming();
    EditField(1, 1, 73, true, true, true, initial, result, escaped);
    bytes = Render();
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes_per_char"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EditFieldTypedChar)->Arg(0)->Arg(40)->Arg(73);

struct PopupSize {
  int x1, y1, x2, y2;
};
// range(0): 0 the memo line, 1 the main menu, 2 the command help.
constexpr PopupSize kPopups[] = {{3, 10, 78, 12}, {3, 3, 22, 10}, {33, 2, 80, 24}};

// Bytes to show a pop-up, to take it away again, and for the pair when no
// frame is rendered in between (what is left is the title redraw and the
// cursor).
void BM_PopupOpenClose(benchmark::State& state) {
  StartScreen();
  const PopupSize& p = kPopups[state.range(0)];
  std::size_t openBytes = 0, closeBytes = 0, pairBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Render();
    state.ResumeTiming();
    OpenPopup(p.x1, p.y1, p.x2, p.y2, "Test", 4, 4);
    openBytes = Render();
    ClosePopup();
    closeBytes = Render();
    OpenPopup(p.x1, p.y1, p.x2, p.y2, "Test", 4, 4);
    ClosePopup();
    pairBytes = Render();
  }
  state.counters["open_bytes"] = static_cast<double>(openBytes);
  state.counters["close_bytes"] = static_cast<double>(closeBytes);
  state.counters["pair_bytes"] = static_cast<double>(pairBytes);
}
BENCHMARK(BM_PopupOpenClose)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
