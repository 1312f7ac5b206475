// Scripted key waits for the tools' tests: each time a tool waits for a key
// with none waiting, the screen as it stands is kept and the next step of
// the script is typed (text, then a key). A wait the script has no step for
// is a test failure, answered with Esc.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "screen/keys.h"
#include "support/cells.h"

struct WaitStep {
  std::string text;  // typed first, byte by byte
  uint16_t key = 0;  // then this key (0: none)
};

struct ScriptedWaits {
  std::vector<WaitStep> steps;
  std::size_t next = 0;
  std::vector<std::string> screens;  // the screen at each wait
  std::vector<std::string> attrs;    // and its attributes
  int extra = 0;
};
inline ScriptedWaits Waits;

inline void AnswerWait() {
  Waits.screens.push_back(CellText(1, 1, kScreenCells));
  std::string a;
  for (int i = 0; i < kScreenCells; ++i) a += static_cast<char>(VideoRam[2 * i + 1]);
  Waits.attrs.push_back(a);
  if (Waits.next < Waits.steps.size()) {
    const WaitStep& s = Waits.steps[Waits.next++];
    if (!s.text.empty()) ScriptText(s.text);
    if (s.key) ScriptKey(s.key);
    return;
  }
  ADD_FAILURE() << "a key wait the script has no step for";
  if (++Waits.extra > 50) std::abort();
  ScriptKey(Key::Esc);
}

// The waits of the next tool run answered with these steps.
inline void ScriptWaits(std::vector<WaitStep> steps) {
  Waits = ScriptedWaits{};
  Waits.steps = std::move(steps);
  UseKeyboard(&ScriptedKeyboard);
  ScriptClear();
  ScriptOnEmpty(AnswerWait);
}

// Every step was used.
inline void ExpectAllWaitsUsed() {
  EXPECT_EQ(Waits.next, Waits.steps.size()) << "key waits the tool never made";
}

// Row y (1..25) of a kept screen.
inline std::string ScreenRow(const std::string& screen, int y) {
  return screen.substr(static_cast<std::size_t>(y - 1) * kScreenCols, kScreenCols);
}
// The attribute of (x, y) at wait i.
inline uint8_t WaitAttr(std::size_t i, int x, int y) {
  return static_cast<uint8_t>(
      Waits.attrs.at(i)[static_cast<std::size_t>(y - 1) * kScreenCols + (x - 1)]);
}
// n characters from (x, y) of a kept screen.
inline std::string ScreenText(const std::string& screen, int x, int y, int n) {
  return screen.substr(static_cast<std::size_t>(y - 1) * kScreenCols + (x - 1), n);
}
