// The memo dialog and the memo file driven by scripted keys: the edge cases
// of editing (empty, Esc, no change, twice, a number beyond the file, a torn
// tail, a memo longer than the field), the start-up count with DOS names,
// and failed writes that must leave the contact on its old memo.
#include "tools/memo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/entry.h"
#include "log/persist.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/sjis.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "support/cells.h"
#include "support/logger.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kEnter = Key::Enter, kEsc = Key::Esc;

// ---- the seam: failing file operations, and what a sync saw ----------------

struct Faults {
  int pwriteErr = 0;     // errno of every pwrite, 0 = real
  int fdatasyncErr = 0;  // errno of every fdatasync, 0 = real
  int openErr = 0;       // errno of every open, 0 = real
  int rdwrErr = 0;       // errno of every open for writing (a read-only medium)
  int syncs = 0;
  long sizeAtSync = -1;   // memo file size when the record was synced
  int memoNoAtSync = -1;  // the contact's memo number at that moment
  const QsoRecord* watched = nullptr;
};
Faults F;

int FOpen(const char* p, int flags, mode_t mode) {
  if (F.openErr) {
    errno = F.openErr;
    return -1;
  }
  if (F.rdwrErr && (flags & O_ACCMODE) != O_RDONLY) {
    errno = F.rdwrErr;
    return -1;
  }
  return ::open(p, flags, mode);
}
ssize_t FPwrite(int fd, const void* b, size_t n, off_t at) {
  if (F.pwriteErr) {
    // Half the record reaches the disk before the failure.
    ssize_t half = ::pwrite(fd, b, n / 2, at);
    (void)half;
    errno = F.pwriteErr;
    return -1;
  }
  return ::pwrite(fd, b, n, at);
}
int FFdatasync(int fd) {
  ++F.syncs;
  struct stat st;
  ::fstat(fd, &st);
  F.sizeAtSync = static_cast<long>(st.st_size);
  if (F.watched) F.memoNoAtSync = F.watched->memoNo;
  if (F.fdatasyncErr) {
    errno = F.fdatasyncErr;
    return -1;
  }
  return ::fdatasync(fd);
}

// ---- screens seen while keys were awaited ---------------------------------

std::vector<std::string> screens;
std::vector<uint8_t> frameAttrs;  // attribute of (3, 8) at each wait
void Snapshot() {
  screens.push_back(CellText(1, 1, kScreenCells));
  frameAttrs.push_back(CellAttr(3, 8));
}
std::string Row(const std::string& screen, int y) {
  return screen.substr(static_cast<std::size_t>(y - 1) * kScreenCols, kScreenCols);
}
bool Seen(std::string_view utf8) {
  std::string sjis = Utf8ToSjis(utf8);
  for (const std::string& s : screens)
    if (s.find(sjis) != std::string::npos) return true;
  return false;
}

std::string Record(std::string_view text) {
  uint8_t b[kMemoRecordSize];
  EncodeMemo(MemoRecord(text), b);
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

class MemoTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    F = Faults{};
    static LogFileBackend faulty;
    faulty = PosixLogFiles;
    faulty.open = FOpen;
    faulty.pwrite = FPwrite;
    faulty.fdatasync = FFdatasync;
    UseLogFiles(&faulty);
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 20, 12, 0, 0, 0});
    screens.clear();
    frameAttrs.clear();
    AddIdleHandler(Snapshot);
    // Every wait is seen; a wait the script does not answer gets Enter
    // (the "Hit any key" of an error pop-up).
    ScriptOnEmpty([] {
      Snapshot();
      ScriptKey(kEnter);
    });
    mem = dir / "contest.mem";
    LogFile.logName = (dir / "contest").string();
    LogFile.memPath = mem.string();
    qso = BlankRecord();
  }

  std::string File() const {
    std::ifstream f(mem, std::ios::binary);
    if (!f) return "<none>";
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void Put(const std::string& bytes) { std::ofstream(mem, std::ios::binary) << bytes; }
  // One memo dialog: the keys, then a snapshot of the screen before Enter or
  // Esc (when `last` is given).
  void Edit(std::string_view typed, uint16_t last = kEnter) {
    ScriptText(typed);
    ScriptPause(1);  // the screen is seen with the text typed
    ScriptKey(last);
    EditMemo(qso);
  }

  fs::path mem;
  QsoRecord qso;
};

TEST_F(MemoTest, OpenMemoFileCreatesAMissingFileAndCountsWholeRecords) {
  OpenMemoFile();
  EXPECT_EQ(File(), "");
  EXPECT_EQ(LogFile.memoRecords, 0);
  // An existing file, with a torn tail, is counted and never touched.
  std::string bytes = Record("ONE") + Record("TWO") + Record("THREE") + std::string(100, 'x');
  Put(bytes);
  OpenMemoFile();
  EXPECT_EQ(LogFile.memoRecords, 3);
  EXPECT_EQ(File(), bytes);
}

TEST_F(MemoTest, OpenMemoFileFindsTheFileWhateverItsCase) {
  // The log opened as "contest" finds CONTEST.MEM and creates no second file.
  LogFile.memPath.clear();
  fs::path upper = dir / "CONTEST.MEM";
  std::ofstream(upper, std::ios::binary) << Record("A") + Record("B");
  const std::string name = LogFile.logName;  // OpenLog replaces LogFile.logName
  OpenLog(name);
  OpenMemoFile();
  EXPECT_EQ(LogFile.memoRecords, 2);
  EXPECT_FALSE(fs::exists(mem));
  qso.memoNo = 2;
  Edit("C");
  EXPECT_EQ(int(qso.memoNo), 3);
  EXPECT_EQ(fs::file_size(upper), 3 * kMemoRecordSize);
}

TEST_F(MemoTest, OpenMemoFileTellsAFileItCannotOpenAndEmptiesNothing) {
  std::string bytes = Record("KEEP");
  Put(bytes);
  F.openErr = EACCES;
  OpenMemoFile();
  EXPECT_EQ(LogFile.memoRecords, 0);
  EXPECT_TRUE(Seen("ライトプロテクトがかかっています"));
  F.openErr = 0;
  EXPECT_EQ(File(), bytes);
}

TEST_F(MemoTest, TheDialogShowsTheMemoInItsPopup) {
  Put(Record("FIRST") + Record("QSL VIA BURO"));
  qso.memoNo = 2;
  Edit("");
  ASSERT_FALSE(screens.empty());
  const std::string& s = screens.front();
  EXPECT_NE(s.substr((8 - 1) * 80 + 2, 76).find("Memo"), std::string::npos);
  EXPECT_EQ(Row(s, 9).substr(3, 12), "QSL VIA BURO");
  EXPECT_EQ(frameAttrs.front(), 4);
  EXPECT_EQ(int(qso.memoNo), 2);
  EXPECT_EQ(File().size(), 2 * kMemoRecordSize);
}

TEST_F(MemoTest, EditingCases) {
  struct Case {
    const char* name;
    std::string file;  // the memo file before
    int memoNo;        // the contact's memo number before
    const char* typed;
    uint16_t last;
    int memoAfter;
    std::string fileAfter;
  } cases[] = {
      {"empty field, Enter", "", 0, "", kEnter, 0, ""},
      {"typed, Enter", "", 0, "QSL VIA BURO", kEnter, 1, Record("QSL VIA BURO")},
      {"typed, Esc", Record("OLD"), 1, "NEW", kEsc, 1, Record("OLD")},
      {"no change, Enter", Record("OLD"), 1, "", kEnter, 1, Record("OLD")},
      {"changed, Enter", Record("OLD"), 1, "X", kEnter, 2, Record("OLD") + Record("XOLD")},
      {"torn tail overwritten", Record("A") + std::string(100, 'x'), 0, "B", kEnter, 2,
       Record("A") + Record("B")},
      {"symbols and digits", "", 0, "CFM 7/14 @1200", kEnter, 1, Record("CFM 7/14 @1200")},
  };
  for (const Case& c : cases) {
    SetUp();
    Put(c.file);
    qso.memoNo = static_cast<uint16_t>(c.memoNo);
    Edit(c.typed, c.last);
    EXPECT_EQ(int(qso.memoNo), c.memoAfter) << c.name;
    EXPECT_EQ(File(), c.fileAfter) << c.name;
    EXPECT_EQ(LogFile.memoRecords, long(c.fileAfter.size() / kMemoRecordSize)) << c.name;
  }
}

TEST_F(MemoTest, EditingTwiceAppendsTwoRecords) {
  OpenMemoFile();
  Edit("FIRST");
  Edit("2");  // inserted at the field's start
  EXPECT_EQ(int(qso.memoNo), 2);
  EXPECT_EQ(File(), Record("FIRST") + Record("2FIRST"));
  EXPECT_EQ(LogFile.memoRecords, 2);
}

TEST_F(MemoTest, AMemoLongerThanTheFieldIsNotCutByLookingAtIt) {
  std::string longText(100, 'L');
  Put(Record(longText));
  qso.memoNo = 1;
  Edit("");
  EXPECT_EQ(int(qso.memoNo), 1);
  EXPECT_EQ(File(), Record(longText));
  // Typing stores what the field holds: 73 bytes.
  Edit("M");
  EXPECT_EQ(int(qso.memoNo), 2);
  EXPECT_EQ(File().substr(kMemoRecordSize), Record(std::string("M").append(72, 'L')));
}

TEST_F(MemoTest, AMemoNumberBeyondTheFileIsReportedAndKept) {
  std::string bytes = Record("A") + Record("B") + Record("C");
  Put(bytes);
  qso.memoNo = 5;
  ScriptText("NEW");  // nothing is edited: the first key ends the message
  EditMemo(qso);
  EXPECT_EQ(int(qso.memoNo), 5);
  EXPECT_EQ(File(), bytes);
  EXPECT_EQ(PopupDepth(), 0);
  // The message waited for the 'N'; the other keys are still waiting.
  EXPECT_EQ(ScriptPending(), 2);
  ScriptClear();
  // The message itself, seen at the wait the script cannot answer.
  EditMemo(qso);
  EXPECT_TRUE(Seen("メモデータがおかしいです。メモを初期化してください。"));
  EXPECT_EQ(File(), bytes);
}

TEST_F(MemoTest, EditModeGetsItsReverseBack) {
  Entry.EditMode = true;
  SetReverse(true);
  Edit("X");
  EXPECT_TRUE(ReverseOn());
  Entry.EditMode = false;
  SetReverse(false);
  Edit("Y");
  EXPECT_FALSE(ReverseOn());
}

TEST_F(MemoTest, TheRecordIsSyncedBeforeTheContactPointsAtIt) {
  Put(Record("A"));
  qso.memoNo = 1;
  F.watched = &qso;
  Edit("B");
  EXPECT_EQ(F.syncs, 1);
  EXPECT_EQ(F.sizeAtSync, long(2 * kMemoRecordSize));
  EXPECT_EQ(F.memoNoAtSync, 1);
  EXPECT_EQ(int(qso.memoNo), 2);
}

TEST_F(MemoTest, AFailedWriteIsToldAndTheContactKeepsItsMemo) {
  struct Case {
    const char* name;
    int pwriteErr, fdatasyncErr;
    const char* told;
  } cases[] = {
      {"disk full", ENOSPC, 0, "ディスクエラーです"},
      {"I/O error at the sync", 0, EIO, "ディスクエラーです"},
      {"read-only file system", EROFS, 0, "ライトプロテクトがかかっています"},
  };
  for (const Case& c : cases) {
    SetUp();
    Put(Record("OLD"));
    OpenMemoFile();
    qso.memoNo = 1;
    F.pwriteErr = c.pwriteErr;
    F.fdatasyncErr = c.fdatasyncErr;
    Edit("NEW ");
    EXPECT_TRUE(Seen(c.told)) << c.name;
    EXPECT_TRUE(Seen("Hit any key")) << c.name;
    EXPECT_EQ(int(qso.memoNo), 1) << c.name;
    EXPECT_EQ(LogFile.memoRecords, 1) << c.name;
    EXPECT_EQ(PopupDepth(), 0) << c.name;
    // Once the disk is back the memo goes to the next whole record, over
    // whatever the failure left, and the contact points at it.
    F = Faults{};
    Edit("AGAIN ");
    EXPECT_EQ(int(qso.memoNo), 2) << c.name;
    EXPECT_EQ(File(), Record("OLD") + Record("AGAIN OLD")) << c.name;
  }
}

TEST_F(MemoTest, AWriteProtectedMemoIsShownAndAChangeRefused) {
  Put(Record("RO"));
  F.rdwrErr = EROFS;
  qso.memoNo = 1;
  Edit("");
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(Row(screens.front(), 9).substr(3, 2), "RO");
  EXPECT_FALSE(Seen("ライトプロテクトがかかっています")) << "looking is not refused";
  Edit("X");
  EXPECT_TRUE(Seen("ライトプロテクトがかかっています"));
  EXPECT_EQ(int(qso.memoNo), 1);
  EXPECT_EQ(File(), Record("RO"));
}

TEST_F(MemoTest, AMemoFileRemovedSinceStartUpIsCreatedAgain) {
  OpenMemoFile();
  fs::remove(mem);
  Edit("HELLO");
  EXPECT_EQ(int(qso.memoNo), 1);
  EXPECT_EQ(File(), Record("HELLO"));
}

}  // namespace
