// The command keys of the entry line and its use of the keyer. The keys
// whose subsystem is outside the log core and not the keyer go through
// EntryCommandHook.
#include "log/entrykeys.h"

#include <cstring>
#include <utility>

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "log/main.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/tick.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "settings/settings.h"
#include "voice/playback.h"

int AskHook(EntryCommand c, int arg, QsoRecord& r) {
  return EntryCommandHook ? EntryCommandHook(c, arg, r) : 0;
}

int EntryRow() {
  return LogScreenRow(Windows.LogRow);
}
uint8_t EntryBg() {
  return Entry.EditMode ? 64 : 0;
}
void ShowEntryCall(const QsoRecord& r) {
  ShowCallField(r, EntryRow(), 15 | EntryBg());
}
void ShowEntryNumber(const QsoRecord& r) {
  ShowRcvdField(r, EntryRow(), EntryBg());
}
void ShowEntryTime(const QsoRecord& r) {
  ShowTimeField(r, EntryRow(), EntryBg());
}

void ShiftEnter(QsoRecord& r) {
  std::memmove(r.rcvd + 1, r.rcvd, kRcvdSize - 1);
  r.rcvd[0] = '#';
  Entry.Done = true;
}

// ---- the keyer ---------------------------------------------------------------

void SendSetA(int n, const QsoRecord& r) {
  ExpandedText e = ExpandMacros(Settings.Messages[1][n].View(), r);
  SendText(e.text.View(), e.callSlot);
}

void SendTabMessage(int n, const QsoRecord& r) {
  if (VoiceMode(r))
    PlayVoiceMessage(MessageState.VoiceSet, n);
  else
    SendSetA(n, r);
}

void ReloadTabMessage(int n, const QsoRecord& r) {
  // In voice mode the Tab message was a voice message: bank 0 holds other
  // CW (QRL?, a logging key's message), which must go out as it is.
  if (VoiceMode(r)) return;
  ExpandedText e = ExpandMacros(Settings.Messages[1][n].View(), r);
  // The handler must not read bank 0 while it is rewritten.
  bool sending = Keyer.Sending.exchange(false);
  int slots = LoadBank(0, e.text.View());
  Keyer.CallSlot = e.callSlot;
  // A shorter text than the place reached (QSO B4 after the call of a
  // longer message 2) has nothing left there; reading on would key what
  // the old text had behind its own end.
  if (sending && Keyer.CurrentBank == 0 && Keyer.ReadPos > slots * kCodesPerRow + 1) {
    AbortSending();
    return;
  }
  Keyer.Sending = sending;
}

uint16_t LiveCallSlot() {
  return Keyer.CallSlot;
}

bool TypingStopsSending() {
  if (!Keyer.AbortOnTyping || !Keyer.Sending) return false;
  AbortSending();
  Keyer.AbortOnTyping = false;
  return true;
}

namespace {

// ---- keys that change the record --------------------------------------------

void StepBand(QsoRecord& r, int step) {
  int b = r.band < kBandCount ? r.band : 0;
  for (int i = 1; i <= kBandCount; ++i) {
    int c = ((b + step * i) % kBandCount + kBandCount) % kBandCount;
    if (Settings.BandEnabled[c]) {
      r.band = static_cast<uint8_t>(c);
      break;
    }
  }
  // With no band enabled nothing changes.
  ShowBandField(r, EntryRow(), EntryBg());
  ShowMultipliers(r);
}

void NextReadability(QsoRecord& r) {
  int d = r.rst / 10 % 10;
  r.rst = static_cast<uint8_t>((d >= 5 ? 1 : d + 1) * 10 + r.rst % 10);
  ShowReportField(r, EntryRow(), EntryBg());
}

void NextStrength(QsoRecord& r) {
  int d = r.rst % 10;
  r.rst = static_cast<uint8_t>(r.rst / 10 % 10 * 10 + (d >= 9 ? 1 : d + 1));
  ShowReportField(r, EntryRow(), EntryBg());
}

void ToggleCq(QsoRecord& r) {
  if (Entry.EditMode) {
    r.cq = r.cq ? 0 : 1;
  } else {
    Entry.CqFlag = !Entry.CqFlag;
    r.cq = Entry.CqFlag;
  }
  ShowCqFlag(r.cq);
}

// Keys whose whole work is one command of another subsystem.
struct HookKey {
  uint16_t code;
  EntryCommand command;
};
constexpr HookKey kHookKeys[] = {
    {0x1769, EntryCommand::KeyboardSending},    // i
    {0x2500, EntryCommand::KeyboardSending},    // Alt+K
    {0x0D5E, EntryCommand::SuperCheckPartial},  // ^
    {0x1600, EntryCommand::SuperCheckPartial},  // Alt+U
    {0x5100, EntryCommand::SuperCheckPartial},  // PgDn
    {0x6700, EntryCommand::SuperCheckPartial},  // Ctrl+F10
    {0x0C5F, EntryCommand::SubScreen},          // _
    {0x735F, EntryCommand::SubScreen},          // _ (scan 73)
    {0x2600, EntryCommand::MemoryLeft},         // Alt+L
    {0x3200, EntryCommand::MemoryLeft},         // Alt+M
    {0x2200, EntryCommand::QsoGraph},           // Alt+G
    {0x3100, EntryCommand::EditMemo},           // Alt+N
    {0x1400, EntryCommand::Terminal},           // Alt+T
};

}  // namespace

// Keys of the key table that both fields handle the same way. The call
// field's Tab and Ctrl+L and the number field's Tab and logging keys are
// the editors' own.
bool CommandKey(uint16_t key, QsoRecord& r, bool callField, After& after) {
  after = After::Stay;
  uint16_t k = SameKey(key);
  if (k >= 0x3B00 && k <= 0x4200 && (k & 0xFF) == 0) {  // F1..F8
    SendMessage(MessageState.MessageSet, (k >> 8) - 0x3B + 1, r);
    Keyer.AbortOnTyping = false;
    return true;
  }
  if (k >= 0x5400 && k <= 0x5B00 && (k & 0xFF) == 0) {  // Shift+F1..F8
    int n = (k >> 8) - 0x54 + 1;
    if (r.mode == 1)
      EditMessage(n, r);
    else
      AskHook(EntryCommand::RecordVoiceMessage, n, r);
    return true;
  }
  for (const HookKey& h : kHookKeys) {
    if (h.code == k) {
      AskHook(h.command, 0, r);
      return true;
    }
  }
  switch (k) {
    case 0x011B:  // Esc
      if (StopIfPlaying()) {
        Keyer.Sending = false;
        return true;
      }
      if (Keyer.Sending) {
        AbortSending();
        return true;
      }
      if (Entry.EditMode) {
        Entry.EditCancel = true;
        after = After::EndField;
      } else {
        MainMenu(r);
      }
      return true;
    case 0x1C0D:  // Enter with Shift (without it, Enter ends the field earlier)
      ShiftEnter(r);
      after = After::EndField;
      return true;
    case 0x5200:  // Ins
      Entry.InsertMode = !Entry.InsertMode;
      return true;
    case 0x240A:  // Ctrl+J
      Entry.JMode = !Entry.JMode;
      ShowJMode();
      return true;
    case 0x1071:  // q
      ToggleCq(r);
      return true;
    case 0x1474:  // t
      StampTime(r);
      ShowEntryTime(r);
      return true;
    case 0x2F76:  // v
      AskHook(EntryCommand::TimePopup, Windows.LogRow, r);
      Entry.ManualTime = r.time;
      ShowEntryTime(r);
      return true;
    case 0x2F16:  // Ctrl+V
      TypeEntryTime(r);
      return true;
    case 0x180F:  // Ctrl+O
    case 0x1910:  // Ctrl+P
      AskHook(k == 0x180F ? EntryCommand::StepMinuteBack : EntryCommand::StepMinuteForward, 0, r);
      if (Entry.ManualDate) Entry.ManualTime = r.time;
      ShowEntryTime(r);
      return true;
    case 0x1372:  // r
      NextReadability(r);
      return true;
    case 0x1F73:  // s
      NextStrength(r);
      return true;
    case 0x3062:
    case 0x5F00:  // b, Ctrl+F2
      StepBand(r, 1);
      return true;
    case 0x5E00:  // Ctrl+F1
      StepBand(r, -1);
      return true;
    case 0x2166:  // f
      ToggleMessageSet(r);
      return true;
    case 0x2C7A:  // z
    case 0x2C1A:  // Ctrl+Z: typing a call character stops it
      StartCqLoop(r);
      Keyer.AbortOnTyping = k == 0x2C1A;
      return true;
    case 0x1579:
    case 0x1519:  // y, Ctrl+Y
      SpeedUp();
      ShowSpeed();
      return true;
    case 0x1675:
    case 0x1615:  // u, Ctrl+U
      SpeedDown();
      ShowSpeed();
      return true;
    case 0x342E:  // .
      ToggleFixedSpeed();
      ShowSpeed();
      return true;
    case 0x1414:  // Ctrl+T
      ToggleSidetone(76, 14);
      return true;
    case 0x1312:  // Ctrl+R: the paddle's dot and dash change places
      std::swap(Settings.DitCode, Settings.DahCode);
      return true;
    case 0x2D78:  // x
      AuxPulse();
      return true;
    case 0x3500:
    case 0x7D5C:
    case 0xAB00:  // PTT
      TogglePtt();
      return true;
    case 0x1011:  // Ctrl+Q: paddle characters typed into the call
      if (callField) {
        InterruptGuard g;
        Keyer.CaptureOn = !Keyer.CaptureOn;
        Keyer.CaptureBuffer[0] = EndCode;
      }
      return true;
    case 0x2E00:  // Alt+C
      AskHook(EntryCommand::CwMenu, 0, r);
      RedrawCwValues();
      return true;
    case 0x4300:  // F9
      MultiplierCheck(r);
      return true;
    case 0x4400:  // F10
    case 0x5D00:  // Shift+F10
      PartialCheck(Log, r, callField ? PartialKind::Call : PartialKind::Exchange, k == 0x5D00);
      return true;
    case 0x1A40:  // @
    case 0x0B00:
      PartialCheck(Log, r, PartialKind::Position, k == 0x0B00);
      return true;
    case 0x1200:
    case 0xA100:  // Alt+E, Alt+PgDn
      if (!Entry.EditMode && AskHook(EntryCommand::ToggleSuperCheck2, 0, r)) ShowLast20(Log);
      return true;
    case 0x2300:
    case 0x2368:
    case 0x4F00:  // Alt+H, h, End
      ShowHelp(Entry.EditMode);
      return true;
    case 0x1F00:  // Alt+S
      AskHook(EntryCommand::ScratchSheet, 0, r);
      ShowEntryCall(r);
      ShowEntryNumber(r);
      return true;
    case 0x2C00:  // Alt+Z
      MultiMap();
      return true;
    case 0x3000:  // Alt+B
      if (!Entry.EditMode) BackupCommand(r);
      return true;
    case 0x1100:  // Alt+W
      AutoBackup();
      return true;
    case 0x332C:  // ,
      if (!Entry.EditMode) MainMenu(r);
      return true;
    case 0x2D00:  // Alt+X
      if (ExitCommand()) after = After::EndField;
      return true;
    case 0x4800:  // Up
      if (!Entry.EditMode && Log.count > 0) AskHook(EntryCommand::EnterEditMode, 0, r);
      return true;
    default:
      return false;
  }
}

// Keys that open a window or start another subsystem: while a Tab message
// is being sent they first reload it for the call as it now stands.
bool OpensSomething(uint16_t key) {
  switch (SameKey(key)) {
    case 0x1474:
    case 0x1372:
    case 0x1F73:
    case 0x3062:
    case 0x5F00:
    case 0x5E00:
    case 0x5200:
    case 0x240A:
    case 0x1071:
    case 0x0E08:
    case 0x2308:
    case 0x2004:
    case 0x5300:
    case 0x2064:
    case 0x2E03:
    case 0x2E63:
    case 0x1117:
    case 0x1177:
    case 0x250B:
    case 0x256B:
    case 0x1E01:
    case 0x1E61:
    case 0x1205:
    case 0x1265:
    case 0x2106:
    case 0x4D00:
    case 0x3002:
    case 0x266C:
    case 0x4B00:
      return false;
    default:
      return true;
  }
}
