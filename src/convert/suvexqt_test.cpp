// The converter's dialogue in-process: screen texts, colours on a terminal,
// the answers read from standard input, the not-found, overwrite and error
// ways out with their exit codes, and the files they leave.
#include "convert/suvexqt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "convert/line.h"
#include "platform/sjis.h"
#include "support/logfiles.h"

namespace {

// The dialogue tests run SuvexqtMain inside the test process, with plain files in place of the
// terminal. A test puts name.BIN into its own TempDir, RunConverter feeds the typed answers and
// collects the exit code and both output streams, and the test then compares them and the files
// left behind. The answers are consumed in order: the name line if no argument gave it, the code
// line, then one key if the text file exists. The expected screens are joined from kBanner,
// kNameAsk and kCodeAsk.
struct Result {
  int rc;
  std::string out;  // what the terminal got (UTF-8)
  std::string err;
};

// Takes args without the program name. inTty stays false, so the overwrite key is an ordinary byte
// of the input even when outTty asks for colours.
Result RunConverter(const TempDir& dir, std::vector<std::string> args, const std::string& input,
                    bool outTty = false) {
  // The dot names keep these files apart from the logs under test, and they are removed at the
  // end, so one TempDir can serve several runs.
  const std::string in = dir / ".in", out = dir / ".out", err = dir / ".err";
  WriteFileBytes(in, input);
  ConvertIo io;
  io.in = ::open(in.c_str(), O_RDONLY);
  io.out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  io.err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  io.outTty = outTty;
  // The insert has to come before the loop below: argv keeps pointers into the strings of args,
  // and an insert moves them.
  args.insert(args.begin(), "suvexqt");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  Result r;
  r.rc = SuvexqtMain(int(argv.size()), argv.data(), io);
  ::close(io.in);
  ::close(io.out);
  ::close(io.err);
  r.out = ReadFileBytes(out);
  r.err = ReadFileBytes(err);
  ::unlink(in.c_str());
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  return r;
}

// The banner without colour codes, so it matches only runs with outTty false.
const std::string kBanner = std::string(50, '=') +
                            "\nSUVEXQT.EXE  for Tavo  ver MWT 4.0 and later\nversion 4.1v\n" +
                            std::string(50, '=') + "\n\n\n";
const std::string kNameAsk =
    "バイナリファイル（ログファイル）の名前を入力して下さい。\n拡張子は必要ありません。\n";
const std::string kCodeAsk =
    "\nあなたの都府県支庁略号を入力して下さい。\n例 SY 宗谷  KN 神奈川県\n";

TEST(SuvexqtTexts, SystemTextsAreTheirShiftJisBytes) {
  EXPECT_EQ(SjisToUtf8(kNamePrompt1), "バイナリファイル（ログファイル）の名前を入力して下さい。");
  EXPECT_EQ(SjisToUtf8(kNamePrompt2), "拡張子は必要ありません。");
  EXPECT_EQ(SjisToUtf8(kCodePrompt1), "あなたの都府県支庁略号を入力して下さい。");
  EXPECT_EQ(SjisToUtf8(kCodePrompt2), "例 SY 宗谷  KN 神奈川県");
  EXPECT_EQ(SjisToUtf8(kNotFound), ".BIN がみつかりません");
  EXPECT_EQ(SjisToUtf8(kExists), ".TXT が存在します。上書きしてよろしいですか？ ");
  // The way back is checked too, which also pins the trailing space.
  EXPECT_EQ(Utf8ToSjis(SjisToUtf8(kExists)), kExists);
}

TEST(SuvexqtDialogue, AsksNameAndCodeThenConverts) {
  TempDir dir;
  // The two records differ in what they must show: newMulti puts SY in the multiplier column of
  // the first line, and cq puts #CQ at the end of the second. The single memo belongs to the first
  // record.
  std::vector<QsoRecord> rs = {Contact(2105, "Q1ABC", "SY", 1), Contact(2106, "Q2DEF", "OC")};
  rs[0].newMulti = 1;
  rs[1].cq = 1;
  ASSERT_TRUE(WriteFileBytes(dir / "CONTEST.BIN", LogBytes(rs)));
  ASSERT_TRUE(WriteFileBytes(dir / "CONTEST.MEM", MemoBytes({"\x93\x8c\x8b\x9e"})));
  // The name is typed with its extension although the prompt calls it unnecessary; the result must
  // still be CONTEST.TXT.
  Result r = RunConverter(dir, {}, dir / "CONTEST.BIN\nKN\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner + kNameAsk + kCodeAsk + "\ncreating ... " + dir.path +
                       "/CONTEST.TXT\n\ncompleted  :-)\n");
  // Unlike the screen, the listing stays in Shift-JIS and ends its lines with CR LF.
  EXPECT_EQ(ReadFileBytes(dir / "CONTEST.TXT"),
            std::string(kTxtHeader) + "\r\n" +
                "  8  21 2105 Q1ABC      599KN        599SY            SY    14  CW  1   "
                "\x93\x8c\x8b\x9e\r\n" +
                "  8  21 2106 Q2DEF      599KN        599OC                  14  CW  1   #CQ\r\n");
}

TEST(SuvexqtDialogue, NameFromTheCommandLineSkipsTheNamePrompt) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "contest.bin", LogBytes({Contact(5, "JA1A", "TK")})));
  // Arguments that begin with a dash are passed over on both sides of the name.
  Result r = RunConverter(dir, {"-x", dir / "CONTEST.BIN", "-y"}, "kn\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out.find("バイナリ"), std::string::npos);
  // Found case-insensitively; the new text file gets the name as given.
  std::string txt = ReadFileBytes(dir / "CONTEST.TXT");
  // The stored time 5 is printed as 0005, and the code keeps the lower case in which it was typed.
  EXPECT_NE(txt.find(" 0005 JA1A       599kn        599TK"), std::string::npos) << txt;
}

TEST(SuvexqtDialogue, TypedUtf8CodeIsWrittenAsShiftJis) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "L.BIN", LogBytes({Contact(5, "JA1A", "TK")})));
  RunConverter(dir, {dir / "L"}, "東京\n");
  // The code column is ten bytes wide: four Shift-JIS bytes leave six spaces, where a two-letter
  // code leaves eight.
  EXPECT_NE(ReadFileBytes(dir / "L.TXT").find("599\x93\x8c\x8b\x9e      599TK"), std::string::npos);
}

TEST(SuvexqtDialogue, MissingLogGivesTheNotFoundLineAndCreatesNothing) {
  TempDir dir;
  Result r = RunConverter(dir, {dir / "NOLOG.BIN"}, "KN\n");
  // A missing log still counts as a normal end, and it is noticed only after the code has been
  // asked for.
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, kBanner + kCodeAsk + "\n" + dir.path + "/NOLOG.BIN がみつかりません\n");
  EXPECT_EQ(ReadFileBytes(dir / "NOLOG.TXT"), "<missing>");
}

// A log name that is no regular file (a directory, a FIFO nobody writes to)
// is an error of reading it, told at once; nothing is written.
TEST(SuvexqtDialogue, ALogThatIsNoFileIsAReadErrorAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "DIRLOG.BIN").c_str(), 0755), 0);
  Result r = RunConverter(dir, {dir / "DIRLOG.BIN"}, "KN\n");
  // rfind with position 0 tests for a prefix, so the system's own wording after the file name is
  // left open.
  EXPECT_EQ(r.rc, 5);
  EXPECT_EQ(r.err.rfind("Runtime error 5: access denied on " + dir.path + "/DIRLOG.BIN", 0), 0u)
      << r.err;
  ASSERT_EQ(::mkfifo((dir / "FIFO.BIN").c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, so a converter that did so would hang
  // here instead of returning 100.
  r = RunConverter(dir, {dir / "FIFO.BIN"}, "KN\n");
  EXPECT_EQ(r.rc, 100);
  EXPECT_NE(r.err.find("FIFO.BIN (not a regular file)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "FIFO.TXT"), "<missing>");
}

TEST(SuvexqtDialogue, ExistingTextFileAndAnswerN) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "L.BIN", LogBytes({Contact(5, "JA1A", "TK")})));
  // The lower-case name must be found for L as well, while the question shows L.TXT.
  ASSERT_TRUE(WriteFileBytes(dir / "l.txt", "keep me\r\n"));
  Result r = RunConverter(dir, {dir / "L"}, "KN\nn");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, kBanner + kCodeAsk + "\n" + dir.path +
                       "/L.TXT が存在します。上書きしてよろしいですか？ Hit Y or y to continue\n");
  EXPECT_EQ(ReadFileBytes(dir / "l.txt"), "keep me\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "L.TXT"), "<missing>");
  // No key at all (end of input) declines too.
  EXPECT_EQ(RunConverter(dir, {dir / "L"}, "KN\n").rc, 1);
  EXPECT_EQ(ReadFileBytes(dir / "l.txt"), "keep me\r\n");
}

TEST(SuvexqtDialogue, ExistingTextFileAndAnswerYOverwritesIt) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "L.BIN", LogBytes({Contact(5, "JA1A", "TK")})));
  for (const char* key : {"y", "Y"}) {
    ASSERT_TRUE(WriteFileBytes(dir / "l.txt", "old text that is longer than the new one\r\n"));
    // The key has no newline after it: one byte is enough for an answer.
    Result r = RunConverter(dir, {dir / "L"}, std::string("KN\n") + key);
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("Hit Y or y to continue\ncreating ... "), std::string::npos);
    std::string txt = ReadFileBytes(dir / "l.txt");
    EXPECT_EQ(txt.substr(0, kTxtHeader.size()), kTxtHeader);
    EXPECT_EQ(txt.find("old text"), std::string::npos);
    // The listing goes into the l.txt that was found, and no second file differing only in case
    // appears.
    EXPECT_EQ(ReadFileBytes(dir / "L.TXT"), "<missing>");
  }
}

TEST(SuvexqtDialogue, ProgressMarksForEveryTenRecords) {
  TempDir dir;
  for (int n : {0, 9, 10, 25, 100}) {
    std::vector<QsoRecord> rs(std::size_t(n), Contact(1200, "JA1A", "TK"));
    ASSERT_TRUE(WriteFileBytes(dir / "P.BIN", LogBytes(rs)));
    ::unlink((dir / "P.TXT").c_str());
    // P.TXT from the round before is gone by now; otherwise the overwrite question would find no
    // key and the run would return 1.
    Result r = RunConverter(dir, {dir / "P"}, "KN\n");
    EXPECT_EQ(r.rc, 0);
    // Only full tens count: 9 records give no mark, 25 give two and 100 give ten. The text
    // searched for below has a newline on both sides, so a surplus mark fails as well.
    std::string marks(std::size_t(n / 10), 'o');
    EXPECT_NE(r.out.find(".TXT\n" + marks + "\ncompleted  :-)\n"), std::string::npos)
        << n << ": " << r.out;
  }
}

TEST(SuvexqtDialogue, EmptyLogGivesTheHeaderAlone) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "E.BIN", ""));
  Result r = RunConverter(dir, {dir / "E"}, "KN\n");
  EXPECT_EQ(r.rc, 0);
  // The closing line with the newlines around it is 16 characters long.
  EXPECT_EQ(r.out.substr(r.out.size() - 16), "\ncompleted  :-)\n");
  EXPECT_EQ(ReadFileBytes(dir / "E.TXT"), std::string(kTxtHeader) + "\r\n");
}

TEST(SuvexqtDialogue, WriteErrorReportsItsNumberAndFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "F.BIN", LogBytes({Contact(5, "JA1A", "TK")})));
  // /dev/full opens normally but refuses each write for lack of space, so the error arises while
  // writing. The link already exists, hence the y in the input.
  ASSERT_EQ(::symlink("/dev/full", (dir / "F.TXT").c_str()), 0);
  Result r = RunConverter(dir, {dir / "F"}, "KN\ny");
  EXPECT_EQ(r.rc, 101);
  EXPECT_EQ(r.err,
            "Runtime error 101: write error on " + dir.path + "/F.TXT (No space left on device)\n");
  EXPECT_EQ(r.out.find("completed"), std::string::npos);
}

// Here the failure lies in opening the text file, so the number is 5 and not the 101 of a failed
// write.
TEST(SuvexqtDialogue, TextFileThatCannotBeCreated) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "G.BIN", ""));
  ASSERT_EQ(::mkdir((dir / "G.TXT").c_str(), 0755), 0);  // a directory in its place
  Result r = RunConverter(dir, {dir / "G"}, "KN\ny");
  EXPECT_EQ(r.rc, 5);
  EXPECT_EQ(r.err.rfind("Runtime error 5: access denied on " + dir.path + "/G.TXT", 0), 0u)
      << r.err;
}

TEST(SuvexqtTerminal, ColoursAndClearOnlyOnATerminal) {
  TempDir dir;
  // The output is still a file, which lets the escape codes be read back; the missing log keeps
  // the run short.
  Result r = RunConverter(dir, {dir / "NOLOG"}, "KN\n", true);
  const std::string green = "\x1b[0;32m", cyan = "\x1b[0;36m", yellow = "\x1b[0;93m",
                    normal = "\x1b[0m";
  const std::string bar(50, '=');
  EXPECT_EQ(r.out.rfind("\x1b[H\x1b[2J" + green + bar + "\n" + cyan + "SUVEXQT.EXE  " + yellow +
                            "for Tavo  ver MWT 4.0 and later" + cyan + "\nversion 4.1v\n" + green +
                            bar + "\n" + normal + "\n\n",
                        0),
            0u)
      << r.out;
  // The answer is typed in green, the rest in the normal colour.
  EXPECT_NE(r.out.find("KN 神奈川県\n" + green + normal + "\n"), std::string::npos) << r.out;
  // The last character takes three bytes in UTF-8 and the newline one, so these four bytes leave
  // no room for an escape code.
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "ん\n");  // and no colour left behind
}

}  // namespace
