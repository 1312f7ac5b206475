// Keyboard sending over the ring of bank 0. The main program writes the
// slots ahead of the handler holding the InterruptGuard; the handler waits
// at the HoldCode of the slot after the last typed character until that
// slot is written.
#include "keyer/kbmode.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "keyer/cwwindow.h"
#include "keyer/engine.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "keyer/paddle.h"
#include "platform/console.h"
#include "platform/tick.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"

KeyboardRingState KbRing;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr int kLeft = 21, kTop = 10, kRight = 61, kBottom = 16;  // the window's frame
constexpr uint8_t kLabelAttr = 14, kTypedAttr = 15, kFrameAttr = 4;
// Six horizontal-line bytes of the frame, over a label taken away.
const std::string kFrameLine(6, '\x06');

int FollowingSlot(int slot) {
  return slot >= kKbSlots ? 1 : slot + 1;
}

// The slot the handler plays now (the ring's slot of ReadPos).
int PlayingSlot() {
  return Keyer.ReadPos.load(kRelaxed) / kCodesPerRow + 1;
}

void PutInside(int x, int y, uint8_t attr, uint8_t ch) {
  PutCell(x + kLeft, y + kTop, attr, ch);
}

// The window's first line out, everything moves up one line.
void ScrollWindow() {
  ConsoleGotoXY(1, 1);
  ConsoleDelLine();
  ++KbRing.KbScroll;
}

void NewLine() {
  KeyboardRingState& k = KbRing;
  k.KbCursorX = 1;
  ++k.KbCursorY;
  ++k.KbLine;
  if (k.KbCursorY > kKbRows) {
    k.KbCursorY = kKbRows;
    ScrollWindow();
  }
}

// The line is released but PTT stays as keyboard mode switched it.
void ReleaseKey() {
  ToneOff();
  KeyUp();
  AuxLineOff();
}

void ShowSpeedLabels() {
  std::string wpm = ByteToText(KeyerSettings.Wpm.load()).Str();
  PutString(48, 3, 15, wpm + " ");
  PutString(23, kBottom, kLabelAttr, wpm);
  // The CW window beside the entry line shows it as well.
  ShowSpeed();
}

void DrawBottomLine() {
  PutString(23, kBottom, kLabelAttr, ByteToText(KeyerSettings.Wpm.load()).Str());
  PutString(25, kBottom, kLabelAttr, "wpm");
  PutString(31, kBottom, kLabelAttr, ByteToText(KeyerSettings.Weight.load()).Str() + "%");
  if (KeyerOutput.Sidetone.load()) PutString(50, kBottom, kLabelAttr, "tone");
}

// One slot shown as sent per pass, behind the handler.
void EchoStep(uint8_t echoAttr) {
  KeyboardRingState& k = KbRing;
  if (PlayingSlot() == k.KbEchoSlot) return;
  const KbEchoRecord& e = k.KbEcho[k.KbEchoSlot];
  if (e.line > k.KbScroll && e.ch != '{')
    PutCell(e.x + kLeft, e.line - k.KbScroll + kTop, echoAttr, e.ch);
  k.KbEchoSlot = FollowingSlot(k.KbEchoSlot);
}

// A character the keyboard queues: letters, digits, the few signs and the
// half-width katakana.
bool IsKbChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("?/ ,.=-").find(static_cast<char>(c)) != std::string_view::npos ||
         (c >= 0xA1 && c <= 0xDF);
}

// Characters of a message whose code row is Morse and nothing else: the
// message's PTT switching ("(" ")", PTT is on while keyboard mode runs),
// its call-field padding and loop codes have no place in the ring.
bool IsPlainMorse(uint8_t ch) {
  if (!HasPattern(ch)) return false;
  for (uint8_t code : CodeTable[ch])
    if (code != ElementGap && code != DitMark && code != CharGap && code != DahMark &&
        code != NextSlot && code != EndCode)
      return false;
  return true;
}

void QueueMessage(int n, const QsoRecord& entry) {
  ExpandedText e = ExpandMacros(Settings.Messages[MessageState.MessageSet][n].View(), entry);
  std::string_view text = e.text.View();
  // A speed prefix sets the speed, as when the message is sent.
  if (text.size() >= 3 && text[0] == '>') {
    if (text[1] >= '0' && text[1] <= '9' && text[2] >= '0' && text[2] <= '9')
      SetSpeed(static_cast<uint8_t>((text[1] - '0') * 10 + (text[2] - '0')));
    text.remove_prefix(3);
  }
  for (char c : text) {
    if (!KbRingHasRoom()) break;
    if (IsPlainMorse(static_cast<uint8_t>(c))) QueueKbChar(static_cast<uint8_t>(c));
  }
}

void Backspace() {
  KeyboardRingState& k = KbRing;
  // Only a character not yet begun can be taken back; at slot 1 (the ring
  // has just wrapped) the one before is slot 160, already sent or being sent.
  if (k.KbWriteSlot == 1) return;
  if (BankCode(0, Keyer.ReadPos.load()) == HoldCode) return;
  if (PlayingSlot() + 1 == k.KbWriteSlot) return;
  if (k.KbCursorX == 1 && k.KbCursorY == 1) return;
  {
    InterruptGuard g;
    SetBankCode(0, (k.KbWriteSlot - 2) * kCodesPerRow + 1, HoldCode);
  }
  --k.KbWriteSlot;
  if (--k.KbCursorX == 0) {
    k.KbCursorX = k.KbEcho[k.KbWriteSlot].x;
    --k.KbCursorY;
    --k.KbLine;
  }
  k.KbNextX = k.KbCursorX;
  k.KbEcho[k.KbWriteSlot].ch = ' ';
  PutInside(k.KbCursorX, k.KbCursorY, 7, ' ');
}

// Everything typed and not yet sent is dropped; it stays in white, since it
// was never sent.
void DropUnsent() {
  KeyboardRingState& k = KbRing;
  {
    InterruptGuard g;
    Keyer.ReadPos.store(static_cast<uint16_t>(kCodesPerRow * (k.KbWriteSlot - 1) + 1), kRelaxed);
    ReleaseKey();
  }
  for (int s = k.KbEchoSlot; s != k.KbWriteSlot; s = FollowingSlot(s)) k.KbEcho[s].ch = '{';
}

void Pause() {
  {
    InterruptGuard g;
    Keyer.Sending.store(false, kRelaxed);
    ReleaseKey();
  }
  PutString(55, kBottom, kLabelAttr, "pause");
}

void Resume() {
  Keyer.Sending.store(true);
  WakeTickThread();
  PutString(55, kBottom, kFrameAttr, kFrameLine);
}

void ToggleTone() {
  SetSidetone(!KeyerOutput.Sidetone.load());
  if (KeyerOutput.Sidetone.load())
    PutString(50, kBottom, kLabelAttr, "tone");
  else
    PutString(50, kBottom, kFrameAttr, kFrameLine);
}

}  // namespace

void ResetKeyboardRing() {
  KeyboardRingState& k = KbRing;
  k.KbWriteSlot = k.KbEchoSlot = k.KbCursorX = k.KbCursorY = k.KbLine = k.KbNextX = 1;
  k.KbScroll = 0;
  for (KbEchoRecord& e : k.KbEcho) e = {1, 1, ' '};
}

void ClearKeyboardRing() {
  ConsoleClrScr();
  InterruptGuard g;
  for (int p = 1; p <= kBankSize; ++p) SetBankCode(0, p, EndCode);
  ResetKeyboardRing();
  Keyer.ReadPos.store(1, kRelaxed);
  ToneOff();
  WriteKeyRegister(0);
}

bool KbRingHasRoom() {
  const KeyboardRingState& k = KbRing;
  return k.KbWriteSlot + 1 != k.KbEchoSlot && !(k.KbWriteSlot == kKbSlots && k.KbEchoSlot == 1);
}

void QueueKbChar(uint8_t ch) {
  if (!HasPattern(ch)) return;
  KeyboardRingState& k = KbRing;
  k.KbEcho[k.KbWriteSlot] = {static_cast<uint8_t>(k.KbNextX), k.KbLine, ch};
  if (ch != '{') PutInside(k.KbCursorX, k.KbCursorY, kTypedAttr, ch);
  if (++k.KbCursorX == kKbColumns + 1) NewLine();
  k.KbNextX = k.KbCursorX;
  const int slot = k.KbWriteSlot, next = FollowingSlot(slot);
  {
    // The hold first, then the character over the hold the handler waits
    // at: it never runs past the character into a slot not yet written.
    InterruptGuard g;
    for (int i = 1; i <= kCodesPerRow; ++i) SetBankCode(0, (next - 1) * kCodesPerRow + i, HoldCode);
    for (int i = 1; i <= kCodesPerRow; ++i)
      SetBankCode(0, (slot - 1) * kCodesPerRow + i, CodeTable[ch][i - 1]);
  }
  // The tick thread may sleep at the hold it now finds overwritten.
  WakeTickThread();
  k.KbWriteSlot = next;
}

void KeyboardMode(const QsoRecord& entry) {
  const uint8_t echoAttr = KbRing.ReverseEcho ? 0x4F : 0x09;
  OpenPopup(kLeft, kTop, kRight, kBottom, "", 4, 4);
  // The ring is bank 0: the paddle keeps off it while the window is open.
  HoldPaddlePoll(true);
  ClearKeyboardRing();
  ConsoleGotoXY(KbRing.KbCursorX, KbRing.KbCursorY);
  PutString(23, kTop, kLabelAttr, "Keyboard");
  {
    InterruptGuard g;
    SetBankCode(0, 1, HoldCode);
    Keyer.CurrentBank.store(0, kRelaxed);
    Keyer.Sending.store(true, kRelaxed);
    // With PTT switching, nothing typed is keyed before the PTT delay has
    // passed, however soon the first character comes.
    const bool ptt = KeyerSettings.PttEnabled.load(kRelaxed);
    RestartCountdown(ptt ? Keyer.PttDelayTicks.load(kRelaxed) : 0);
    if (ptt) PttOn();
  }
  WakeTickThread();
  DrawBottomLine();
  ShowCursor();
  for (;;) {
    EchoStep(echoAttr);
    if (!IdleKeyReady()) continue;
    const uint16_t key = ReadKeyCode();
    const uint8_t c = key & 0xFF;
    if (key >= 0x3B00 && key <= 0x4200 && c == 0) QueueMessage((key >> 8) - 0x3A, entry);
    bool queued = false;
    switch (c) {
      case 'c':
        DropUnsent();
        break;
      case 'p':
        Pause();
        break;
      case 'r':
        Resume();
        break;
      case 'y':
      case 'u':
        if (c == 'y')
          SpeedUp();
        else
          SpeedDown();
        ShowSpeedLabels();
        break;
      case 't':
        ToggleTone();
        break;
      case 0x08:
        Backspace();
        break;
      case ';':
        HoldPaddlePoll(false);
        ClosePopup();
        return;
      case 0x0D:
        if (ShiftDown()) {
          HoldPaddlePoll(false);
          ClosePopup();
          return;
        }
        if (KbRing.KbCursorX == 1 && KbRingHasRoom()) QueueKbChar('{');
        NewLine();
        KbRing.KbNextX = 1;
        break;
      case 0x1B: {
        ClearKeyboardRing();
        ClosePopup();
        // Bank 0 holds the end code at 1: the handler stops there.
        if (KeyerSettings.PttEnabled.load()) PttOff();
        HoldPaddlePoll(false);
        return;
      }
      default:
        queued = c != 0 && IsKbChar(c);
        break;
    }
    if (queued && KbRingHasRoom()) QueueKbChar(c);
    ConsoleGotoXY(KbRing.KbCursorX, KbRing.KbCursorY);
    ShowCursor();
  }
}
