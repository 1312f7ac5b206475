// Messages and macros: the expansion of a template into a sendable text with
// its call slot, the message keys, the CQ loops, the abort and the live call
// field; then what the message layer draws: the function-key bar, the set
// switch and the message editor.
#include "keyer/messages.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/output.h"
#include "platform/console.h"
#include "platform/sjis.h"
#include "platform/tick.h"
#include "screen/editors.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "voice/playback.h"

MessageStateRecord MessageState{1, 1};

namespace {

constexpr std::size_t kMaxText = 255;
// Replacements of one macro at most. Every template that can be expanded at
// all needs fewer; a value holding its own macro (a call sign "$M" in MyCall)
// would otherwise never end.
constexpr int kMaxReplacements = 255;
constexpr int kCallFieldSlots = static_cast<int>(kCallSize);
constexpr char kPauseChar = '{';  // its row: 16 ticks without action

// The text being expanded, and for each byte the call field it came from
// (numbered from 1 in the order of insertion; 0 = not from a call field).
struct Work {
  std::string text;
  std::vector<uint16_t> field;
  uint16_t fields = 0;
};

// ---- macro values ------------------------------------------------------

// Z and O stand for ZeroChar and OneChar.
constexpr const char* kPowerTexts[11] = {"ZZO", "ZZ2", "ZZ5", "ZOZ", "Z2Z", "Z25",
                                         "Z5Z", "OZZ", "2ZZ", "5ZZ", "OKW"};

std::string PowerText(uint8_t power) {
  if (power >= std::size(kPowerTexts)) return "";
  std::string s = kPowerTexts[power];
  for (char& c : s) c = c == 'Z' ? KeyerSettings.ZeroChar : c == 'O' ? KeyerSettings.OneChar : c;
  return s;
}

std::string PowerClass(uint8_t power) {
  return power <= 3 ? std::string(1, "PLMH"[power]) : "";
}

void Abbreviate(ShortString& s, char digit, char letter) {
  if (letter != digit) ReplaceAll(digit, std::string_view(&letter, 1), s);
}

// The province with 1, then 9, then 0 abbreviated, one after the other.
std::string Abbreviated(std::string_view province) {
  ShortString s(province);
  Abbreviate(s, '1', KeyerSettings.OneChar);
  Abbreviate(s, '9', KeyerSettings.NineChar);
  Abbreviate(s, '0', KeyerSettings.ZeroChar);
  return s.Str();
}

// The ten characters of the call field: the call with every blank as "%".
std::string CallFieldText(const QsoRecord& entry) {
  std::string s(entry.call, kCallSize);
  std::replace(s.begin(), s.end(), ' ', '%');
  return s;
}

// Deletes each occurrence of $<letter> in turn and inserts value there,
// cut where the text would pass 255 bytes.
void ExpandMacro(Work& w, char letter, const std::string& value, bool callField) {
  const char macro[2] = {'$', letter};
  for (int i = 0; i < kMaxReplacements; ++i) {
    std::size_t at = w.text.find(std::string_view(macro, 2));
    if (at == std::string::npos) return;
    w.text.erase(at, 2);
    w.field.erase(w.field.begin() + at, w.field.begin() + at + 2);
    std::size_t n = std::min(value.size(), kMaxText - w.text.size());
    uint16_t tag = callField ? ++w.fields : 0;
    w.text.insert(at, value, 0, n);
    w.field.insert(w.field.begin() + at, n, tag);
  }
}

// ---- call fields -------------------------------------------------------

struct FieldPlace {
  std::size_t start = 0;  // index of its first byte
  bool whole = false;     // all ten bytes are there, side by side
};

FieldPlace PlaceOf(const Work& w, uint16_t id) {
  FieldPlace p;
  std::size_t count = 0, first = std::string::npos, last = 0;
  for (std::size_t i = 0; i < w.field.size(); ++i) {
    if (w.field[i] != id) continue;
    if (first == std::string::npos) first = i;
    last = i;
    ++count;
  }
  if (first == std::string::npos) return p;
  p.start = first;
  p.whole = count == kCallSize && last - first + 1 == kCallSize;
  return p;
}

// A call field that is not the live one keeps its slots, so that the text
// behind it stays where a reload in place (after a correction) expects it;
// from its first blank on it is sent as pauses ("{", no action) instead of
// "%", whose jump belongs to the live field.
void Defuse(Work& w, uint16_t id) {
  bool padding = false;
  for (std::size_t i = 0; i < w.text.size(); ++i) {
    if (w.field[i] != id) continue;
    padding = padding || w.text[i] == '%';
    if (!padding) continue;
    w.text[i] = kPauseChar;
    w.field[i] = 0;  // a pause, no longer a call character
  }
}

// ---- what the codes of a character do ----------------------------------

bool OrdinaryPattern(uint8_t c) {
  return CodeTable[c][0] == DitMark || CodeTable[c][0] == DahMark;
}

// PTT after the character's row: -1 unchanged, 0 off, 1 on.
int RowPtt(uint8_t c) {
  int ptt = -1;
  for (uint8_t code : CodeTable[c]) {
    if (code == NextSlot || code == EndCode) break;
    if (code == PttOnCode) ptt = 1;
    if (code == PttOffCode) ptt = 0;
  }
  return ptt;
}

// The row can end the sending (a loop step counting up to CqMax).
bool RowMayEnd(uint8_t c) {
  for (uint8_t code : CodeTable[c]) {
    if (code == NextSlot || code == EndCode) break;
    if (code == CqRepeatCode || code == LoopRepeatCode) return true;
  }
  return false;
}

// Byte i stops the text: no pattern; a call character without an ordinary
// Morse pattern ('*', or '#', which would hold the transmission); a "%"
// outside a call field, which would jump behind the end or back.
bool StopsText(const Work& w, std::size_t i) {
  uint8_t c = static_cast<uint8_t>(w.text[i]);
  if (!HasPattern(c)) return true;
  if (w.field[i] != 0) return c != '%' && !OrdinaryPattern(c);
  return c == '%';
}

struct Loaded {
  std::string text;
  std::vector<std::size_t> outPos;  // where byte i of the work went, npos: not sent
  std::size_t prefix = 0;           // bytes of the speed prefix
  bool stopped = false;             // a byte that stops the text cut it
};

// The text as it goes into the bank: the speed prefix as it stands, then the
// bytes up to the first that stops the text and as far as limit slots allow,
// with ")" wherever the text could end while PTT is on.
Loaded LoadedText(const Work& w, int limit) {
  Loaded out;
  out.outPos.assign(w.text.size(), std::string::npos);
  if (!w.text.empty() && w.text[0] == '>') out.prefix = std::min<std::size_t>(3, w.text.size());
  out.text = w.text.substr(0, out.prefix);
  int used = 0;
  bool ptt = false;
  auto emit = [&](char c) {
    out.text += c;
    ++used;
  };
  for (std::size_t i = out.prefix; i < w.text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(w.text[i]);
    if (StopsText(w, i)) {
      out.stopped = true;
      break;
    }
    if (ptt && RowMayEnd(c)) {
      emit(')');  // room was kept for it
      ptt = false;
    }
    int rowPtt = RowPtt(c);
    bool pttAfter = rowPtt < 0 ? ptt : rowPtt == 1;
    if (used + 1 + (pttAfter ? 1 : 0) > limit) break;
    out.outPos[i] = out.text.size();
    emit(static_cast<char>(c));
    ptt = pttAfter;
  }
  if (ptt) emit(')');
  return out;
}

// The text with PTT switching around it when PttEnabled. A speed prefix
// stays in front, so that it still sets the speed.
Work Wrapped(std::string_view text) {
  Work w;
  w.text = std::string(text.substr(0, kMaxText));
  if (KeyerSettings.PttEnabled.load()) {
    std::size_t keep = w.text.size() >= 3 && w.text[0] == '>' ? 3 : 0;
    w.text = w.text.substr(0, keep) + "(" + w.text.substr(keep) + ")";
    if (w.text.size() > kMaxText) w.text.resize(kMaxText);
  }
  w.field.assign(w.text.size(), 0);
  return w;
}

// ExpandMacros with the live call field or without it (the CQ loop, whose
// repetitions run with no live field), into at most limit slots.
ExpandedText Expand(std::string_view tmpl, const QsoRecord& entry, bool live, int limit) {
  Work w = Wrapped(tmpl);

  const uint8_t power = entry.power;
  ExpandMacro(w, 'W', PowerText(power), false);
  ExpandMacro(w, 'P', PowerClass(power), false);
  ExpandMacro(w, 'S', "", false);
  ExpandMacro(w, 'R', std::string("5") + KeyerSettings.NineChar + KeyerSettings.NineChar, false);
  ExpandMacro(w, 'Q', Abbreviated(Settings.Province.View()), false);
  ExpandMacro(w, 'V', Abbreviated(Settings.Province.View()), false);
  ExpandMacro(w, 'M', Settings.MyCall.Str(), false);
  ExpandMacro(w, 'C', CallFieldText(entry), true);

  // The live field is the last whole one; every other is defused.
  uint16_t liveId = 0;
  if (live)
    for (uint16_t id = w.fields; id >= 1 && liveId == 0; --id)
      if (PlaceOf(w, id).whole) liveId = id;
  for (uint16_t id = w.fields; id >= 1; --id)
    if (id != liveId) Defuse(w, id);

  Loaded out = LoadedText(w, limit);
  uint16_t slot = 0;
  if (liveId != 0) {
    FieldPlace p = PlaceOf(w, liveId);
    std::size_t first = out.outPos[p.start];
    bool sent = first != std::string::npos;
    for (int k = 1; sent && k < kCallFieldSlots; ++k) sent = out.outPos[p.start + k] == first + k;
    if (sent) {
      slot = static_cast<uint16_t>(first - out.prefix + 1);
    } else {
      // Cut inside the field: it is no live field, and its padding must go.
      Defuse(w, liveId);
      out = LoadedText(w, limit);
    }
  }
  return ExpandedText{ShortString(out.text), slot, out.stopped};
}

// The codes written for one character of the live call field. A character
// without an ordinary pattern ends the text there, PTT released first.
void CallFieldRow(uint8_t c, uint8_t row[kCodesPerRow]) {
  if (c == '%' || OrdinaryPattern(c)) {
    std::copy(CodeTable[c], CodeTable[c] + kCodesPerRow, row);
    return;
  }
  std::fill(row, row + kCodesPerRow, EndCode);
  row[0] = PttOffCode;
}

}  // namespace

void ResetMessages() {
  MessageState.MessageSet = 1;
  MessageState.VoiceSet = 1;
  Keyer.AbortOnTyping = false;
}

bool VoiceMode(const QsoRecord& entry) {
  return KeyerSettings.VoiceEnabled.load() && entry.mode != kModeCw;
}

void SendFixedText(std::string_view text) {
  SendText(Wrapped(text).text, 0);
}

ExpandedText ExpandMacros(std::string_view tmpl, const QsoRecord& entry) {
  return Expand(tmpl, entry, true, kMaxTextSlots);
}

ShortString LoopBankText(std::string_view text) {
  Loaded out = LoadedText(Wrapped(text), kMaxTextSlots - 1);
  return ShortString(out.stopped ? out.text : out.text + "@");
}

void SendMessage(int set, int n, const QsoRecord& entry) {
  if (set < 1 || set > kMessageSets || n < 1 || n > kMessagesPerSet) return;
  if (VoiceMode(entry)) {
    PlayVoiceMessage(MessageState.VoiceSet, n);
    return;
  }
  ExpandedText e = ExpandMacros(Settings.Messages[set][n].View(), entry);
  SendText(e.text.View(), e.callSlot);
}

void StartCqLoop(const QsoRecord& entry) {
  if (entry.mode == kModeCw) {
    // One slot is kept for the loop step.
    ExpandedText e = Expand(Settings.Messages[1][1].View(), entry, false, kMaxTextSlots - 1);
    {
      InterruptGuard g;
      Keyer.CqCount.store(0);
      Keyer.LoopTicks.store(SecondsToTicks(KeyerSettings.LoopSeconds));
    }
    // A message that stops at a character without a pattern stops the loop
    // there too.
    SendText(e.stopped ? e.text.Str() : e.text.Str() + "@", e.callSlot);
  } else if (KeyerSettings.VoiceEnabled.load()) {
    {
      InterruptGuard g;
      Keyer.LoopTicks.store(SecondsToTicks(KeyerSettings.LoopSeconds));
    }
    // Without a message to replay the loop would key nothing but time.
    if (!PlayVoiceFile(Settings.VoiceFiles[1][1].View())) return;
    {
      InterruptGuard g;
      Keyer.CqCount.store(0);
    }
    SendText("<", 0);
  } else {
    {
      InterruptGuard g;
      Keyer.CqCount.store(0);
      Keyer.VoiceLoopTicks.store(SecondsToTicks(KeyerSettings.VoiceLoopSeconds));
    }
    SendText("]|", 0);
  }
}

void AbortSending() {
  if (KeyerSettings.VoiceEnabled.load() && VoicePlaying()) StopIfPlaying();
  InterruptGuard g;
  // Off first, so that the handler changes no line after the writes below.
  Keyer.Sending.store(false);
  WriteKeyRegister(0);
  PttOff();
  Keyer.TextPtt.store(false);
  Keyer.CallSlot.store(0);
  Keyer.CurrentBank.store(0);
  ResetQueue();
  ToneOff();
}

void RefreshCallField(const QsoRecord& entry) {
  if (Keyer.CallSlot.load() == 0) return;
  const std::string call = CallFieldText(entry);
  uint8_t rows[kCallFieldSlots][kCodesPerRow];
  for (int k = 0; k < kCallFieldSlots; ++k) CallFieldRow(static_cast<uint8_t>(call[k]), rows[k]);
  // Whole rows with the handler held off, so that it never reads half a row.
  InterruptGuard g;
  const int slot = Keyer.CallSlot.load();
  if (slot == 0) return;
  // The character being sent is left to finish as it began: the rest of
  // another row from the middle would be no character, and a shorter row
  // ends in EndCode there, which would stop the text with PTT on.
  int busy = 0;
  const int pos = Keyer.ReadPos.load();
  if (Keyer.Sending.load() && Keyer.CurrentBank.load() == 0 && (pos - 1) % kCodesPerRow != 0)
    busy = (pos - 1) / kCodesPerRow + 1;
  for (int k = 0; k < kCallFieldSlots && slot + k <= kMaxTextSlots; ++k) {
    if (slot + k == busy) continue;
    for (int i = 0; i < kCodesPerRow; ++i)
      SetBankCode(0, (slot + k - 1) * kCodesPerRow + i + 1, rows[k][i]);
  }
}

// ---- what the message layer draws -----------------------------------------

namespace {

constexpr int kBarRow = 25;
constexpr int kLabelWidth = 7;
constexpr uint8_t kMessageLabelAttr = 0x70;
constexpr uint8_t kVoiceLabelAttr = 0x20;
constexpr uint8_t kSeparatorAttr = 0x0B;
constexpr uint8_t kToolLabelAttr = 0x4F;

// The label of a bar field: the first seven bytes, and a blank in place of
// the first half of a double-byte character the seventh byte would cut.
std::string BarLabel(std::string_view text) {
  std::string label(text.substr(0, std::min<std::size_t>(text.size(), kLabelWidth)));
  label.resize(kLabelWidth, ' ');
  for (int i = 0; i < kLabelWidth; ++i)
    if (IsSjisLead(static_cast<uint8_t>(label[i]))) {
      if (i + 1 == kLabelWidth) label[i] = ' ';
      ++i;
    }
  return label;
}

uint8_t ValidSet(uint8_t set) {
  return set >= 1 && set <= kMessageSets ? set : 1;
}

}  // namespace

void DrawFunctionKeyBar(const QsoRecord& entry) {
  const bool voice = VoiceMode(entry);
  const uint8_t set = ValidSet(voice ? MessageState.VoiceSet : MessageState.MessageSet);
  for (int i = 1; i <= 8; ++i) {
    const std::string label =
        BarLabel(voice ? Settings.VoiceLabels[set][i].View() : Settings.Messages[set][i].View());
    PutString(8 * (i - 1) + 1, kBarRow, voice ? kVoiceLabelAttr : kMessageLabelAttr, label);
    PutCell(8 * i, kBarRow, kSeparatorAttr, ' ');
  }
  PutString(65, kBarRow, kToolLabelAttr, " Multi ");
  PutString(73, kBarRow, kToolLabelAttr, "Partial");
}

void ToggleMessageSet(const QsoRecord& entry) {
  uint8_t& set = VoiceMode(entry) ? MessageState.VoiceSet : MessageState.MessageSet;
  set = static_cast<uint8_t>(3 - ValidSet(set));
  DrawFunctionKeyBar(entry);
}

void EditMessage(int n, const QsoRecord& entry) {
  if (n < 1 || n > 8) return;
  const uint8_t set = ValidSet(MessageState.MessageSet);
  std::string title = "Message #" + std::to_string(n) + (set == 1 ? "a" : "b");
  OpenPopup(3, 4, 78, 6, title, 4, 4);
  ConsoleClrScr();
  auto& message = Settings.Messages[set][n];
  ShortString edited;
  // The editor takes no more than a message holds, so nothing typed is cut
  // away unseen afterwards.
  EditLine(edited, 1, 1, 73, static_cast<int>(message.Capacity()), message.View());
  message.Assign(edited.View());
  DrawFunctionKeyBar(entry);
  ClosePopup();
}

bool IsSending() {
  return Keyer.Sending.load();
}

uint16_t LiveCallSlot() {
  return Keyer.CallSlot.load();
}

void ReloadSending(const ExpandedText& e) {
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
  // The tick thread may have taken the moment off for a rest.
  if (sending) WakeTickThread();
}

void SetStopOnTyping(bool on) {
  Keyer.AbortOnTyping = on;
}

bool StopSendingOnTyping() {
  if (!Keyer.AbortOnTyping || !Keyer.Sending) return false;
  AbortSending();
  Keyer.AbortOnTyping = false;
  return true;
}

bool StopTransmission() {
  if (StopIfPlaying()) {
    Keyer.Sending = false;
    return true;
  }
  if (Keyer.Sending) {
    AbortSending();
    return true;
  }
  return false;
}

void ToggleCapture() {
  InterruptGuard g;
  Keyer.CaptureOn = !Keyer.CaptureOn;
  Keyer.CaptureBuffer[0] = EndCode;
}

void StartKeyerFromSettings() {
  MessageState.MessageSet = 1;
  MessageState.VoiceSet = 1;
  Keyer.CqCount.store(0);
  Keyer.CurrentBank.store(0);
  KeyerSettingsValues k;
  k.wpm = Settings.Wpm;
  k.fixedWpm = Settings.FixedWpm;
  k.weight = Settings.Weight;
  k.sidetone = Settings.Sidetone;
  k.cqMax = Settings.CqMax;
  k.loopSeconds = Settings.LoopSeconds;
  k.voiceLoopSeconds = Settings.VoiceLoopSeconds;
  k.pttEnabled = Settings.PttEnabled;
  k.pttDelayMs = Settings.PttDelayMs;
  k.pttHoldMs = Settings.PttHoldMs;
  k.cwPortKind = Settings.CwPortKind;
  k.cwPort = Settings.CwPort;
  k.voiceEnabled = VoiceMemoryReady();
  k.oneChar = Settings.OneChar;
  k.nineChar = Settings.NineChar;
  k.zeroChar = Settings.ZeroChar;
  k.ditCode = Settings.DitCode;
  k.dahCode = Settings.DahCode;
  ApplyKeyerSettings(k);
  uint8_t speed = KeyerSettings.Wpm.load();
  // Wrapped in PTT switching, cut and closed as a message is, so that a
  // random repetition never stops with PTT on; their speed prefix must not
  // change the speed in force.
  LoadBank(1, LoopBankText(Settings.Cq2Text.View()).View());
  LoadBank(2, LoopBankText(Settings.Cq3Text.View()).View());
  SetSpeed(speed);
  WriteKeyRegister(0);
}
