// Recording a message in its window over the test stream, the fake clock
// keeping the card's time: the full 10 seconds, ended by a key, kept or
// dropped, the default file names, and a save that fails.
#include "voice/record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "keyer/messages.h"
#include "record/record.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "voice/voice_fixture.h"

namespace {

constexpr uint16_t kEnter = Key::Enter, kEsc = Key::Esc, kX = Key::x;

class RecordTest : public VoiceMemoryTest {
 protected:
  void SetUp() override {
    VoiceMemoryTest::SetUp();
    for (int i = 0; i < kMaxMessageSamples + 10000; ++i) VoiceTest.capture.push_back(Sample(i));
    snapshot.clear();
  }
  // The capture input as the file would hold it, bytes bytes long.
  static std::string CaptureBytes(std::size_t bytes) {
    std::string s;
    for (std::size_t i = 0; i < bytes / 2; ++i) {
      uint16_t v = static_cast<uint16_t>(Sample(static_cast<int>(i)));
      s += static_cast<char>(v & 0xFF);
      s += static_cast<char>(v >> 8);
    }
    return s;
  }
  // At the "Hit ESC" prompt: the window's rows 9..14 are kept, then the key.
  static void SnapshotThen(uint16_t key) {
    next = key;
    ScriptOnEmpty([] {
      for (int y = 8; y <= 14; ++y) snapshot.push_back(CellText(21, y, 40));
      ScriptOnEmpty(nullptr);
      ScriptKey(next);
    });
  }
  static inline std::vector<std::string> snapshot;
  static inline uint16_t next = 0;
  static inline int polls = 0;
};

TEST_F(RecordTest, TenSecondsGiveTheWholeCaptureAndTheDefaultNameIsStored) {
  ScriptKey(kEnter);     // start
  ScriptPause(10100);    // the 10 seconds run out
  SnapshotThen(kEnter);  // keep
  RecordVoiceMessage(1, 2);
  EXPECT_EQ(ReadFile("TVOICE2A.RAW"), CaptureBytes(441000));
  EXPECT_EQ(Settings.VoiceFiles[1][2], "TVOICE2A.RAW");
  ASSERT_EQ(snapshot.size(), 7u);
  EXPECT_NE(snapshot[0].find("Voice Memory #2a"), std::string::npos);
  EXPECT_EQ(snapshot[1].substr(1, 38), "Press any key to start, ESC to cancel.");
  EXPECT_EQ(snapshot[2].substr(1, 36), "10 seconds maximum. Press any key to");
  EXPECT_EQ(snapshot[3].substr(1, 10), "terminate.");
  EXPECT_EQ(snapshot[4].substr(1, 19), "Recording finished.");
  EXPECT_EQ(snapshot[5].substr(1, 28), "Hit ESC to cancel recording.");
  EXPECT_EQ(CellText(22, 14, 16), std::string(16, ' ')) << "the window is closed";
  EXPECT_FALSE(std::filesystem::exists("TVOICE2A.RAW.tmp"));
}

TEST_F(RecordTest, AKeyEndsTheRecordingOnABlockBoundary) {
  Settings.VoiceFiles[2][3].Assign("MINE.RAW");
  ScriptKey(kEnter);
  ScriptPause(3000);
  ScriptKey(kX);  // ends it, and is dropped
  ScriptKey(kEnter);
  RecordVoiceMessage(2, 3);
  std::string got = ReadFile("MINE.RAW");
  EXPECT_EQ(got.size(), 132096u) << "258 whole blocks in 3 s";
  EXPECT_EQ(got, CaptureBytes(got.size()));
  EXPECT_EQ(Settings.VoiceFiles[2][3], "MINE.RAW");
  EXPECT_EQ(ScriptPending(), 0);
}

// The counter counts the seconds of the time of day as they change.
TEST_F(RecordTest, TheCounterShowsTheSecondsWhileItRecords) {
  ScriptKey(kEnter);
  // Each poll of the recording loop finds no key: a millisecond passes;
  // the screen is looked at 2.5 s in, and a key ends it at 3 s.
  ScriptOnEmpty([] {
    FakeClockAdvance(1);
    if (++polls == 2500) snapshot.push_back(CellText(22, 12, 20));
    if (polls == 3000) {
      ScriptOnEmpty(nullptr);
      ScriptKeys({kX, kEsc});
    }
  });
  polls = 0;
  RecordVoiceMessage(1, 7);
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0], "Recording... 2 sec  ");
  EXPECT_FALSE(std::filesystem::exists("TVOICE7A.RAW"));
}

TEST_F(RecordTest, EscKeepsTheOldMessageAndTheName) {
  // Esc at the start: nothing recorded, the name stays empty.
  ScriptKey(kEsc);
  RecordVoiceMessage(1, 4);
  EXPECT_FALSE(std::filesystem::exists("TVOICE4A.RAW"));
  EXPECT_TRUE(Settings.VoiceFiles[1][4].Empty());
  EXPECT_EQ(VoiceTest.direction, VoiceDirection::Playback) << "the card was not touched";
  // Esc at "Hit ESC to cancel recording.": nothing written.
  ScriptKey(kEnter);
  ScriptPause(500);
  ScriptKey(kX);
  SnapshotThen(kEsc);
  RecordVoiceMessage(1, 4);
  EXPECT_FALSE(std::filesystem::exists("TVOICE4A.RAW"));
  EXPECT_TRUE(Settings.VoiceFiles[1][4].Empty());
  EXPECT_EQ(CellText(22, 14, 19), std::string(19, ' '));
  // Over an existing message it stays as it was.
  WriteRaw("TVOICE4A.RAW", 1000);
  const std::string old = ReadFile("TVOICE4A.RAW");
  ScriptKeys({kEnter, kX, kEsc});
  RecordVoiceMessage(1, 4);
  EXPECT_EQ(ReadFile("TVOICE4A.RAW"), old);
}

TEST_F(RecordTest, ASaveThatFailsIsToldAndLeavesNoTemporaryFile) {
  std::filesystem::create_directory("TVOICE5A.RAW");  // rename cannot replace it
  ScriptKeys({kEnter, kX, kEnter});
  // The Error pop-up waits for a key: look at it, then go on.
  ScriptOnEmpty([] {
    snapshot.push_back(CellText(20, 7, 41));
    snapshot.push_back(CellText(21, 9, 39));
    ScriptOnEmpty(nullptr);
    ScriptKey(kEnter);
  });
  RecordVoiceMessage(1, 5);
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_NE(snapshot[0].find("Error"), std::string::npos);
  EXPECT_NE(snapshot[1].find("Cannot save TVOICE5A.RAW:"), std::string::npos) << snapshot[1];
  EXPECT_TRUE(std::filesystem::is_directory("TVOICE5A.RAW"));
  EXPECT_FALSE(std::filesystem::exists("TVOICE5A.RAW.tmp"));
}

TEST_F(RecordTest, ADeviceThatCannotRecordIsTold) {
  VoiceTest.failOpen = true;
  ScriptKey(kEnter);
  ScriptOnEmpty([] {
    snapshot.push_back(CellText(21, 9, 39));
    ScriptOnEmpty(nullptr);
    ScriptKey(kEnter);
  });
  RecordVoiceMessage(1, 6);
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_NE(snapshot[0].find("Cannot record on"), std::string::npos) << snapshot[0];
  EXPECT_FALSE(std::filesystem::exists("TVOICE6A.RAW"));
}

TEST(VoiceNameTest, DefaultNamesCarryNumberAndSet) {
  EXPECT_EQ(DefaultVoiceFileName(2, 3), "TVOICE3B.RAW");
  EXPECT_EQ(DefaultVoiceFileName(1, 8), "TVOICE8A.RAW");
}

// ---- the key row ----------------------------------------------------------

// Shift+F1..F8 is one row, the keyer's: the message editor on a CW contact,
// the recording of the voice set in use on a phone contact, whatever order
// the rows were registered in.
TEST_F(RecordTest, ShiftFRecordsOnPhoneAndEditsTheMessageOnCw) {
  ResetKeyTable();
  RegisterKeyerKeys();
  ResetMessages();
  MessageState.VoiceSet = 2;
  int index = -1;
  const KeyRow* row = FindKey(Key::ShiftF1 + 0x200, kInCall, false, &index);
  ASSERT_NE(row, nullptr);
  QsoRecord r = {};
  char call[10] = {};
  int cursor = 1;
  bool tab = false;
  KeyContext ev{r, true, false, call, 10, cursor, index, tab, KeyAfter::Stay};
  r.mode = kModeCw;
  Settings.Messages[1][3].Assign("TU");
  ScriptKeys({kX, kEsc});  // the message editor, left with Esc
  row->action(ev);
  EXPECT_EQ(ScriptPending(), 0) << "the editor took the keys";
  EXPECT_EQ(Settings.Messages[1][3], "TU");
  EXPECT_FALSE(std::filesystem::exists("TVOICE3B.RAW"));
  r.mode = 0;  // SSB: message 3 of set B is recorded
  ResetScreenForTest();
  ScriptKeys({kEnter, kX, kEnter});
  row->action(ev);
  EXPECT_TRUE(std::filesystem::exists("TVOICE3B.RAW"));
  EXPECT_EQ(Settings.VoiceFiles[2][3], "TVOICE3B.RAW");
  EXPECT_EQ(CellText(65, 25, 7), " Multi ") << "the bar is drawn again";
  // Without a voice memory the key does nothing on a phone contact.
  ResetVoice();
  row->action(ev);
  EXPECT_EQ(ScriptPending(), 0);
  ResetKeyTable();
}

}  // namespace
