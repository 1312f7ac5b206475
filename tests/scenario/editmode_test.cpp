// The edit mode in the whole logger in-process: a log of 42 contacts on
// disk and three typed, then Up, a busted call corrected, a walk up past
// the window top, PgUp, an insert, a delete, the band of the last five
// contacts; the screen rows and the log file decoded record by record after
// each step, and after the exit and a restart the contacts come back
// changed. The tools' time and memo keys work inside the edit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "keyer/engine.h"
#include "log/entry.h"
#include "log/persist.h"
#include "log/rules.h"
#include "platform/clock.h"
#include "platform/exitchain.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "screen/keys.h"
#include "support/cells.h"
#include "support/contact.h"
#include "support/logger.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "<none>";
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// (call, rcvd, band, mode) of every record of the file.
struct Rec {
  std::string call, rcvd;
  int band, mode;
  bool operator==(const Rec&) const = default;
};
std::vector<Rec> Decode(const std::string& bytes) {
  std::vector<Rec> out;
  for (std::size_t i = 0; i + kQsoRecordSize <= bytes.size(); i += kQsoRecordSize) {
    QsoRecord r = DecodeRecord(reinterpret_cast<const uint8_t*>(bytes.data() + i));
    out.push_back(
        {std::string(CallTextOf(r).View()), std::string(ExchangeText(r).View()), r.band, r.mode});
  }
  return out;
}

// Checkpoints in the key script: a short pause, during which the screen
// and the log file are taken.
struct Point {
  int at;       // place of the pause in the script
  int pending;  // script entries left while the pause is at the front
  std::string screen, file, bak;
};
std::vector<Point> points;
void Checkpoint() {
  ScriptPause(2);
  points.push_back({ScriptPending() - 1, 0, "", "", ""});
}
void TakePoint() {
  for (Point& p : points) {
    if (ScriptPending() != p.pending) continue;
    p.screen = CellText(1, 1, kScreenCells);
    p.file = ReadFile("edit.bin");
    p.bak = ReadFile("edit.bak");
  }
}
// The whole script is written: what is left when each pause comes.
void ArmPoints() {
  for (Point& p : points) p.pending = ScriptPending() - p.at;
  AddIdleHandler(TakePoint);
}
// The call on log-window line k (1..21) of a checkpoint's screen.
std::string CallAt(const Point& p, int k) {
  std::string s = p.screen.substr((k + 1) * 80 + 6, 10);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string BandAt(const Point& p, int k) {
  return p.screen.substr((k + 1) * 80 + 23, 4);
}

class EditModeScenario : public LoggerTest {
 protected:
  EditModeScenario() { workInDir = true; }
  void SetUp() override {
    LoggerTest::SetUp();
    std::ofstream("tavo.cfg") << "MYCALL JA1ZZZ\nPOWER --\n";
    ScriptSetCapsLock(true);
    points.clear();
    ::unsetenv("BAK");
  }
  int Start() {
    char prog[] = "tavo", name[] = "edit";
    char* argv[] = {prog, name};
    return TavoMain(2, argv, false);
  }
};

QsoRecord Logged(const std::string& call, const char* rcvd, int minute) {
  return Qso()
      .Date(8, 20)
      .Time(2000 + minute)
      .Call(call)
      .Rst(59)
      .Rcvd(rcvd)
      .Band(2)
      .Mode(1)
      .Power(7);
}

void Type(const char* call, const char* exchange) {
  ScriptText(call);
  ScriptKey(Key::Space);
  ScriptText(exchange);
  ScriptKey(Key::Enter);
}

TEST_F(EditModeScenario, ALogOf45ContactsCorrectedInsertedDeletedAndMovedToAnotherBand) {
  std::vector<Rec> want;
  {
    std::ofstream f("edit.bin", std::ios::binary);
    for (int i = 0; i < 42; ++i) {
      char call[24];
      std::snprintf(call, sizeof call, "JA1A%02d", i);
      uint8_t b[kQsoRecordSize];
      EncodeRecord(Logged(call, "TK", i), b);
      f.write(reinterpret_cast<char*>(b), sizeof b);
      want.push_back({call, "TK", 2, 1});
    }
  }
  const std::string original = ReadFile("edit.bin");
  ScriptKey('x');  // the banner
  Type("JH1XYZ", "OS");
  Type("W1AW", "NA");
  Type("JA1BUST", "HS");
  want.push_back({"JH1XYZ", "OS", 2, 1});
  want.push_back({"W1AW", "NA", 2, 1});
  want.push_back({"JA1BUST", "HS", 2, 1});
  ScriptKey(Key::Up);
  Checkpoint();  // 0: edit mode, the cursor on the last contact
  ScriptKeys({Key::Enter, Key::CtrlW});
  ScriptText("JA1BEST");
  // The time a minute back, a memo for it.
  ScriptKeys({Key::CtrlO, Key::AltN});
  ScriptText("QSB");
  ScriptKeys({Key::Enter, Key::Enter});
  Checkpoint();  // 1: corrected in place
  for (int i = 0; i < 20; ++i) ScriptKey(Key::Up);
  Checkpoint();  // 2: past the window top
  ScriptKey(Key::PgUp);
  Checkpoint();  // 3: 20 back
  ScriptKey(Key::Ins);
  Type("JR1INS", "OS");
  Checkpoint();  // 4: inserted before contact 4
  ScriptKeys({Key::Down, Key::Del, 'y'});
  Checkpoint();  // 5: contact 4 deleted
  ScriptKeys({Key::Esc, Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::b, Key::Down, Key::Down,
              Key::Down, Key::Enter});
  Checkpoint();  // 6: the last five on 14 MHz
  ScriptKeys({Key::Esc, Key::AltX, 'y'});
  ArmPoints();
  EXPECT_EQ(Start(), 1);
  ASSERT_EQ(points.size(), 7u);
  for (const Point& p : points) ASSERT_FALSE(p.screen.empty()) << p.pending;

  const Point& up = points[0];
  EXPECT_EQ(CallAt(up, 20), "JA1BUST");
  EXPECT_EQ(CallAt(up, 1), "JA1A25");
  EXPECT_EQ(Decode(up.file), want);

  want[44].call = "JA1BEST";
  EXPECT_EQ(CallAt(points[1], 20), "JA1BEST");
  EXPECT_EQ(Decode(points[1].file), want);
  ASSERT_EQ(points[1].file.size(), 45 * kQsoRecordSize);
  QsoRecord best = DecodeRecord(reinterpret_cast<const uint8_t*>(points[1].file.data()) + 44 * 32);
  EXPECT_EQ(int{best.time}, 2106);  // packed fields by value
  EXPECT_EQ(int{best.memoNo}, 1);
  EXPECT_EQ(ReadFile("edit.mem").substr(0, 4), std::string("\x03QSB", 4));
  EXPECT_EQ(points[1].bak, "<none>");  // in place: nothing rotated

  EXPECT_EQ(CallAt(points[2], 1), "JA1A24");
  EXPECT_EQ(CallAt(points[2], 20), "W1AW");
  EXPECT_EQ(CallAt(points[3], 1), "JA1A04");
  EXPECT_EQ(CallAt(points[3], 20), "JA1A23");

  want.insert(want.begin() + 4, {"JR1INS", "OS", 2, 1});
  EXPECT_EQ(CallAt(points[4], 1), "JR1INS");
  EXPECT_EQ(CallAt(points[4], 2), "JA1A04");
  EXPECT_EQ(Decode(points[4].file), want);
  EXPECT_EQ(points[4].bak, points[3].file);  // the insert rotated the .bak first

  want.erase(want.begin() + 5);
  // The cursor keeps its row 2, on the contact before; the rows above
  // moved down.
  EXPECT_EQ(CallAt(points[5], 1), "JA1A03");
  EXPECT_EQ(CallAt(points[5], 2), "JR1INS");
  EXPECT_EQ(CallAt(points[5], 3), "JA1A05");
  EXPECT_EQ(Decode(points[5].file), want);
  EXPECT_EQ(points[5].bak, points[4].bak);  // a delete leaves the .bak alone

  for (int i = 40; i < 45; ++i) want[i].band = 3;
  EXPECT_EQ(Decode(points[6].file), want);
  for (int k = 14; k <= 20; ++k) EXPECT_EQ(BandAt(points[6], k), k < 16 ? "7   " : "14  ") << k;
  EXPECT_EQ(Decode(ReadFile("edit.bin")), want);
  EXPECT_EQ(ReadFile("edit.bak").size(), 45 * kQsoRecordSize);  // before the exit's rewrite

  // The restart shows the log as it was left.
  ResetIdle();
  points.clear();
  ScriptKey('x');
  Checkpoint();
  ScriptKeys({Key::AltX, 'y'});
  ArmPoints();
  EXPECT_EQ(Start(), 1);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(CallAt(points[0], 20), "JA1BEST");
  EXPECT_EQ(BandAt(points[0], 20), "14  ");
  EXPECT_EQ(CallAt(points[0], 15), "JA1A39");
  EXPECT_EQ(BandAt(points[0], 15), "7   ");
  EXPECT_NE(original, ReadFile("edit.bin"));
}

}  // namespace
