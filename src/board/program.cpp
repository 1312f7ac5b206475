// The board program. The main thread follows the log (inotify and the
// signals on one poll) and hands each new document to the hub; the web
// server runs on a thread of its own with its pool. SIGINT, SIGTERM and
// SIGHUP end it cleanly with 0.
#include "board/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/cli.h"
#include "base/text.h"
#include "board/logfile.h"
#include "board/model.h"
#include "board/server.h"
#include "board/stream.h"
#include "log/persist.h"
#include "platform/files.h"
#include "share/event.h"
#include "share/link.h"

#ifndef TAVO_BOARD_SOURCE_WEB
// BoardWebDir falls back on this value when neither --web nor an installed folder gives the page's
// files; a build can define its own.
#define TAVO_BOARD_SOURCE_WEB ""
#endif

namespace {

// Starts the board, keeps it current and shuts it down. BoardMain settles the options, then the
// settings file for what they leave open, and checks the address, page files and source before
// anything runs. The chosen follower fills one BoardModel, whose snapshots reach the HTTP threads
// only as finished strings through the Hub. After that a single poll loop decides when a new
// snapshot is due. The order matters: signals are blocked before the follower and the web thread
// start, and a first document is published before the server binds.
constexpr const char* kProgram = "tavo-board";
constexpr int kOnlineCheckMs = 2000;  // how often the log's lock is looked at
constexpr int kClockRefreshS = 30;    // the rates of the last 60 minutes move with the clock
constexpr int kServerWaitMs = 5000;   // how long the start waits for the stream

const OptionHelp kOptions[] = {
    {"NAME", "the log to follow (NAME.bin and NAME.mem, as tavo names them)"},
    {"-l ADDR[:PORT]", "listen there (default: BOARD in tavo.cfg, else 127.0.0.1:8073)"},
    {"-n POSITION", "the position's name on the page (default: STATION, else NAME)"},
    {"-G FILE", "the settings file (default tavo.cfg)"},
    {"--web DIR", "the page's files (default: the installed ones)"},
    {"--stream", "follow the station's shared stream (SHARE, SHARENAME, SHARECREDS)"},
    {"--share URLS", "the stream's servers, a comma list (implies --stream)"},
    {"--share-name NAME", "the station log's name (implies --stream)"},
    {"--creds FILE", "the stream's credentials file (implies --stream)"},
};

// Returns the code it was given, so a caller can report and leave in one statement. The line can
// hold text from the command line or the settings file, hence EscapeControls.
int Fail(int code, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, EscapeControls(line).c_str());
  return code;
}

// A file that cannot be opened gives the same empty text as an empty file, so the settings file is
// optional. Text beyond 1048576 bytes (1 MiB) is cut off.
std::string ReadSmall(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  std::string t = s.str();
  if (t.size() > (1u << 20)) t.resize(1u << 20);
  return t;
}

bool IsDir(const std::string& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Parsing stops at the first problem, and o then keeps whatever was set before it. An option given
// twice keeps its last value.
std::string ParseBoardOptions(int argc, const char* const* argv, BoardOptions& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves the loop's own i past the value, so the value is never read as an option or a log
    // name. Whatever follows is taken, even a word that starts with a dash.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (a == "-l" || a == "--listen") {
      if (!value(o.listen)) return a + " needs an address";
    } else if (a == "-n" || a == "--name") {
      if (!value(o.position)) return a + " needs a position's name";
    } else if (a == "-G") {
      if (!value(o.settingsFile)) return "-G needs a file";
    } else if (a == "--web") {
      if (!value(o.webDir)) return "--web needs a folder";
    } else if (a == "--stream") {
      o.stream = true;
    } else if (a == "--share") {
      if (!value(o.shareUrls)) return "--share needs the servers' URLs";
      o.stream = true;
    } else if (a == "--share-name") {
      if (!value(o.shareName)) return "--share-name needs the station log's name";
      o.stream = true;
    } else if (a == "--creds") {
      if (!value(o.shareCreds)) return "--creds needs a file";
      o.stream = true;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else if (o.logName.empty()) {
      o.logName = a;
    } else {
      return "one log only (" + a + " is one too many)";
    }
  }
  // Checked after the loop because --share, --share-name and --creds also set stream, and they may
  // come before or after NAME.
  if (o.stream && !o.logName.empty()) return "a log or the stream, not both";
  if (o.logName.empty() && !o.stream) return "no log named: tavo-board NAME (or --stream)";
  return {};
}

// The first line with the key wins, and value stays untouched when there is none. A key with
// nothing after it still counts as found and gives an empty value, which BoardMain treats like a
// missing setting.
bool BoardSettingValue(const std::string& text, const std::string& key, std::string& value) {
  std::istringstream in(text);
  std::string line;
  const std::string want = UpperText(key).Str();
  bool found = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The comment is cut before the line is split, so a value cannot contain a semicolon: "BOARD
    // 8080 ; hall" gives "8080".
    std::size_t semi = line.find(';');
    if (semi != std::string::npos) line.resize(semi);
    ShortString head, tail;
    SplitFirstWord(line, head, tail);
    if (!found && UpperText(head.View()).Str() == want) {
      std::string v = tail.Str();
      std::size_t b = v.find_first_not_of(" \t"), e = v.find_last_not_of(" \t");
      value = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
      found = true;
    }
  }
  return found;
}

std::string BoardWebDir(const std::string& option) {
  if (!option.empty()) return option;
  char exe[4096];
  // readlink writes no terminating zero; asking for one byte less than the buffer leaves room for
  // the one added below.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir(exe);
    // The link holds an absolute path, so there is a slash to cut at: /usr/bin/tavo-board becomes
    // /usr/bin, and the folder tried is /usr/bin/../share/tavo/board.
    dir.resize(dir.rfind('/'));
    std::string installed = dir + "/../share/tavo/board";
    if (IsDir(installed)) return installed;
  }
  return TAVO_BOARD_SOURCE_WEB;
}

int BoardMain(int argc, char** argv) {
  const char* synopsis = "tavo-board [options] NAME";
  const char* footer =
      "Serves a live page of the log NAME (score, rates, positions, QSO graph, missing\n"
      "multipliers, latest contacts) while tavo writes it. Read only.";
  int asked = AnswerHelpOrVersion(argc, argv, kProgram, synopsis, kOptions,
                                  sizeof kOptions / sizeof kOptions[0], footer);
  // A negative result means neither help nor version was asked for; any other is the exit code.
  if (asked >= 0) return asked;

  BoardOptions o;
  if (std::string problem = ParseBoardOptions(argc, argv, o); !problem.empty())
    return Fail(kBoardUsage, problem + " (tavo-board --help)");

  const std::string settings = ReadSmall(ResolveDosName(o.settingsFile));
  std::string listen = o.listen;
  if (listen.empty() && !BoardSettingValue(settings, "BOARD", listen)) listen.clear();
  std::string host = "127.0.0.1";
  int port = kDefaultBoardPort;
  // An empty listen keeps the two defaults above. It must not reach ParseListenAddress, which
  // refuses empty text.
  if (!listen.empty() && !ParseListenAddress(listen, host, port))
    return Fail(kBoardUsage, "not an address to listen on: " + listen);

  const std::string webDir = BoardWebDir(o.webDir);
  PageFiles files;
  std::string error;
  if (webDir.empty() || !LoadPageFiles(webDir, files, error))
    return Fail(kBoardNoPage,
                webDir.empty() ? "the page's files are not installed (--web DIR)" : error);

  // The stream's settings, or the log and its name.
  StreamSettings streamSettings;
  std::string binPath, memPath, position;
  // Each stream setting is looked up in the file only when its option was left empty, so the
  // command line wins. The -n name is used by the log branch alone.
  if (o.stream) {
    std::string urls = o.shareUrls, creds = o.shareCreds;
    streamSettings.shareName = o.shareName;
    if (urls.empty()) BoardSettingValue(settings, "SHARE", urls);
    if (streamSettings.shareName.empty())
      BoardSettingValue(settings, "SHARENAME", streamSettings.shareName);
    if (creds.empty()) BoardSettingValue(settings, "SHARECREDS", creds);
    streamSettings.urls = SplitUrls(urls);
    streamSettings.credsPath = creds;
    if (streamSettings.urls.empty())
      return Fail(kBoardUsage,
                  "no server of the stream: --share URLS, or SHARE in " + o.settingsFile);
    if (!IsShareName(streamSettings.shareName))
      return Fail(kBoardUsage,
                  "no station log's name (letters, digits, - and _): "
                  "--share-name NAME, or SHARENAME in " +
                      o.settingsFile);
  } else {
    position = o.position;
    if (position.empty()) BoardSettingValue(settings, "STATION", position);
    // Last resort after -n and STATION: the log's name without its folders, so logs/field shows as
    // field.
    if (position.empty()) {
      position = o.logName;
      if (std::size_t slash = position.rfind('/'); slash != std::string::npos)
        position = position.substr(slash + 1);
    }
    // The log as the logger names it.
    binPath = ResolveDosName(LogFileNameOf(o.logName));
    memPath = ResolveDosName(o.logName + ".mem");
    struct stat st;
    // Only the .bin file has to exist at the start; memPath is handed on without a check.
    if (::stat(binPath.c_str(), &st) != 0)
      return Fail(kBoardNoLog, "no log " + binPath + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail(kBoardNoLog, binPath + " is not a log file");
  }

  // The signals are taken on the poll below; every thread started from here
  // on has them blocked.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // The descriptor turns a blocked signal into a readable event. Without the block above, the
  // signal's default action would end the process before the loop saw it.
  int sigFd = ::signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);

  // Declared before the followers, so it is destroyed after them. In the other direction, the memo
  // lookups that StreamFollower sets in the model point into the follower, so snapshots may be
  // taken only while it lives.
  BoardModel model;
  std::unique_ptr<LogFollower> follower;
  std::unique_ptr<StreamFollower> stream;
  if (o.stream) {
    stream = std::make_unique<StreamFollower>(model, streamSettings);
    if (!stream->Start(kServerWaitMs, error))
      return Fail(kBoardNoServer, "no server of the stream: " + error);
  } else {
    follower = std::make_unique<LogFollower>(model, position, binPath, memPath);
    if (!follower->Start(error)) return Fail(kBoardNoWatch, error);
  }
  Hub hub;
  // Published before the server runs, so the first request already finds a document.
  hub.Publish(model.Snapshot(std::time(nullptr)));

  BoardServer server(hub, std::move(files));
  if (!server.Bind(host, port, error))
    return Fail(kBoardNoListen,
                "cannot listen on " + host + ":" + std::to_string(port) + ": " + error);
  // From here on every way out must pass Stop and join: destroying a thread that is still joinable
  // ends the process.
  std::thread web([&] { server.Serve(); });
  std::fprintf(stderr, "%s: %s on http://%s%s%s:%d/\n", kProgram,
               o.stream ? ("the stream of " + streamSettings.shareName).c_str() : binPath.c_str(),
               host.find(':') != std::string::npos ? "[" : "", host.c_str(),
               host.find(':') != std::string::npos ? "]" : "", server.Port());

  // The two clocks start differently: zero makes the online check due at once, while the clock
  // refresh counts from the document just published.
  int64_t lastOnline = 0, lastClock = std::time(nullptr);
  for (;;) {
    pollfd fds[2] = {{stream ? stream->WakeFd() : follower->WatchFd(), POLLIN, 0},
                     {sigFd, POLLIN, 0}};
    // The timeout only bounds an idle wait. Both timers below compare clocks themselves, since
    // events can wake the loop far more often; the 30 second refresh can therefore come up to
    // about 2 seconds late.
    int rc = ::poll(fds, 2, kOnlineCheckMs);
    if (rc < 0 && errno != EINTR) break;
    // Looked at before the source, so a signal ends the loop without another publish. The signal
    // is not read from the descriptor, as nothing polls it again.
    if (fds[1].revents & POLLIN) break;
    bool publish = false;
    if (fds[0].revents & POLLIN) {
      if (stream) {
        publish = stream->Take();
      } else if (follower->DrainEvents()) {
        follower->Refresh();
        publish = true;
      }
    }
    struct timespec ts;
    // The monotonic clock keeps the check's pace steady when the system time is set.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t ms = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    if (ms - lastOnline >= kOnlineCheckMs) {
      lastOnline = ms;
      // CheckOnline stands first because || would skip it whenever publish is already true.
      if (follower) publish = follower->CheckOnline() || publish;
    }
    int64_t now = std::time(nullptr);
    if (now - lastClock >= kClockRefreshS) {
      lastClock = now;
      publish = true;
    }
    // Hub::Publish drops a document equal to the last one, so a publish that changes nothing wakes
    // no reader.
    if (publish) hub.Publish(model.Snapshot(now));
  }
  if (stream) stream->Stop();
  // Stop wakes the event streams waiting in the hub before it stops the HTTP server; only then can
  // Serve return and the join below finish.
  server.Stop();
  web.join();
  return 0;
}
