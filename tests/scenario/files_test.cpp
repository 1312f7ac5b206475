// Files named by the settings or the operator that are no regular file: a
// FIFO nobody writes to, a directory. Each opener refuses them at once (a
// watchdog that would have to open the FIFO's other end to set a waiting
// open free counts as a failure), tells the operator where it has a place
// to, and the program goes on.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/startup.h"
#include "keyer/codetable.h"
#include "platform/keyboard.h"
#include "platform/notices.h"
#include "screen/keys.h"
#include "support/logger.h"
#include "tools/checklist.h"
#include "tools/infoscreens.h"
#include "voice/memory.h"

namespace {

// Runs open; when it has not returned within two seconds the FIFO's other
// end is opened (so that a blocked open returns) and false is answered.
bool ReturnsAtOnce(const std::string& fifo, const std::function<void()>& open) {
  std::atomic<bool> done{false}, freed{false};
  std::thread watchdog([&] {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!done.load()) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        freed = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  open();
  done = true;
  watchdog.join();
  return !freed.load();
}

class FilesTest : public LoggerTest {
 protected:
  FilesTest() { workInDir = true; }
  void SetUp() override {
    LoggerTest::SetUp();
    ASSERT_EQ(::mkfifo("FIFO", 0600), 0);
    std::filesystem::create_directory("DIR");
    ResetStartupNotices();
  }
  void TearDown() override {
    ResetStartupNotices();
    ResetPassingNotices();
    LoggerTest::TearDown();
  }
};

TEST_F(FilesTest, TheOneOpenRefusesWhatIsNoRegularFile) {
  std::ofstream("PLAIN") << "x";
  int fd = -1;
  EXPECT_TRUE(ReturnsAtOnce("FIFO", [&] { fd = OpenNamedFile("FIFO", O_RDONLY | O_CLOEXEC); }));
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_STREQ(OpenErrorText(EINVAL), "not a regular file");
  EXPECT_EQ(OpenNamedFile("DIR", O_RDONLY | O_CLOEXEC), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(OpenNamedFile("/dev/null", O_RDONLY | O_CLOEXEC), -1);
  EXPECT_EQ(errno, EINVAL);
  fd = OpenNamedFile("PLAIN", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
  ::close(fd);
  fd = OpenNamedFile("DIR", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << "a directory asked for";
  ::close(fd);
  EXPECT_FALSE(FileExists("FIFO"));
  EXPECT_TRUE(FileExists("PLAIN"));
}

TEST_F(FilesTest, EveryOpenerRefusesAFifoAtOnceAndTellsIt) {
  bool loaded = true;
  EXPECT_TRUE(ReturnsAtOnce("FIFO", [&] { loaded = LoadVoiceFile("FIFO"); }));
  EXPECT_FALSE(loaded);
  EXPECT_EQ(VoiceMemory.notice, "Voice file FIFO is not a file");

  EXPECT_TRUE(ReturnsAtOnce("FIFO", [] { LoadCheckListFrom("FIFO"); }));
  EXPECT_NE(std::string(StartupNotices()).find("check list FIFO: not a regular file"),
            std::string::npos)
      << StartupNotices();

  EXPECT_TRUE(ReturnsAtOnce("FIFO", [] { ReadCodeFile("FIFO"); }));
  EXPECT_NE(std::string(StartupNotices()).find("FIFO: not a regular file; not read"),
            std::string::npos)
      << StartupNotices();

  ScriptKey(Key::Enter);
  EXPECT_TRUE(ReturnsAtOnce("FIFO", [] { ShowSubScreenFrom("FIFO"); }));
  EXPECT_EQ(ScriptPending(), 0);
}

TEST_F(FilesTest, SubScreenThatIsNoFileIsToldUntilItsKey) {
  ScriptOnEmpty([] {
    char row[kScreenCols];
    ShownText(1, kScreenRows, kScreenCols, row);
    EXPECT_NE(std::string(row, sizeof row).find("Sub screen DIR: not a regular file"),
              std::string::npos);
    ScriptKey(Key::Enter);
    ScriptOnEmpty(nullptr);
  });
  ShowSubScreenFrom("DIR");
  EXPECT_FALSE(PassingNoticeShown()) << "gone with the key";
}

}  // namespace
