// The converter program as the operator meets it: banner, prompts, the
// not-found and overwrite paths, the progress marks, the end text and the I/O
// error report. A plain console program: colours and "clear screen" only when
// the output is a terminal, input lines read whole from standard input, one
// key for the overwrite question. The conversion is convert.h's, the texts of
// a line line.h's.
#pragma once

#include <string_view>

// Where the program talks. Tests give pipes or files; main gives 0, 1, 2.
struct ConvertIo {
  int in = 0;
  int out = 1;
  int err = 2;
  bool inTty = false;   // the overwrite question reads a raw key from `in`
  bool outTty = false;  // colours and clear-screen are written to `out`
};

// The converter's own texts (Shift-JIS). Each is checked against its UTF-8 form by
// the tests.
// バイナリファイル（ログファイル）の名前を入力して下さい。
inline constexpr std::string_view kNamePrompt1 =
    "\x83o\x83\x43\x83i\x83\x8a\x83t\x83@\x83\x43\x83\x8b\x81i\x83\x8d\x83O\x83t\x83@\x83\x43\x83"
    "\x8b\x81j\x82\xcc\x96\xbc\x91O\x82\xf0\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82"
    "\xa2\x81\x42";
// 拡張子は必要ありません。
inline constexpr std::string_view kNamePrompt2 =
    "\x8ag\x92\xa3\x8eq\x82\xcd\x95K\x97v\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// あなたの都府県支庁略号を入力して下さい。
inline constexpr std::string_view kCodePrompt1 =
    "\x82\xa0\x82\xc8\x82\xbd\x82\xcc\x93s\x95{\x8c\xa7\x8ex\x92\xa1\x97\xaa\x8d\x86\x82\xf0\x93"
    "\xfc\x97\xcd\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81\x42";
// 例 SY 宗谷  KN 神奈川県
inline constexpr std::string_view kCodePrompt2 =
    "\x97\xe1 SY \x8f@\x92J  KN \x90_\x93\xde\x90\xec\x8c\xa7";
// .BIN がみつかりません
inline constexpr std::string_view kNotFound =
    ".BIN \x82\xaa\x82\xdd\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// .TXT が存在します。上書きしてよろしいですか？ (with its trailing space)
inline constexpr std::string_view kExists =
    ".TXT \x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb7\x81\x42\x8f\xe3\x8f\x91\x82\xab\x82"
    "\xb5\x82\xc4\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81H ";
inline constexpr std::string_view kHitY = "Hit Y or y to continue";
inline constexpr std::string_view kCompleted = "completed  :-)";

// Runs the converter with the program's arguments; returns the exit code:
// 0 done or name.BIN not found, 1 overwrite declined, else the I/O error
// number.
int SuvexqtMain(int argc, const char* const* argv, const ConvertIo& io);

// The report of a fatal I/O error, as written to standard error:
// "Runtime error 101: write error on LOG.TXT (No space left on device)".
std::string IoErrorReport(int number, int err, std::string_view file);

// Restores the terminal of `in` if a raw key read is under way (signal
// handlers call it; async-signal-safe).
void RestoreKeyTerminal();
