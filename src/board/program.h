// tavo-board as a program: the command line and the settings it reads, the
// source it follows, the web server, and the way out. Every failure at the
// start is one line on standard error and an exit code of its own.
#pragma once

#include <string>

inline constexpr int kBoardUsage = 2;     // the command line is wrong
inline constexpr int kBoardNoLog = 3;     // the log named is not there or not a log
inline constexpr int kBoardNoListen = 4;  // the address cannot be listened on
inline constexpr int kBoardNoPage = 5;    // the page's files are missing
inline constexpr int kBoardNoWatch = 6;   // the log's folder cannot be watched
inline constexpr int kBoardNoServer = 7;  // no server of the stream answered

struct BoardOptions {
  std::string logName;   // the log to follow (as tavo names it)
  std::string listen;    // address[:port]; "" for the setting or the default
  std::string webDir;    // the page's files; "" for the installed ones
  std::string position;  // the position's name on the page; "" for the default
  std::string settingsFile = "tavo.cfg";
  bool stream = false;     // follow the station's stream instead of a log
  std::string shareUrls;   // the servers; "" for SHARE of the settings
  std::string shareName;   // the station log; "" for SHARENAME
  std::string shareCreds;  // the credentials file; "" for SHARECREDS
};

// Reads the command line (after --help and --version); "" or the problem.
std::string ParseBoardOptions(int argc, const char* const* argv, BoardOptions& o);
// The value of the first word key (any case) in settings text; false when
// no line gives it. Lines as the settings file has them: key, value, ';'
// comments.
bool BoardSettingValue(const std::string& text, const std::string& key, std::string& value);
// Where the page's files are: --web, else beside the installed program
// (../share/tavo/board), else the source tree it was built from.
std::string BoardWebDir(const std::string& option);

int BoardMain(int argc, char** argv);
