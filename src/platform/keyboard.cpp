// The keyboard back ends. Terminal: bytes from the terminal, decoded by the
// pure decoder, with the Esc timeout kept here. Scripted: a queue of keys and
// pauses for tests. Both keep the Shift state of the key read last.
#include "platform/keyboard.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keydecode.h"
#include "platform/notices.h"
#include "platform/terminal.h"

#if __has_include(<linux/kd.h>)
#include <linux/kd.h>
#endif

namespace {

// Sends each Platform call through a table of function pointers, `backend`, to the terminal or to
// the test script. Terminal bytes collect in `inBuf`; DecodeBuffered turns them into entries of
// `keys`, mouse button bits or Caps Lock and mouse support news, and the readers pop from `keys`.
// The script back end pops its own queue and moves the fake clock instead of waiting. Mouse state
// and `lastShift` are shared by both back ends. Nothing here is locked, so the calls belong on one
// thread.
constexpr int kEscTimeoutMs = 25;

struct ScriptItem {
  KeyEvent key;
  int pauseMs;  // > 0: a pause instead of a key
};

std::deque<ScriptItem> script;
ScriptEmptyHandler onEmpty = nullptr;
bool scriptCaps = true;

// Terminal side.
uint8_t inBuf[4096];
std::size_t inLen = 0;
std::deque<KeyEvent> keys;
// ClockMillis time at which the bytes in `inBuf` were first found incomplete, -1 when no sequence
// is pending. New bytes set it back to -1, so the timeout counts from the latest arrival.
int64_t partialSince = -1;
CapsReport caps = CapsReport::Unknown;
bool lastShift = false;
KeyDialect dialect = KeyDialect::Standard;

// Mouse side.
bool mouseOn = false;
uint8_t mouseButtons = 0;  // held now
// Pressed since the buttons were last read: a press and its release that
// come in one read of the terminal still show as held to one reader.
uint8_t mousePressed = 0;
MouseSupport mouseSupport = MouseSupport::Unknown;
constexpr int kMouseMode = 1000;  // xterm's button press and release mode

void DefaultOnEmpty() {
  std::fprintf(stderr, "scripted keyboard: the script ran out while a key was awaited\n");
  std::abort();
}

// `n` must not exceed `inLen`, or the unsigned subtraction wraps; DecodeBuffered clamps `used` for
// this.
void Consume(std::size_t n) {
  std::memmove(inBuf, inBuf + n, inLen - n);
  inLen -= n;
}

void TakeMouse(const uint8_t* bytes, std::size_t n) {
  MouseReport m = DecodeMouseReport(bytes, n);
  if (!m.valid || !mouseOn) return;
  // Any report at all says the terminal has them.
  mouseSupport = MouseSupport::Yes;
  uint8_t bit = m.button == 0 ? 1 : m.button == 2 ? 2 : m.button == 3 ? 3 : 0;
  if (m.pressed) {
    mouseButtons |= bit;
    mousePressed |= bit;
  } else
    mouseButtons &= static_cast<uint8_t>(~bit);
}

void Take(const DecodeResult& r) {
  if (r.caps != CapsReport::Unknown) caps = r.caps;
  // A sequence without a key may be the reply about mouse mode. It is read from `inBuf`, so this
  // must come before Consume. States 0 (not recognised) and 4 (permanently reset) mean No, but a
  // report already received outweighs the reply.
  if (r.code == 0) {
    ModeReply m = DecodeModeReply(inBuf, r.used);
    if (m.mode == kMouseMode && mouseSupport != MouseSupport::Yes)
      mouseSupport = m.state == 0 || m.state == 4 ? MouseSupport::No : MouseSupport::Yes;
  }
  // With 4096 keys waiting, further ones are dropped, yet their bytes are still consumed.
  if (r.code != 0 && keys.size() < 4096) keys.push_back({r.code, r.shift});
  Consume(r.used);
}

// Decodes what the buffer holds; leaves a partial sequence waiting.
void DecodeBuffered() {
  while (inLen > 0) {
    DecodeResult r = DecodeKey(inBuf, inLen, dialect);
    if (r.status == DecodeStatus::Partial) {
      if (partialSince < 0) partialSince = ClockMillis();
      // A lone ESC could be the Esc key or the start of a sequence. It stays buffered until 25 ms
      // pass without new bytes, then DecodeTimedOut settles it as Esc. Nothing fires by itself:
      // the time is checked only when this function is called again.
      if (ClockMillis() - partialSince < kEscTimeoutMs) return;
      r = DecodeTimedOut(inBuf, inLen, dialect);
    }
    partialSince = -1;
    if (r.used == 0) r.used = 1;  // never stall on a byte
    if (r.used > inLen) r.used = inLen;
    if (r.status == DecodeStatus::NotMine) {
      TakeMouse(inBuf, r.used);
      Consume(r.used);
      continue;
    }
    Take(r);
  }
}

void PollTerminal() {
  for (; TerminalIsOpen();) {
    if (inLen == sizeof inBuf) break;
    std::size_t n = TerminalReadInput(inBuf + inLen, sizeof inBuf - inLen);
    if (n == 0) break;
    inLen += n;
    partialSince = -1;
  }
  // Runs even when no bytes came, since this is what lets a pending sequence time out.
  DecodeBuffered();
}

// Skips leading pauses whole, adding their length to the fake clock, until a key is in front. An
// empty script gives the handler one chance to refill it; if it is still empty, the program
// aborts.
void WaitScripted() {
  while (!script.empty() && script.front().pauseMs > 0) {
    FakeClockAdvance(script.front().pauseMs);
    script.pop_front();
  }
  if (script.empty()) {
    (onEmpty ? onEmpty : DefaultOnEmpty)();
    if (script.empty()) DefaultOnEmpty();
    WaitScripted();
  }
}

bool ScriptedKeyReady() {
  if (script.empty()) {
    (onEmpty ? onEmpty : DefaultOnEmpty)();
    return !script.empty() && script.front().pauseMs == 0;
  }
  ScriptItem& f = script.front();
  // A pause of 3 answers false three times and advances the clock 3 ms; the third call removes it,
  // so the fourth sees the next item.
  if (f.pauseMs > 0) {
    FakeClockAdvance(1);
    if (--f.pauseMs == 0) script.pop_front();
    return false;
  }
  return true;
}

KeyEvent ScriptedReadKey() {
  WaitScripted();
  KeyEvent k = script.front().key;
  script.pop_front();
  return k;
}

// The script does not wait, and has no terminal to ask about the mouse.
void ScriptedWait(int) {}
void ScriptedMouseReports(bool) {}
void ScriptedPoll() {}
bool ScriptedCapsLock() {
  return scriptCaps;
}

void ScriptedStart() {
  mouseOn = false;
  mouseButtons = 0;
  mousePressed = 0;
  mouseSupport = MouseSupport::Unknown;
  script.clear();
  onEmpty = nullptr;
  scriptCaps = true;
  lastShift = false;
}

bool TerminalKeyReady() {
  if (keys.empty()) PollTerminal();
  return !keys.empty();
}

KeyEvent TerminalReadKey() {
  while (!TerminalKeyReady()) {
    TerminalFlush();
    // Short 5 ms waits while a sequence is pending let the 25 ms timeout be noticed soon after it
    // expires.
    TerminalWaitInput(partialSince >= 0 ? 5 : 20);
  }
  KeyEvent k = keys.front();
  keys.pop_front();
  return k;
}

void TerminalWait(int ms) {
  int limit = IdleWaitLimitMs();
  // A wait of 100 ms with a handler limit of 40 becomes 40, and 5 if a sequence is pending. The
  // limit is -1 when no handler has one, which leaves `ms` alone.
  if (limit > 0 && ms > limit) ms = limit;
  TerminalFlush();  // also opens a terminal taken over at the first flush
  if (!TerminalIsOpen()) return;
  TerminalWaitInput(partialSince >= 0 && ms > 5 ? 5 : ms);
}

void TerminalWaitMicros(int us) {
  TerminalFlush();
  if (!TerminalIsOpen()) return;
  TerminalWaitInputMicros(partialSince >= 0 && us > 5000 ? 5000 : us);
}

bool TerminalCapsLock() {
#ifdef KDGKBLED
  // The Linux console knows the LED state itself.
  char leds = 0;
  // The ioctl fails when descriptor 0 is not a Linux console; the state last reported by the
  // terminal then decides.
  if (::ioctl(0, KDGKBLED, &leds) == 0) return (leds & K_CAPSLOCK) != 0;
#endif
  if (caps == CapsReport::Off) return false;
  return true;  // reported on, or nothing can tell
}

void TerminalPollMouse() {
  if (keys.empty()) PollTerminal();
}

void TerminalAskMouse(bool on) {
  // Forgets the earlier answer, so that the reply to this request decides.
  if (on) mouseSupport = MouseSupport::Unknown;
  TerminalMouseReports(on);
}

void TerminalStart() {
  dialect = KeyDialectOf(std::getenv("TERM"));
  inLen = 0;
  keys.clear();
  partialSince = -1;
  caps = CapsReport::Unknown;
  lastShift = false;
}

}  // namespace

// Both tables are filled by position, so their order must follow the fields of KeyboardBackend.
const KeyboardBackend TerminalKeyboard = {
    TerminalStart,      TerminalKeyReady, TerminalReadKey,   TerminalWait,
    TerminalWaitMicros, TerminalCapsLock, TerminalPollMouse, TerminalAskMouse,
};
const KeyboardBackend ScriptedKeyboard = {
    ScriptedStart, ScriptedKeyReady, ScriptedReadKey, ScriptedWait,
    ScriptedWait,  ScriptedCapsLock, ScriptedPoll,    ScriptedMouseReports,
};

namespace {
// The terminal serves even before UseKeyboard is called, but `start` has not run then, so the
// dialect is still Standard.
const KeyboardBackend* backend = &TerminalKeyboard;
}  // namespace

void UseKeyboard(const KeyboardBackend* b) {
  backend = b ? b : &TerminalKeyboard;
  backend->start();
}

bool PlatformKeyReady() {
  return backend->keyReady();
}

KeyEvent PlatformReadKey() {
  KeyEvent k = backend->readKey();
  lastShift = k.shift;
  // A notice over the screen lasts until the next key, which it leaves to
  // the reader.
  PassingNoticesKeyRead();
  return k;
}

void PlatformWaitInput(int ms) {
  backend->waitInput(ms);
}

void PlatformWaitInputMicros(int us) {
  backend->waitInputMicros(us);
}

bool PlatformShiftDown() {
  return lastShift;
}

bool PlatformCapsLock() {
  return backend->capsLock();
}

uint8_t PlatformMouseButtons() {
  uint8_t b = PlatformMouseButtonsPending();
  mousePressed = 0;
  return b;
}

uint8_t PlatformMouseButtonsPending() {
  if (!mouseOn) return 0;
  backend->pollMouse();
  return mouseButtons | mousePressed;
}

void PlatformMouseReports(bool on) {
  mouseButtons = 0;
  mousePressed = 0;
  if (on == mouseOn) return;
  mouseOn = on;
  backend->mouseReports(on);
}

MouseSupport PlatformMouseSupport() {
  return mouseSupport;
}

// PlatformMouseReports zeroes these bits, so set them after switching reports on; while reports
// are off they read as 0.
void ScriptMouseButtons(uint8_t buttons) {
  mouseButtons = buttons;
}

void ScriptKey(uint16_t code, bool shift) {
  script.push_back({{code, shift}, 0});
}

void ScriptKeys(std::initializer_list<uint16_t> codes) {
  for (uint16_t c : codes) ScriptKey(c);
}

void ScriptText(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    // Each byte is decoded alone, so ESC comes back as Partial and needs its own branch below.
    DecodeResult r = DecodeKey(&b, 1);
    if (r.status == DecodeStatus::Complete && r.code)
      ScriptKey(r.code, r.shift);
    else if (b == 0x1B)
      ScriptKey(0x011B);
  }
}

void ScriptPause(int ms) {
  // Zero or less is ignored because a `pauseMs` of 0 marks a key.
  if (ms > 0) script.push_back({{0, false}, ms});
}

void ScriptClear() {
  script.clear();
}
int ScriptPending() {
  return static_cast<int>(script.size());
}
void ScriptSetCapsLock(bool on) {
  scriptCaps = on;
}
void ScriptOnEmpty(ScriptEmptyHandler h) {
  onEmpty = h;
}

void TerminalFeedInput(const uint8_t* bytes, std::size_t n) {
  // Bytes that do not fit in `inBuf` are dropped.
  for (std::size_t i = 0; i < n && inLen < sizeof inBuf; ++i) inBuf[inLen++] = bytes[i];
  partialSince = -1;
  DecodeBuffered();
}
