// The packet terminal: TermRing and its marked lines, the idle hook, the
// window and its key loop, and the start of the link from the settings.
#include "serial/terminal.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/files.h"
#include "platform/idle.h"
#include "platform/notices.h"
#include "platform/ports.h"
#include "platform/sjis.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "serial/driver.h"
#include "settings/settings.h"

// Moves received bytes from the driver into a ring in the background and shows them when the
// operator opens the window. IdleHook fills TermRing through TakeReceivedBytes; ShowReceived
// empties it from inside TerminalLoop. Running totals of bytes put and taken tie each marked line
// to its place in the stream, even after old bytes are overwritten. InitTerminal comes first, then
// the settings, then StartSerialLink for the line and HookIdle for the background work. The
// window's contents survive between visits in the shared Terminal state.
TerminalState Terminal;

namespace {

// Speed in hundreds of bit/s for the bottom frame; 19200 and 38400 get
// their three digits.
const char* const kSpeedLabels[10] = {"", "", " 3", " 6", "12", "24", "48", "96", "192", "384"};
constexpr uint8_t kNoteAttr = 0x0E;  // marked lines: yellow
constexpr int kClockWaitMs = 9;      // 101 idle calls within about a second
constexpr int kBellGapMs = 300;      // received BELs closer than this sound once
constexpr uint8_t kScanAltE = 0x12, kScanAltX = 0x2D, kScanAltR = 0x13;

uint8_t TncPort() {
  return Settings.TncPort;
}

void AddNote(const char* text) {
  TerminalState& t = Terminal;
  if (t.noteCount == kTermNotes) {  // the oldest goes
    std::memmove(&t.notes[0], &t.notes[1], sizeof(TermNote) * (kTermNotes - 1));
    --t.noteCount;
  }
  // The note is due once as many bytes have been taken as were put in by now. After "bye" on an
  // empty count, at is 3, so it appears behind the third byte.
  t.notes[t.noteCount].at = t.putCount;
  CopyCut(t.notes[t.noteCount].text, kTermNoteMax, text);
  ++t.noteCount;
}

// Tells the operator about the link: standard error before the screen has
// started, and a marked line in the window.
void TellLink(const char* text) {
  if (!TerminalIsOpen()) {
    std::string told = std::string("tavo: ") + text + "\n";
    StartupNotice(told.c_str());
  }
  AddNote(text);
}

void PutTerm(uint8_t b) {
  TerminalState& t = Terminal;
  uint16_t next = static_cast<uint16_t>((t.TermHead + 1) % kTermRingSize);
  // One position stays free, so equal indexes can only mean an empty ring. A dropped byte counts
  // as taken too; otherwise the notes behind it would come late.
  if (next == t.TermShown) {  // full: the oldest byte goes, and is counted
    t.TermShown = static_cast<uint16_t>((t.TermShown + 1) % kTermRingSize);
    ++t.takenCount;
    ++t.skipped;
  }
  t.TermRing[t.TermHead] = b;
  t.TermHead = next;
  ++t.putCount;
}

void ShowNote(const char* text) {
  // A lead byte before the note must not pair up with a byte after it.
  Terminal.inPair = false;
  if (ConsoleWhereX() != 1) ConsoleWriteLn();
  uint8_t attr = Console.attr;
  // Only the foreground changes: attribute 1Fh becomes 1Eh, and the old value is put back
  // afterwards.
  ConsoleSetAttr(static_cast<uint8_t>((attr & 0xF0) | kNoteAttr));
  ConsoleWrite("-- ");
  ConsoleWrite(text);
  ConsoleWrite(" --");
  ConsoleSetAttr(attr);
  ConsoleWriteLn();
}

void ShowNotesUpTo(uint64_t at) {
  TerminalState& t = Terminal;
  // Notes are stored in stream order, so the first one not yet due ends the search.
  while (t.noteCount > 0 && t.notes[0].at <= at) {
    ShowNote(t.notes[0].text);
    std::memmove(&t.notes[0], &t.notes[1], sizeof(TermNote) * (kTermNotes - 1));
    --t.noteCount;
  }
}

void ShowByte(uint8_t b) {
  if (b == 0) return;
  // A double-byte character never starts in the window's last column: its
  // two halves would land on two rows and neither would read.
  const bool second = Terminal.inPair && IsSjisTrail(b);
  // A byte such as 9Fh can be either half of a character, so only the byte before it decides. In
  // the default window the last inner column is 80 - 1 - 1 = 78.
  Terminal.inPair = !second && IsSjisLead(b);
  if (Terminal.inPair && ConsoleWhereX() == Terminal.x2 - Terminal.x1 - 1) ConsoleWriteLn();
  if (b == 7) {
    // A flood of BELs would hold the window in beeps.
    int64_t now = ClockMillis();
    // The gap is measured from the last BEL that sounded, not the last received, so a steady flood
    // still beeps now and then. A negative time means none has sounded yet.
    if (Terminal.lastBellMs >= 0 && now - Terminal.lastBellMs < kBellGapMs) return;
    Terminal.lastBellMs = now;
  }
  ConsoleWriteChar(static_cast<char>(b));
}

void DrawSpeedLabel() {
  uint8_t port = TncPort();
  if (Serial.Port[port].network) {
    std::string where = " " + Serial.Port[port].host + ":" + Serial.Port[port].service + " ";
    // Starting at column 3, 74 characters end at column 76, inside the frame of an 80-column
    // window.
    if (where.size() > 74) where.resize(74);
    PutString(3, Terminal.y2, 14, where);
  } else {
    PutString(3, Terminal.y2, 14, SpeedLabel(Settings.BaudIndex));
  }
}

// Sends what the operator typed; what the line cannot take now (a TNC that
// stopped reading, a line that is down) is refused at once, never waited
// for, so the window and its Esc and Alt+X stay at hand. Told once a visit.
bool toldNotSent = false;
void Send(const char* bytes, int n) {
  if (QueueCOM(TncPort(), std::string_view(bytes, static_cast<std::size_t>(n))) || toldNotSent)
    return;
  toldNotSent = true;
  ShowNote(LinePhaseOf(TncPort()) == LinePhase::Up ? "the line does not take what is typed"
                                                   : "not connected: Alt+R connects again");
}

constexpr int kLineDownNoticeMs = 15000;

// The window shows what the line told in its place; on the entry screen a
// line that went down would otherwise go unnoticed until the next visit.
void TellLineDownOnTheEntryScreen(const char* what) {
  std::string line =
      std::string("Terminal: ") + (*what ? what : "the line is down") + "; Alt+T connects again";
  if (line.size() > kScreenCols - 2) line.resize(kScreenCols - 2);
  SaveRow(kScreenRows - 1);
  PutString(2, kScreenRows - 1, 14, line);
  PassOverScreen(2, kScreenRows - 1, 1 + static_cast<int>(line.size()), kScreenRows - 1,
                 kLineDownNoticeMs);
  RestoreRow(kScreenRows - 1);
}

bool LineDown() {
  LinePhase ph = LinePhaseOf(TncPort());
  return ph == LinePhase::Down || ph == LinePhase::Closed;
}

}  // namespace

void InitTerminal() {
  RemoveIdleHandler(IdleHook);  // a program reset after a run: not hooked any more
  TerminalState& t = Terminal;
  t.TermHead = t.TermShown = 0;
  t.putCount = t.takenCount = t.skipped = 0;
  t.noteCount = 0;
  t.x1 = 1;
  t.y1 = 3;
  t.x2 = 80;
  t.y2 = 23;
  t.hasScreen = false;
  t.screenX = t.screenY = 1;
  t.screenAttr = 7;
  t.ClockOn = false;
  t.ClockCounter = 0;
  t.hooked = false;
  t.opened = t.usable = t.started = false;
  t.lastBellMs = -1;
  t.inPair = false;
  t.windowOpen = false;
  t.lineWasUp = false;
}

void ResetTerminal() {
  // Must come before InitTerminal, which clears the hooked flag that UnhookIdle goes by.
  UnhookIdle();
  ResetIdle();
  ResetSerial();
  InitTerminal();
}

std::string SpeedLabel(int baudIndex) {
  // Indexes 0 and 1 give "00" as well, through their empty labels; index 2 gives " 300" and index
  // 8 "19200".
  if (baudIndex < 0 || baudIndex > 9) return "00";
  return std::string(kSpeedLabels[baudIndex]) + "00";
}

bool ParseClusterAddress(const std::string& text, std::string& host, std::string& service,
                         std::string& why) {
  std::size_t colon;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      why = "an IPv6 address is written [address]:port";
      return false;
    }
    host = text.substr(1, close - 1);
    // In "[::1]:7373" the bracket closes at 4, the host is the three characters from 1, and the
    // port starts behind the colon at 5.
    colon = close + 1;
  } else {
    // The last colon splits the text, so any earlier colon stays in the host.
    colon = text.rfind(':');
    if (colon == std::string::npos) {
      why = "no :port";
      return false;
    }
    host = text.substr(0, colon);
  }
  service = text.substr(colon + 1);
  if (host.empty()) {
    why = "no host";
    return false;
  }
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == ':';
    if (!ok) {
      why = "the host name holds a character no host name has";
      return false;
    }
  }
  long port = 0;
  for (char c : service) {
    // Testing the size before the next digit is added keeps a long run of digits from overflowing.
    // A value such as 65536 that passes here is caught by the range check below.
    if (c < '0' || c > '9' || port > 65535) {
      port = -1;
      break;
    }
    port = port * 10 + (c - '0');
  }
  if (service.empty() || port < 1 || port > 65535) {
    why = "the port is not a number 1..65535";
    return false;
  }
  return true;
}

void OpenSerialLink() {
  TerminalState& t = Terminal;
  t.TermHead = t.TermShown = 0;
  t.putCount = t.takenCount = t.skipped = 0;
  t.opened = true;
  t.usable = false;
  uint8_t port = TncPort();
  std::string cluster(Settings.Cluster.View());
  char text[200];
  if (!cluster.empty()) {
    std::string host, service, why;
    if (!ParseClusterAddress(cluster, host, service, why)) {
      std::snprintf(text, sizeof text, "CLUSTER %s: %s; the terminal is not connected",
                    EscapeControls(cluster).c_str(), why.c_str());
      TellLink(text);
      return;
    }
    UseNetworkLine(port, host, service);
  } else {
    // Opening a tty raises DTR and RTS, and two programs reading one line
    // take each other's bytes: a device the CW key or the rig uses is never
    // opened a second time for the terminal.
    const char* user = nullptr;
    if (Settings.CwPortKind == PortKind::Com && Settings.CwPortNumber >= 1 &&
        Settings.CwPortNumber <= kComPorts && Settings.CwPort != 0 &&
        SameFile(PortTable[kLptPorts + Settings.CwPortNumber - 1].device, ComDevicePath(port)))
      user = "the CW key port";
    else if (Settings.RigModel != 0 && Settings.RigHost.Empty() &&
             SameFile(Settings.RigDevice.View(), ComDevicePath(port)))
      user = "the rig's port (RIGDEV)";
    if (user) {
      std::snprintf(text, sizeof text,
                    "terminal port COM%d (%s) is %s; the terminal is not connected", port,
                    EscapeControls(ComDevicePath(port)).c_str(), user);
      TellLink(text);
      return;
    }
  }
  SetupCOMPort(port, Settings.BaudIndex, 8, 0, 1);
  t.usable = true;
}

void StartSerialLink() {
  TerminalState& t = Terminal;
  if (!t.opened) OpenSerialLink();
  t.started = true;
  // A refused line still counts as started, but it is never served.
  if (t.usable) InstallInt(TncPort());
}

void ReconnectLine() {
  uint8_t port = TncPort();
  // Without a usable line there is nothing to bring back. Bytes already in TermRing are kept,
  // since only the driver's side is set up again.
  if (!Terminal.started || !Terminal.usable) return;
  if (Serial.Port[port].PortInstalled) RemoveInt(port);
  Serial.Port[port].openFailed = false;
  SetupCOMPort(port, Settings.BaudIndex, 8, 0, 1);
  InstallInt(port);
}

void TakeReceivedBytes() {
  uint8_t port = TncPort();
  uint8_t buf[kRxRingSize];
  char text[kLineNoticeMax];
  char last[kLineNoticeMax] = "";
  for (;;) {
    int n = TakeReceived(port, buf, sizeof buf);
    for (int i = 0; i < n; ++i) PutTerm(buf[i]);
    bool told = TakeLineNotice(port, text, sizeof text);
    if (told) {
      AddNote(text);
      CopyCut(last, sizeof last, text);
    }
    if (n == 0 && !told) break;
  }
  const bool up = LinePhaseOf(port) == LinePhase::Up;
  if (Terminal.lineWasUp && !up && !Terminal.windowOpen) TellLineDownOnTheEntryScreen(last);
  Terminal.lineWasUp = up;
}

void ClockStep() {
  TerminalState& t = Terminal;
  // A hundred calls count up and the next one draws. With the clock off the count rests at 100.
  if (t.ClockCounter != 100) {
    ++t.ClockCounter;
    return;
  }
  if (!t.ClockOn) return;
  t.ClockCounter = 0;
  ClockDateTime now = ClockNow();
  char text[12];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  PutString(71, 1, 14, text);
}

void IdleHook() {
  TakeReceivedBytes();
}

void HookIdle() {
  AddIdleHandler(IdleHook);
  // The clock is an idle handler of its own; with it, key waits wake often
  // enough for it to move each second.
  if (Terminal.ClockOn) {
    AddIdleHandler(ClockStep);
    SetIdleWaitLimit(ClockStep, kClockWaitMs);
  }
  Terminal.hooked = true;
  RegisterExitHandler(UnhookIdle);
}

void UnhookIdle() {
  if (!Terminal.hooked) return;
  RemoveIdleHandler(IdleHook);
  RemoveIdleHandler(ClockStep);
  Terminal.hooked = false;
}

void ShowReceived() {
  TerminalState& t = Terminal;
  // Bytes were overwritten while the window was closed: what is left is
  // shown, then how much went before it, where the operator sees it.
  uint64_t skipped = t.skipped;
  t.skipped = 0;
  if (skipped > 0) ShowNotesUpTo(t.takenCount);
  while (t.TermShown != t.TermHead) {
    // Notes due at this position go out before the byte that follows them.
    ShowNotesUpTo(t.takenCount);
    uint8_t b = t.TermRing[t.TermShown];
    t.TermShown = static_cast<uint16_t>((t.TermShown + 1) % kTermRingSize);
    ++t.takenCount;
    ShowByte(b);
  }
  ShowNotesUpTo(t.takenCount);
  if (skipped > 0) {
    char text[80];
    std::snprintf(text, sizeof text, "%llu bytes skipped before the last %d",
                  static_cast<unsigned long long>(skipped), kTermRingSize - 1);
    // This comes last so that it is still in view after a full ring has scrolled by. Of 50005
    // bytes received while closed, 39765 are reported skipped.
    ShowNote(text);
  }
}

void TerminalLoop(bool echo) {
  toldNotSent = false;
  for (;;) {
    bool ready = IdleKeyReady();
    // Received text is shown before the key is handled, so an echoed character follows what had
    // already arrived.
    ShowReceived();
    if (!ready) continue;
    uint16_t key = ReadKeyCode();
    char ch = static_cast<char>(key & 0xFF);
    uint8_t scan = static_cast<uint8_t>(key >> 8);
    // F1 arrives as 3B00h and grey Up as 48E0h; both are extended. Code 0000h has no scan code and
    // is sent as a plain NUL.
    bool extended = scan != 0 && (ch == 0 || static_cast<uint8_t>(ch) == 0xE0);
    if (!extended) {
      if (ch == 0x1B) return;
      Send(&ch, 1);
      if (!echo) continue;
      if (ch == 0x0C)
        ConsoleClrScr();
      else if (ch == 0x0D)
        ConsoleWriteLn();
      else
        ConsoleWriteChar(ch);
    } else if (scan == kScanAltE) {
      echo = !echo;
    } else if (scan == kScanAltX) {
      return;
    } else if (scan == kScanAltR && LineDown()) {
      ReconnectLine();
    } else {
      // Other extended keys go out as ESC and the scan code, F1 as 1Bh 3Bh. Alt+R lands here too
      // while the line is not down.
      char two[2] = {0x1B, static_cast<char>(scan)};
      Send(two, 2);
    }
  }
}

void RunTerminal() {
  TerminalState& t = Terminal;
  if (LinePhaseOf(TncPort()) == LinePhase::Down) ReconnectLine();
  OpenPopup(t.x1, t.y1, t.x2, t.y2, "Terminal", 4, 4);
  DrawSpeedLabel();
  ConsoleClrScr();
  if (t.hasScreen) {
    RestoreWindowArea(t.screenBlock);
    ConsoleGotoXY(t.screenX, t.screenY);
    ConsoleSetAttr(t.screenAttr);
  }
  t.windowOpen = true;
  TerminalLoop(false);
  t.windowOpen = false;
  if (WindowAreaSize() <= static_cast<int>(sizeof t.screenBlock)) {
    SaveWindowArea(t.screenBlock);
    t.hasScreen = true;
  }
  t.screenX = static_cast<uint8_t>(ConsoleWhereX());
  t.screenY = static_cast<uint8_t>(ConsoleWhereY());
  t.screenAttr = Console.attr;
  ClosePopup();
}
