// The log on disk: opening and loading, the bytes of appended contacts and
// what each append costs, the sync rule, the rewrites and their .bak, the
// memo reset, the backup copies, damaged files and DOS names; and, by
// failing or killing the program at every single file operation, that the
// log and its .bak always hold every contact and that failures are told.
#include "log/persist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "log/change.h"
#include "log/editmode.h"
#include "log/loop.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/notices.h"
#include "platform/sjis.h"
#include "platform/video.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "support/contact.h"
#include "support/logfiles.h"
#include "support/logger.h"

namespace fs = std::filesystem;

namespace {

// ---- the seam: counting, failing and crashing file operations --------------

struct FaultPlan {
  int at = 0;            // the operation (counted from 1) that fails or crashes; 0 none
  int err = ENOSPC;      // errno of the failure
  bool crash = false;    // _exit instead of failing: the program killed there
  bool noLinks = false;  // a file system without hard links (link refused, not counted)
  int count = 0;         // operations seen
  int pwrites = 0, fdatasyncs = 0, fsyncs = 0, opens = 0;
  std::function<bool(const char*)> failPath;  // fails every open of such a path
};
FaultPlan Plan;

bool Hit() {
  ++Plan.count;
  if (Plan.at == 0 || Plan.count != Plan.at) return false;
  if (Plan.crash) _exit(77);
  errno = Plan.err;
  return true;
}

int FOpen(const char* p, int flags, mode_t mode) {
  ++Plan.opens;
  if (Plan.failPath && Plan.failPath(p)) {
    errno = Plan.err;
    return -1;
  }
  return Hit() ? -1 : ::open(p, flags, mode);
}
int FClose(int fd) {
  int r = Hit() ? -1 : 0;
  ::close(fd);
  return r;
}
ssize_t FPwrite(int fd, const void* b, size_t n, off_t at) {
  ++Plan.pwrites;
  return Hit() ? -1 : ::pwrite(fd, b, n, at);
}
int FFsync(int fd) {
  ++Plan.fsyncs;
  return Hit() ? -1 : ::fsync(fd);
}
int FFdatasync(int fd) {
  ++Plan.fdatasyncs;
  return Hit() ? -1 : ::fdatasync(fd);
}
int FFtruncate(int fd, off_t n) {
  return Hit() ? -1 : ::ftruncate(fd, n);
}
int FRename(const char* a, const char* b) {
  return Hit() ? -1 : ::rename(a, b);
}
int FUnlink(const char* p) {
  return Hit() ? -1 : ::unlink(p);
}
int FLink(const char* a, const char* b) {
  if (Plan.noLinks) {
    errno = EPERM;
    return -1;
  }
  return Hit() ? -1 : ::link(a, b);
}

void UseFaultOps(FaultPlan plan) {
  Plan = std::move(plan);
  static LogFileBackend ops;
  ops = PosixLogFiles;
  ops.open = FOpen;
  ops.close = FClose;
  ops.pwrite = FPwrite;
  ops.fsync = FFsync;
  ops.fdatasync = FFdatasync;
  ops.ftruncate = FFtruncate;
  ops.rename = FRename;
  ops.unlink = FUnlink;
  ops.link = FLink;
  UseLogFiles(&ops);
}

// ---- helpers ------------------------------------------------------------------

// A contact linked at the end of the list and stored as the log's append
// stores it (no marks or points: the file gets what the list holds); a
// failure told as the entry line tells it.
bool AppendContact(const QsoRecord& r) {
  NoteAppendedNode(Log, AppendNode(Log, r));
  return TellIfFailed(StoreAppended());
}

std::string ListBytes() {
  std::vector<QsoRecord> rs;
  for (QsoNode* n = Log.head.next; n; n = n->next) rs.push_back(n->record);
  return LogBytes(rs);
}

std::string FileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return "<none>";
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void PutFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<uint8_t> Shot;       // the screen while a pop-up waited for its key
std::vector<std::string> Waits;  // row 9..12 texts of every such wait

std::string ShotRow(int y) {
  std::string s;
  for (int x = 1; x <= 80; ++x) s += static_cast<char>(Shot[CellOffset(x, y)]);
  return s;
}

bool Shows(const std::string& screen, const char* utf8) {
  return screen.find(Utf8ToSjis(utf8)) != std::string::npos;
}

class PersistTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    Plan = FaultPlan{};
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 1, 12, 0, 0, 0});
    Waits.clear();
    ScriptOnEmpty([] {
      Shot.assign(VideoRam, VideoRam + kScreenBytes);
      std::string s;
      for (int y = 7; y <= 14; ++y) s += ShotRow(y);
      Waits.push_back(s);
      ScriptKey(Key::Enter);
    });
    base = (dir / "contest").string();
    bin = dir / "contest.bin";
    bak = dir / "contest.bak";
    mem = dir / "contest.mem";
  }
  // A fresh start on the files as they are.
  void Start() {
    ResetPersistence();
    ResetScore();
    OpenLog(base);
    LoadLog();
    RecomputeScore(Log);
  }
  std::string Screen() {
    std::string s;
    for (int i = 0; i < kScreenCells; ++i) s += static_cast<char>(VideoRam[2 * i]);
    return s;
  }
  bool NoTemporaries() {
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".tmp") return false;
    return true;
  }
  fs::path bin, bak, mem;
  std::string base;
};

const std::vector<QsoRecord> kThree = {
    BandContact("JA1AAA", "TK", 2), BandContact("JA1BBB", "TK", 3), BandContact("W1AW", "NA", 3)};

// ---- opening, appending, loading ----------------------------------------------

TEST_F(PersistTest, ANewLogIsCreatedAndASecondStartAddsToIt) {
  OpenLog(base);
  EXPECT_TRUE(Shows(Screen(), "このファイルは存在しません。新しくファイルをオープンします。"));
  EXPECT_EQ(FileBytes(bin), "");
  LoadLog();
  EXPECT_EQ(Log.count, 0);
  for (const QsoRecord& r : kThree) EXPECT_TRUE(AppendContact(r));
  EXPECT_EQ(FileBytes(bin), LogBytes(kThree));
  VideoReset();
  Start();
  EXPECT_TRUE(Shows(Screen(), "このファイルはすでに存在します。データを追加します。"));
  EXPECT_TRUE(Shows(Screen(), "データ読み込み中・・・"));
  ASSERT_EQ(Log.count, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::memcmp(&NodeAtPosition(Log, i)->record, &kThree[i], 27), 0);
  EXPECT_EQ(CurrentScore(), 21u);
}

TEST_F(PersistTest, AnAppendIsOneWriteAndOneDataSync) {
  OpenLog(base);
  LoadLog();
  LogFile.SyncOn = false;
  UseFaultOps({});
  ASSERT_TRUE(AppendContact(kThree[0]));
  EXPECT_EQ(Plan.pwrites, 1);
  EXPECT_EQ(Plan.fdatasyncs, 1);
  EXPECT_EQ(Plan.fsyncs, 0);
  EXPECT_EQ(Plan.count, 2);  // nothing else that writes or syncs
}

TEST_F(PersistTest, TheFileIsReopenedEverySyncEveryAppends) {
  OpenLog(base);
  LoadLog();
  for (auto [on, every, opens] : {std::tuple{true, 1, 10}, {true, 5, 2}, {false, 1, 0}}) {
    SCOPED_TRACE(every);
    LogFile.SyncOn = on;
    LogFile.SyncEvery = every;
    LogFile.syncCounter = 0;
    UseFaultOps({});
    for (int i = 0; i < 10; ++i) AppendContact(BandContact("JA1CCC", "TK", i % 12));
    EXPECT_EQ(Plan.opens, opens);
  }
  EXPECT_EQ(FileBytes(bin).size(), 30 * kQsoRecordSize);
}

TEST_F(PersistTest, ExitKeepsTheOldLogInTheBakAndWritesTheRebuiltLog) {
  OpenLog(base);
  LoadLog();
  for (const QsoRecord& r : kThree) AppendContact(r);  // newMulti and points still 0
  std::string before = FileBytes(bin);
  ASSERT_TRUE(ExitProgram());
  EXPECT_EQ(FileBytes(bak), before);
  EXPECT_EQ(FileBytes(bin), ListBytes());
  EXPECT_EQ(NodeAtPosition(Log, 2)->record.points, 5);
  EXPECT_EQ(FileBytes(bin)[2 * 32 + 28], 5);  // points of W1AW on disk
  EXPECT_EQ(LogFile.fd, -1);
  EXPECT_TRUE(NoTemporaries());
  // A second rewrite: the .bak is the log before it.
  Start();
  AppendContact(BandContact("JA1DDD", "OS", 4));
  std::string before2 = FileBytes(bin);
  ASSERT_TRUE(RewriteLog());
  EXPECT_EQ(FileBytes(bak), before2);
  EXPECT_GE(LogFile.fd, 0);  // open for further appends
  EXPECT_TRUE(AppendContact(BandContact("JA1EEE", "OS", 5)));
  EXPECT_EQ(FileBytes(bin).size(), 5 * kQsoRecordSize);
}

TEST_F(PersistTest, ResetMemoZeroesEveryMemoNumberAndEmptiesTheMemoFile) {
  PutFile(bin, LogBytes({BandContact("JA1AAA", "TK", 2, 1), BandContact("JA1BBB", "TK", 3, 2)}));
  PutFile(mem, std::string(512, 'm'));
  Start();
  LogFile.memoRecords = 2;
  std::string before = FileBytes(bin);
  ASSERT_TRUE(ResetMemos());
  EXPECT_EQ(FileBytes(bak), before);
  EXPECT_EQ(FileBytes(bin), ListBytes());
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(FileBytes(bin).substr(32 * i + 29, 2), std::string(2, '\0'));
  EXPECT_EQ(FileBytes(mem), "");
  EXPECT_EQ(LogFile.memoRecords, 0);
  EXPECT_EQ(int{NodeAtPosition(Log, 1)->record.memoNo}, 0);
}

// ---- damaged files and DOS names ---------------------------------------------------

TEST_F(PersistTest, ACutOffLastRecordStaysOutOfTheListAndGoesToTheBak) {
  QsoRecord foreign = BandContact("JA1XXX", "ZZ", 15);
  foreign.mode = 9;
  foreign.points = 7;
  std::string whole = LogBytes({kThree[0], foreign, kThree[2]});
  PutFile(bin, whole + "0123456789");
  Start();
  EXPECT_EQ(Log.count, 3);
  EXPECT_EQ(FileBytes(bak), whole + "0123456789");
  EXPECT_EQ(FileBytes(bin).size(), 3 * kQsoRecordSize);
  EXPECT_EQ(TotalQsos(), 2u);
  ASSERT_TRUE(ExitProgram());
  // The foreign record is written back exactly as it came.
  EXPECT_EQ(FileBytes(bin).substr(32, 32), whole.substr(32, 32));
}

TEST_F(PersistTest, ALogIsFoundIgnoringCaseAndKeepsItsSpelling) {
  PutFile(dir / "CONTEST.BIN", LogBytes(kThree));
  Start();
  EXPECT_TRUE(Shows(Screen(), "データを追加します"));
  EXPECT_EQ(Log.count, 3);
  AppendContact(BandContact("JA1DDD", "OS", 4));
  ASSERT_TRUE(ExitProgram());
  EXPECT_FALSE(fs::exists(dir / "contest.bin") && fs::exists(dir / "CONTEST.BIN") &&
               !fs::equivalent(dir / "contest.bin", dir / "CONTEST.BIN"));
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CONTEST.BIN", "contest.bak"}));
  EXPECT_EQ(FileBytes(dir / "CONTEST.BIN").size(), 4 * kQsoRecordSize);
}

TEST_F(PersistTest, LogFileNamesFollowTheLastPartOfTheName) {
  EXPECT_EQ(LogFileNameOf("contest"), "contest.bin");
  EXPECT_EQ(LogFileNameOf("contest.log"), "contest.log");
  EXPECT_EQ(LogFileNameOf("./contest"), "./contest.bin");
  EXPECT_EQ(LogFileNameOf("my.logs/contest"), "my.logs/contest.bin");
}

TEST_F(PersistTest, ALogNameTheFileSystemRefusesEndsWithNine) {
  PutFile(dir / "plain", "x");
  EXPECT_EXIT(OpenLog((dir / "plain" / "contest").string()), ::testing::ExitedWithCode(9),
              "contest.bin");
}

// ---- one log, one program; links ------------------------------------------------

// A second program on an open log ends at once, names the log and touches
// nothing; the lock goes with every reopen and rewrite, ends with the exit,
// and dies with a program that is killed.
TEST_F(PersistTest, ASecondProgramOnTheLogEndsWithItsOwnCodeAndTouchesNothing) {
  GTEST_FLAG_SET(death_test_style, "fast");
  PutFile(dir / "contest.bin.tmp", "left by the first program");
  OpenLog(base);
  LoadLog();
  for (const QsoRecord& r : kThree) AppendContact(r);  // each one reopens the file
  const std::string regex = "^tavo: .*contest.bin is in use by another program[^\n]*\n$";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    PutFile(dir / "contest.bin.tmp", "a rewrite under way");
    std::string before = FileBytes(bin);
    EXPECT_EXIT(OpenLog(base), ::testing::ExitedWithCode(kLogInUseExitCode), regex);
    EXPECT_EQ(FileBytes(bin), before);
    EXPECT_EQ(FileBytes(dir / "contest.bin.tmp"), "a rewrite under way");
    fs::remove(dir / "contest.bin.tmp");
    ASSERT_TRUE(RewriteLog());  // the lock moves to the new file
  }
  ASSERT_TRUE(ExitProgram());
  pid_t pid = fork();
  if (pid == 0) {
    OpenLog(base);
    _exit(0);  // killed with the log open
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Start();
  EXPECT_EQ(Log.count, 3);
  EXPECT_GE(LogFile.lockFd, 0);
}

// The contact goes to the file's real end, also when the file has grown
// since it was opened (a program that ignores the lock).
TEST_F(PersistTest, AnAppendGoesToTheFilesRealEnd) {
  OpenLog(base);
  LoadLog();
  LogFile.SyncOn = false;
  ASSERT_TRUE(AppendContact(kThree[0]));
  std::ofstream(bin, std::ios::binary | std::ios::app) << LogBytes({kThree[1]});
  ASSERT_TRUE(AppendContact(kThree[2]));
  EXPECT_EQ(FileBytes(bin), LogBytes(kThree));
}

// A hard link to the log: the operator is told, and after a rewrite a
// program started through the other name is refused while this one runs,
// instead of running on the file the log was before.
TEST_F(PersistTest, AHardLinkIsToldAndNeverLetsASecondProgramRunOnTheOldFile) {
  GTEST_FLAG_SET(death_test_style, "fast");
  PutFile(bin, LogBytes(kThree));
  fs::create_hard_link(bin, dir / "other.bin");
  Start();
  EXPECT_EQ(LogFile.names, 2);
  ShowLogFileNotice();
  char shown[24];
  ShownText(2, 24, 24, shown);
  EXPECT_EQ(std::string(shown, 24), "Log file has other names");
  ASSERT_TRUE(AppendContact(BandContact("JA1DDD", "OS", 4)));
  const std::string before = FileBytes(bin);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(RewriteLog());
    EXPECT_EXIT(OpenLog((dir / "other").string()), ::testing::ExitedWithCode(kLogInUseExitCode),
                "in use by another program");
  }
  ASSERT_TRUE(ExitProgram());
  EXPECT_EQ(FileBytes(dir / "other.bin"), before);  // the file as it was, kept
}

// Another program wrote to the log (no lock kept it off): a rewrite keeps
// the file with its contacts and says so; the exit ends, since every
// contact of this program went to the file's end.
TEST_F(PersistTest, ARewriteNeverReplacesContactsAnotherProgramWrote) {
  OpenLog(base);
  LoadLog();
  ASSERT_TRUE(AppendContact(kThree[0]));
  std::ofstream(bin, std::ios::binary | std::ios::app) << LogBytes({kThree[1]});
  ASSERT_TRUE(AppendContact(kThree[2]));
  const std::string all = FileBytes(bin);
  EXPECT_EQ(all, LogBytes(kThree));
  Waits.clear();
  EXPECT_FALSE(TellIfFailed(RewriteLog()));
  ASSERT_EQ(Waits.size(), 1u);
  EXPECT_TRUE(Shows(Waits[0], "ログが他のプログラムに変更されています"));
  EXPECT_TRUE(Shows(Waits[0], "ファイルはそのまま残します"));
  EXPECT_EQ(FileBytes(bin), all);
  EXPECT_FALSE(fs::exists(bak));
  Waits.clear();
  EXPECT_TRUE(SaveLogAndClose());
  EXPECT_EQ(FileBytes(bin), all);
  ASSERT_EQ(Waits.size(), 2u);
  EXPECT_TRUE(Shows(Waits[1], "全交信はログファイルにあります"));
  // A file another program replaced by a rename is kept as well.
  PutFile(bin, LogBytes({kThree[0]}));
  Start();
  ASSERT_TRUE(AppendContact(kThree[1]));
  PutFile(dir / "theirs", LogBytes({kThree[2]}));
  fs::rename(dir / "theirs", bin);
  Waits.clear();
  EXPECT_FALSE(TellIfFailed(DeleteContact(0)));
  EXPECT_TRUE(Shows(Waits[0], "ログが他のプログラムに変更されています"));
  EXPECT_EQ(FileBytes(bin), LogBytes({kThree[2]}));
  // Its own change is nowhere on disk: the exit keeps the other file and
  // writes this program's log beside it under a name of its own.
  const std::string mine = ListBytes();
  Waits.clear();
  EXPECT_TRUE(SaveLogAndClose());
  EXPECT_EQ(FileBytes(bin), LogBytes({kThree[2]}));
  EXPECT_EQ(FileBytes(dir / "contest-1.bin"), mine);
}

// The exit when the file holds another program's contacts and this
// program's list is not all in it: nothing of either is lost or replaced.
// The list goes to a new file beside the log, under the first free name
// (whatever the case of the names taken), the operator is told the name,
// and the program ends. Where even that file cannot be written, the exit
// still refuses.
TEST_F(PersistTest, AnExitOverAnotherProgramsFileWritesItsOwnLogBesideIt) {
  struct {
    const char* what;
    std::vector<std::string> taken;  // names already in the directory
    const char* name;                // where the own log goes
    bool grow;                       // the other program appends instead of replacing
    bool failCopy;                   // the new file cannot be created
  } cases[] = {
      {"a replaced file", {}, "contest-1.bin", false, false},
      {"a grown file", {}, "contest-1.bin", true, false},
      {"names taken",
       {"contest-1.bin", "CONTEST-2.BIN", "contest-3.mem"},
       "contest-4.bin",
       false,
       false},
      {"no file can be made", {}, nullptr, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& t : c.taken) PutFile(dir / t, "theirs " + t);
    PutFile(bin, LogBytes({kThree[0], kThree[1]}));
    PutFile(mem, std::string(256, 'm'));
    Start();
    const QsoRecord fixed = BandContact("JA1FIX", "OS", 2);
    if (c.grow) {
      std::ofstream(bin, std::ios::binary | std::ios::app) << LogBytes({kThree[2]});
    } else {
      PutFile(dir / "theirs", LogBytes({kThree[2]}));
      fs::rename(dir / "theirs", bin);
    }
    const std::string theirs = FileBytes(bin);
    Waits.clear();
    EXPECT_FALSE(TellIfFailed(EditContact(1, fixed)));  // refused: only in the list
    const std::string mine = ListBytes();
    EXPECT_EQ(mine.substr(kQsoRecordSize + 4, 6), "JA1FIX");
    static bool failCopy;
    failCopy = c.failCopy;
    FaultPlan p;
    p.err = EACCES;
    p.failPath = [](const char* path) {
      return failCopy && std::string(path).find("contest-") != std::string::npos;
    };
    UseFaultOps(p);
    Waits.clear();
    ExitResult exit = ExitProgram();
    UseLogFiles(nullptr);
    EXPECT_EQ(FileBytes(bin), theirs);
    EXPECT_FALSE(fs::exists(bak));
    for (const std::string& t : c.taken) EXPECT_EQ(FileBytes(dir / t), "theirs " + t);
    EXPECT_TRUE(NoTemporaries());
    if (!c.name) {
      EXPECT_FALSE(exit.closed);
      EXPECT_TRUE(exit.ownCopy.empty());
      EXPECT_GE(LogFile.fd, 0);
      continue;
    }
    EXPECT_TRUE(exit.closed);
    EXPECT_EQ(exit.store.err, kLogChangedUnder);
    EXPECT_EQ(fs::path(exit.ownCopy).filename(), c.name);
    EXPECT_EQ(FileBytes(dir / c.name), mine);
    // Its memos beside it, for a start under the new name.
    EXPECT_EQ(FileBytes(fs::path(dir / c.name).replace_extension(".mem")), FileBytes(mem));
    EXPECT_EQ(LogFile.fd, -1);
  }
}

// What the operator sees: the file kept, then the name of the new file,
// each waiting for a key, and the exit goes on.
TEST_F(PersistTest, TheExitTellsWhereItsOwnLogWent) {
  PutFile(bin, LogBytes({kThree[0]}));
  Start();
  PutFile(dir / "theirs", LogBytes({kThree[2]}));
  fs::rename(dir / "theirs", bin);
  EXPECT_FALSE(EditContact(0, BandContact("JA1FIX", "OS", 2)));
  const std::string mine = ListBytes();
  Waits.clear();
  EXPECT_TRUE(SaveLogAndClose());
  ASSERT_EQ(Waits.size(), 2u);
  EXPECT_TRUE(Shows(Waits[0], "ログが他のプログラムに変更されています"));
  EXPECT_TRUE(Shows(Waits[1], "自分の交信は次のファイルに書きました"));
  EXPECT_TRUE(Shows(Waits[1], "contest-1.bin"));
  EXPECT_FALSE(Shows(Waits[1], "/contest-1.bin"));
  EXPECT_EQ(FileBytes(dir / "contest-1.bin"), mine);
}

// A log name that is a symbolic link to a log elsewhere: the new file is
// beside the file the link leads to, and the operator is told its path,
// not a name that is not where the log's name is.
TEST_F(PersistTest, AnOwnLogBesideALinkedLogIsToldWithItsPath) {
  const fs::path disk = dir / "d", target = disk / "fd.bin";
  fs::create_directories(disk);
  PutFile(target, LogBytes({kThree[0]}));
  fs::create_symlink("d/fd.bin", bin);
  Start();
  PutFile(disk / "theirs", LogBytes({kThree[2]}));
  fs::rename(disk / "theirs", target);
  EXPECT_FALSE(EditContact(0, BandContact("JA1FIX", "OS", 2)));
  Waits.clear();
  EXPECT_TRUE(SaveLogAndClose());
  ASSERT_EQ(Waits.size(), 2u);
  EXPECT_TRUE(Shows(Waits[1], "d/fd-1.bin"));
  EXPECT_TRUE(fs::exists(disk / "fd-1.bin"));
}

// Another program renamed a file of its own over the log: the name now
// leads to that file, and a contact or an edit written through the file
// still open would go where no name leads. The change is told and kept in
// the list; the other file is never rewritten, but a new contact goes to
// its end at once (as into a file another program appended to), and so do
// the later ones, untold.
TEST_F(PersistTest, AChangeNeverGoesToALogFileReplacedUnderIt) {
  static QsoRecord added, later;
  added = BandContact("JA1NEW", "OS", 4);
  later = BandContact("JA1LAT", "HS", 4);
  struct {
    const char* what;
    std::function<StoreResult()> change;
    bool appended;  // the change is in the other file afterwards
  } cases[] = {
      {"an append", [] { return LogContact(added); }, true},
      {"an edit", [] { return EditContact(0, BandContact("JA1FIX", "OS", 2)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(bin, LogBytes({kThree[0], kThree[1]}));
    Start();
    PutFile(dir / "theirs", LogBytes({kThree[2]}));
    fs::rename(dir / "theirs", bin);
    StoreResult s = c.change();
    EXPECT_EQ(s.err, kLogChangedUnder);
    EXPECT_TRUE(LogFile.unsaved);
    const std::string file = c.appended ? LogBytes({kThree[2], added}) : LogBytes({kThree[2]});
    EXPECT_EQ(FileBytes(bin), file);
    EXPECT_TRUE(LogContact(later));
    EXPECT_EQ(FileBytes(bin), file + LogBytes({later}));
  }
}

// A file another program appended to, and an edit of this program refused
// over it: later contacts still reach the disk at once, at the file's end
// after the other program's, and the exit puts the whole list beside it.
TEST_F(PersistTest, ContactsAfterARefusedEditStillGoToTheFileAtOnce) {
  PutFile(bin, LogBytes({kThree[0]}));
  Start();
  std::ofstream(bin, std::ios::binary | std::ios::app) << LogBytes({kThree[1]});
  EXPECT_EQ(EditContact(0, BandContact("JA1FIX", "OS", 2)).err, kLogChangedUnder);
  const std::string theirs = FileBytes(bin);
  static QsoRecord later;
  later = BandContact("JA1NEW", "HS", 4);
  ASSERT_TRUE(LogContact(later));
  EXPECT_EQ(FileBytes(bin), theirs + LogBytes({later}));
  const std::string mine = ListBytes();
  ExitResult exit = ExitProgram();
  EXPECT_TRUE(exit.closed);
  EXPECT_EQ(FileBytes(bin), theirs + LogBytes({later}));
  EXPECT_EQ(FileBytes(dir / "contest-1.bin"), mine);
}

// A file system that cannot lock at all: the log is used without the lock,
// and the operator is told.
TEST_F(PersistTest, ALogThatCannotBeLockedIsTold) {
  static LogFileBackend noLocks;
  noLocks = PosixLogFiles;
  noLocks.flock = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  UseLogFiles(&noLocks);
  OpenLog(base);
  EXPECT_TRUE(LogFile.unlockable);
  EXPECT_EQ(LogFile.lockFd, -1);
  ShowLogFileNotice();
  char shown[25];
  ShownText(2, 24, 25, shown);
  EXPECT_EQ(std::string(shown, 25), "Log file cannot be locked");
  UseLogFiles(nullptr);
}

// LogName.bin a symbolic link to a log on another disk: every rewrite
// replaces the file the link points to, the temporary file and the .bak are
// beside it, the link stays, and later contacts go to the same file.
TEST_F(PersistTest, ALogReachedThroughALinkIsRewrittenWhereItPoints) {
  const fs::path disk = dir / "disk", target = disk / "fd24.bin";
  fs::create_directories(disk);
  PutFile(target, LogBytes(kThree));
  fs::create_symlink("disk/fd24.bin", bin);
  Start();
  EXPECT_EQ(Log.count, 3);
  ASSERT_TRUE(AppendContact(BandContact("JA1DDD", "OS", 4)));
  const std::string before = FileBytes(target);
  ASSERT_TRUE(RewriteLog());
  EXPECT_TRUE(fs::is_symlink(bin));
  EXPECT_EQ(FileBytes(target), ListBytes());
  EXPECT_EQ(FileBytes(disk / "fd24.bak"), before);
  ASSERT_TRUE(AppendContact(BandContact("JA1EEE", "OS", 5)));
  ASSERT_TRUE(ExitProgram());
  EXPECT_TRUE(fs::is_symlink(bin));
  EXPECT_EQ(FileBytes(target).size(), 5 * kQsoRecordSize);
  EXPECT_EQ(FileBytes(target), ListBytes());
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  for (auto& e : fs::directory_iterator(disk)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"contest.bin", "disk", "fd24.bak", "fd24.bin"}));
}

// ---- backup copies -------------------------------------------------------------

TEST_F(PersistTest, TheAutomaticBackupCopiesLogAndMemoAndTouchesNothingElse) {
  PutFile(bin, LogBytes(kThree));
  PutFile(mem, std::string(256, 'a'));
  Start();
  Settings.BackupDir.Assign("");
  UseFaultOps({});
  EXPECT_TRUE(AutoBackup());
  EXPECT_EQ(Plan.count + Plan.opens, 0);  // no directory: nothing at all
  fs::create_directories(dir / "Backup");
  Settings.BackupDir.Assign((dir / "BACKUP").string() + "\\");  // DOS spelling and separator
  std::string before = FileBytes(bin);
  ASSERT_TRUE(AutoBackup());
  EXPECT_EQ(FileBytes(dir / "Backup" / "contest.bin"), ListBytes());
  EXPECT_EQ(FileBytes(dir / "Backup" / "contest.mem"), std::string(256, 'a'));
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_FALSE(fs::exists(bak));
}

TEST_F(PersistTest, AReadOnlyBackupDirectoryIsToldAsWriteProtected) {
  PutFile(bin, LogBytes(kThree));
  Start();
  fs::create_directories(dir / "ro");
  Settings.BackupDir.Assign((dir / "ro").string() + "/");
  for (int err : {EACCES, EROFS}) {
    FaultPlan p;
    p.err = err;
    p.failPath = [](const char* path) { return std::strstr(path, "/ro/") != nullptr; };
    UseFaultOps(p);
    Waits.clear();
    EXPECT_FALSE(TellIfFailed(AutoBackup()));
    ASSERT_EQ(Waits.size(), 1u);
    EXPECT_TRUE(Shows(Waits[0], "ライトプロテクトがかかっています"));
    EXPECT_TRUE(Waits[0].find("Hit any key") != std::string::npos);
    EXPECT_TRUE(Waits[0].find("Error") != std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir / "ro"));
  }
  EXPECT_FALSE(LogFile.unsaved);  // the log itself is fine
  EXPECT_EQ(PopupDepth(), 0);
}

// BAK naming the log's own directory: the copy would be written over the
// open log file, and the contacts appended afterwards went to the replaced
// file. The log is its own copy there; it is left as it is.
TEST_F(PersistTest, ABackupIntoTheLogsOwnDirectoryLeavesTheLogAlone) {
  PutFile(mem, std::string(256, 'a'));
  for (bool syncOn : {true, false}) {
    SCOPED_TRACE(syncOn);
    PutFile(bin, LogBytes(kThree));
    Start();
    LogFile.SyncOn = syncOn;
    Settings.BackupDir.Assign(dir.string() + "/");
    struct stat st;
    ASSERT_EQ(::stat(bin.c_str(), &st), 0);
    const ino_t before = st.st_ino;
    EXPECT_TRUE(AutoBackup());
    ASSERT_EQ(::stat(bin.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before);  // not replaced under the open descriptor
    EXPECT_TRUE(AppendContact(BandContact("JA1DDD", "OS", 4)));
    EXPECT_TRUE(AppendContact(BandContact("JA1EEE", "OS", 5)));
    Start();
    ASSERT_EQ(Log.count, 5);
    EXPECT_EQ(NodeAtPosition(Log, 4)->callText, "JA1EEE");
    EXPECT_EQ(FileBytes(mem), std::string(256, 'a'));
    EXPECT_TRUE(NoTemporaries());
  }
}

// ---- failures are told, nothing is lost ------------------------------------------

TEST_F(PersistTest, AFailedAppendIsToldAndTheContactGoesWithTheNextWrite) {
  struct {
    int at;  // 1 the write, 2 the data sync
    int err;
    const char* message;
  } cases[] = {{1, ENOSPC, "ディスクエラーです"},
               {2, EIO, "ディスクエラーです"},
               {1, EROFS, "ライトプロテクトがかかっています"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    PutFile(bin, LogBytes({kThree[0]}));
    Start();
    FaultPlan p;
    p.at = c.at;
    p.err = c.err;
    UseFaultOps(p);
    Waits.clear();
    EXPECT_FALSE(AppendContact(kThree[1]));
    ASSERT_EQ(Waits.size(), 1u);
    EXPECT_TRUE(Shows(Waits[0], c.message));
    EXPECT_TRUE(Waits[0].find("Hit any key") != std::string::npos);
    EXPECT_EQ(FileBytes(bin), LogBytes({kThree[0]}));  // nothing half written stays
    EXPECT_EQ(Log.count, 2);                           // the contact is kept
    EXPECT_TRUE(LogFile.unsaved);
    UseLogFiles(nullptr);
    EXPECT_TRUE(AppendContact(kThree[2]));
    EXPECT_FALSE(LogFile.unsaved);
    EXPECT_EQ(FileBytes(bin), ListBytes());  // the failed one included, in order
    EXPECT_EQ(FileBytes(bin).substr(32 + 4, 6), "JA1BBB");
  }
}

TEST_F(PersistTest, APartlyWrittenRecordIsCutOffAgain) {
  PutFile(bin, LogBytes({kThree[0]}));
  Start();
  // The first write stops after 16 bytes, and then the disk is full.
  static LogFileBackend half, full;
  half = full = PosixLogFiles;
  full.pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  half.pwrite = [](int fd, const void* b, size_t, off_t at) -> ssize_t {
    if (::pwrite(fd, b, 16, at) != 16) return -1;
    UseLogFiles(&full);
    return 16;
  };
  UseLogFiles(&half);
  EXPECT_FALSE(AppendContact(kThree[1]));
  EXPECT_EQ(FileBytes(bin), LogBytes({kThree[0]}));
  UseLogFiles(nullptr);
}

TEST_F(PersistTest, AnExitThatCannotWriteAContactRefusesAndCanBeTriedAgain) {
  OpenLog(base);
  LoadLog();
  for (const QsoRecord& r : kThree) AppendContact(r);
  std::string before = FileBytes(bin);
  AppendNode(Log, BandContact("JA1NEW", "OS", 6));  // only in the list
  FaultPlan p;
  p.at = 1;
  UseFaultOps(p);
  EXPECT_FALSE(SaveLogAndClose());
  EXPECT_EQ(Waits.size(), 1u);
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_FALSE(fs::exists(bak));
  EXPECT_GE(LogFile.fd, 0);
  UseLogFiles(nullptr);
  EXPECT_TRUE(ExitProgram());
  EXPECT_EQ(FileBytes(bin), ListBytes());
  EXPECT_EQ(FileBytes(bak), before);
}

// Only the rewrite fails (a directory the operator cannot write): with every
// contact and change on disk the exit is told so and ends; with anything
// missing from the file it refuses.
TEST_F(PersistTest, AnExitEndsWhenOnlyItsRewriteFails) {
  struct {
    const char* what;
    std::function<void()> before;
    bool ends;
  } cases[] = {
      {"everything on disk", [] {}, true},
      {"a contact only in the list", [] { AppendNode(Log, BandContact("JA1NEW", "OS", 6)); },
       false},
      {"a change not written", [] { LogFile.unsaved = true; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile(bin, LogBytes(kThree));
    Start();
    c.before();
    FaultPlan p;
    p.err = EACCES;
    p.failPath = [](const char* path) { return std::string_view(path).ends_with(".tmp"); };
    UseFaultOps(p);
    Waits.clear();
    EXPECT_EQ(SaveLogAndClose(), c.ends);
    UseLogFiles(nullptr);
    EXPECT_EQ(FileBytes(bin), LogBytes(kThree));
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_TRUE(NoTemporaries());
    ASSERT_EQ(Waits.size(), c.ends ? 2u : 1u);
    EXPECT_TRUE(Shows(Waits[0], "ライトプロテクトがかかっています"));
    if (c.ends) {
      EXPECT_TRUE(Shows(Waits[1], "全交信はログファイルにあります"));
      EXPECT_EQ(LogFile.fd, -1);
      EXPECT_EQ(LogFile.lockFd, -1);
    } else {
      EXPECT_GE(LogFile.fd, 0);
    }
  }
}

// The rotation makes the .bak a second name of the old log file; when the
// log's own rename then fails, or the program is killed before it, the .bak
// must still be a file of its own, or the next appends would change it.
std::string RefusedRenameTarget;  // a rename onto this path fails, or crashes
bool CrashAtRefusedRename = false;
int RefusingRename(const char* from, const char* to) {
  if (RefusedRenameTarget == to) {
    if (CrashAtRefusedRename) _exit(77);
    errno = EIO;
    return -1;
  }
  return ::rename(from, to);
}

TEST_F(PersistTest, TheBakStaysAFileOfItsOwnWhenTheLogIsNotReplaced) {
  const std::string oldBin = LogBytes(kThree), oldBak = LogBytes({kThree[0]});
  static LogFileBackend ops;
  ops = PosixLogFiles;
  ops.rename = RefusingRename;
  RefusedRenameTarget = bin.string();
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "killed before the log's rename" : "the log's rename failing");
    PutFile(bin, oldBin);
    PutFile(bak, oldBak);
    Start();
    CrashAtRefusedRename = crash;
    if (crash) {
      pid_t pid = fork();
      if (pid == 0) {
        UseLogFiles(&ops);
        RewriteLog();
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 77);
      Start();  // the next start finds what the kill left
    } else {
      UseLogFiles(&ops);
      EXPECT_FALSE(RewriteLog());
      UseLogFiles(nullptr);
    }
    EXPECT_FALSE(fs::equivalent(bin, bak));
    EXPECT_EQ(FileBytes(bak), oldBin);
    EXPECT_EQ(FileBytes(bin), oldBin);
    ASSERT_TRUE(AppendContact(BandContact("JA1NEW", "OS", 6)));
    EXPECT_EQ(FileBytes(bak), oldBin);
    EXPECT_EQ(FileBytes(bin).size(), 4 * kQsoRecordSize);
    EXPECT_TRUE(NoTemporaries());
  }
}

// The failure and kill storms run on a file system with hard links (the
// .bak a second name of the old log) and on one without (the .bak a copy).
class PersistStormTest : public PersistTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The fault plan of the file system the test runs on.
  FaultPlan At(int k, bool crash = false) {
    FaultPlan p;
    p.at = k;
    p.crash = crash;
    p.noLinks = GetParam();
    return p;
  }
};
INSTANTIATE_TEST_SUITE_P(FileSystems, PersistStormTest, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "WithoutHardLinks" : "WithHardLinks");
                         });

// Every operation of a rewrite fails once in turn: the failure is told, the
// files are the old or the new ones, no temporary file remains, and the
// next try writes the log.
TEST_P(PersistStormTest, ARewriteFailingAtAnyStepLosesNothing) {
  PutFile(bin, LogBytes(kThree));
  PutFile(bak, LogBytes({kThree[0]}));
  const std::string oldBin = FileBytes(bin), oldBak = FileBytes(bak);
  int steps = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    PutFile(bin, oldBin);
    PutFile(bak, oldBak);
    Start();
    AppendNode(Log, BandContact("JA1NEW", "OS", 6));  // only in the list
    std::string newBin = (RecomputeScore(Log), ListBytes());
    UseFaultOps(At(k));
    Waits.clear();
    bool ok = TellIfFailed(RewriteLog());
    bool reached = Plan.count >= k;
    UseLogFiles(nullptr);
    std::string b = FileBytes(bin), k2 = FileBytes(bak);
    EXPECT_TRUE(b == oldBin || b == newBin);
    EXPECT_TRUE(k2 == oldBak || k2 == oldBin);
    EXPECT_TRUE(NoTemporaries());
    if (ok) {
      // A failure that costs nothing (closing a file only read) is not told.
      EXPECT_EQ(b, newBin);
      EXPECT_EQ(k2, oldBin);
      EXPECT_TRUE(Waits.empty());
      if (!reached) break;
      continue;
    }
    ++steps;
    EXPECT_EQ(Waits.size(), 1u);
    EXPECT_TRUE(Shows(Waits[0], "ディスクエラーです"));
    EXPECT_TRUE(LogFile.unsaved);
    EXPECT_TRUE(AppendContact(BandContact("JA1MORE", "OS", 7)));  // written with all before it
    EXPECT_EQ(FileBytes(bin), ListBytes());
    ASSERT_LT(k, 100);
  }
  // Temp write, syncs, the .bak's link or copy, renames, directory sync,
  // reopen.
  EXPECT_GE(steps, GetParam() ? 12 : 9);
}

// The program killed at every operation of a rewrite, an append, the memo
// reset and a backup: the next start finds every contact.
TEST_P(PersistStormTest, AKillAtAnyStepLeavesACompleteLogForTheNextStart) {
  struct Op {
    const char* name;
    std::function<void()> run;
  };
  fs::create_directories(dir / "copies");
  Settings.BackupDir.Assign((dir / "copies").string() + "/");
  const std::vector<Op> ops = {
      {"exit", [] { ExitProgram(); }},
      {"append", [] { AppendContact(BandContact("JA1NEW", "OS", 6)); }},
      {"reset memo", [] { ResetMemos(); }},
      {"backup copy", [] { AutoBackup(); }},
  };
  const std::string oldBin = LogBytes({BandContact("JA1AAA", "TK", 2, 1), kThree[1], kThree[2]});
  const std::string oldBak = LogBytes({kThree[0]});
  const std::string oldMem = std::string(256, 'm');
  for (const Op& op : ops) {
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(op.name) + " killed at " + std::to_string(k));
      PutFile(bin, oldBin);
      PutFile(bak, oldBak);
      PutFile(mem, oldMem);
      fs::remove_all(dir / "copies");
      fs::create_directories(dir / "copies");
      Start();
      LogFile.memoRecords = 1;
      const std::string listNow = ListBytes();
      pid_t pid = fork();
      if (pid == 0) {
        UseFaultOps(At(k, true));
        op.run();
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      std::string b = FileBytes(bin);
      ASSERT_NE(b, "<none>");
      ASSERT_EQ(b.size() % kQsoRecordSize, 0u);  // never a half-written log
      EXPECT_TRUE(FileBytes(bak) == oldBak || FileBytes(bak) == oldBin);
      std::string copy = FileBytes(dir / "copies" / "contest.bin");
      EXPECT_TRUE(copy == "<none>" || copy == listNow);
      // The next start has every contact the program had, in order.
      Start();
      ASSERT_GE(Log.count, 3);
      const char* calls[] = {"JA1AAA", "JA1BBB", "W1AW"};
      for (int i = 0; i < 3; ++i) EXPECT_EQ(NodeAtPosition(Log, i)->callText, calls[i]);
      if (std::string(op.name) == "reset memo" && FileBytes(mem).empty()) {
        EXPECT_EQ(int{NodeAtPosition(Log, 0)->record.memoNo}, 0);  // no dangling memo number
      }
      if (std::string(op.name) == "backup copy") {
        EXPECT_EQ(FileBytes(bin), oldBin);
      }
      EXPECT_TRUE(NoTemporaries());
      if (WEXITSTATUS(status) == 0) break;
      ASSERT_EQ(WEXITSTATUS(status), 77);
      ASSERT_LT(k, 100);
    }
    EXPECT_GE(k, 3) << op.name;
  }
}

// The edit mode's changes of single contacts, failing or killed at every
// file operation: the log on disk is the old one or the new one, never
// shorter; a failure is told and the list keeps the change for the next
// rewrite.
TEST_P(PersistStormTest, AnEditModeChangeFailingOrKilledAtAnyStepLosesNoContact) {
  struct Op {
    const char* name;
    bool (*run)();
    bool rotates;  // the .bak rotation comes first
  };
  const Op ops[] = {
      {"write in place",
       [] {
         QsoRecord r = NodeAtPosition(Log, 1)->record;
         SetCall(r, "JA1FIX");
         return TellIfFailed(EditContact(1, r));
       },
       false},
      {"delete", [] { return TellIfFailed(DeleteContact(1)); }, false},
      {"delete the last", [] { return TellIfFailed(DeleteContact(2)); }, false},
      {"insert", [] { return TellIfFailed(InsertContact(1, BandContact("JA1NEW", "OS", 3))); },
       true},
      {"band", [] { return TellIfFailed(SetBandFrom(1, 5)); }, true},
      {"mode", [] { return TellIfFailed(SetModeFrom(1, 0)); }, true},
  };
  const std::string oldBin = LogBytes(kThree), oldBak = LogBytes({kThree[0]});
  auto fresh = [&] {
    PutFile(bin, oldBin);
    PutFile(bak, oldBak);
    Start();
  };
  for (const Op& op : ops) {
    fresh();
    ASSERT_TRUE(op.run()) << op.name;
    const std::string newBin = FileBytes(bin), newList = ListBytes();
    const std::string bakAfter = op.rotates ? oldBin : oldBak;
    ASSERT_NE(newBin, oldBin) << op.name;
    EXPECT_EQ(FileBytes(bak), bakAfter) << op.name;
    int failures = 0, k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(op.name) + " at step " + std::to_string(k));
      ASSERT_LT(k, 100);
      // Failing there.
      fresh();
      Waits.clear();
      UseFaultOps(At(k));
      bool ok = op.run();
      bool reached = Plan.count >= k;
      UseLogFiles(nullptr);
      std::string b = FileBytes(bin);
      EXPECT_TRUE(b == oldBin || b == newBin);
      EXPECT_TRUE(FileBytes(bak) == oldBak || FileBytes(bak) == bakAfter);
      EXPECT_EQ(ListBytes(), newList);
      EXPECT_TRUE(NoTemporaries());
      if (!ok) {
        ++failures;
        EXPECT_EQ(Waits.size(), 1u);
        EXPECT_TRUE(LogFile.unsaved);
        ASSERT_TRUE(ExitProgram());
        EXPECT_EQ(FileBytes(bin), ListBytes());
      }
      // Killed there: the next start has the old contacts or the new ones.
      fresh();
      pid_t pid = fork();
      if (pid == 0) {
        UseFaultOps(At(k, true));
        op.run();
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      b = FileBytes(bin);
      EXPECT_TRUE(b == oldBin || b == newBin);
      Start();
      EXPECT_TRUE(NoTemporaries());
      if (!reached) break;
    }
    EXPECT_GE(failures, 2) << op.name;
  }
}

}  // namespace
