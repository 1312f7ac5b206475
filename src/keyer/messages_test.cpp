// Messages and macros over the engine: the expansion as a table, the call
// field as the handler plays it (the jump over its padding, live correction),
// the CQ loops with their random banks, the abort, PTT released however a
// text ends, the voice branches through a fake playback, and the bar, the
// editor and the speed figure as screen cells.
#include "keyer/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "keyer/cwwindow.h"
#include "keyer/keyer_fixture.h"
#include "platform/keyboard.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "support/contact.h"
#include "voice/playback.h"

namespace {

// Entries carry these in their mode field. StartCqLoop and VoiceMode compare it with kModeCw, so
// kCw has to equal that constant; kSsb leads to the voice or aux-line branch, depending on
// VoiceEnabled.
constexpr uint8_t kCw = 1, kSsb = 0;

// Power 7 by default: it expands $W to "AOO" with O and A as the abbreviations, and $P to nothing,
// because PowerClass has letters for codes 0 to 3 only.
QsoRecord Entry(std::string_view call, uint8_t mode = kCw, uint8_t power = 7) {
  return Qso().Call(call).Mode(mode).Power(power);
}

// International Morse, written out here independently of the code table.
std::string Morse(std::string_view text) {
  // Holds no more than the characters the tests key. A text with another one, such as '3', makes
  // at() throw, so a new test text may need an entry here first.
  static const std::map<char, std::string> kCode = {
      {'A', ".-"},    {'B', "-..."}, {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},
      {'G', "--."},   {'H', "...."}, {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
      {'M', "--"},    {'N', "-."},   {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
      {'S', "..."},   {'T', "-"},    {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
      {'Y', "-.--"},  {'Z', "--.."}, {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'5', "....."},
      {'9', "----."}, {'/', "-..-."}};
  std::string out;
  for (char c : text) {
    // A blank adds nothing of its own, so "CQ TEST" becomes six groups with single blanks between
    // them. Comparisons with Keyed() therefore prove the characters and their order, not the
    // length of the word gap.
    if (c == ' ') continue;
    if (!out.empty()) out += ' ';
    out += kCode.at(c);
  }
  return out;
}

// Code positions count from 1, so slot n covers (n-1)*kCodesPerRow+1 to n*kCodesPerRow. The raw
// codes are packed into a string just to compare two states of a bank.
std::string BankText(int bank, int slots) {
  std::string s;
  for (int p = 1; p <= slots * kCodesPerRow; ++p) s += static_cast<char>(BankCode(bank, p));
  return s;
}

// Starts a test with default settings, message sets at A, no playback backend and a known call
// sign. The settings are reset before MyCall and the speed are set, since a later reset would undo
// them.
class MessagesTest : public KeyerTest {
 protected:
  void SetUp() override {
    KeyerTest::SetUp();
    ResetSettings();
    ResetMessages();
    UseVoicePlayback(nullptr);
    Settings.MyCall.Assign("JH1XYZ");
    SetSpeed(40);  // short tests
  }
  void TearDown() override {
    // The fake playback is installed through a global hook, so it is detached here before the next
    // test can reach it.
    UseVoicePlayback(nullptr);
    KeyerTest::TearDown();
  }
  static uint8_t KeyRegister() { return PortRead(KeyRegisterAddress()); }
  static bool PttLineOn() { return PortRead(PttRegisterAddress()) & 0x08; }
};

// ---- the expansion -------------------------------------------------------

struct ExpandRow {
  const char* tmpl;
  const char* text;
  // Slot of the live call field, counted from 1 and without the speed prefix; 0 means the text has
  // none.
  int slot;
  const char* call = "JA1ABC";
  bool ptt = false;
  uint8_t power = 7;
  const char* province = "10";
  char zero = 'O', one = 'A', nine = 'N';
  const char* myCall = "JH1XYZ";
};

// Two rows traced: in "$C DE $M $C" the first field takes slots 1 to 10, " DE " 11 to 14, the own
// call 15 to 20 and a blank 21, so the live field begins at 22. In "CQ @ TEST" with PTT the "@"
// could end the sending, so LoadedText puts ")" before it; the ")" of the wrapping still follows
// at the end.
TEST_F(MessagesTest, ExpansionTable) {
  const ExpandRow rows[] = {
      // The call field: ten slots, padding "%", the slot where it begins.
      {"$C $R", "JA1ABC%%%% 5NN", 1},
      {"$C $R", "(JA1ABC%%%% 5NN)", 2, "JA1ABC", true},
      {"$C", "JA1ABCDEFG", 1, "JA1ABCDEFG"},
      {"TU $C", "TU JA1ABC%%%%", 4},
      // Reports, provinces and the digit abbreviation.
      {"$R", "5NN", 0},
      {"$R", "599", 0, "", false, 7, "10", 'O', 'A', '9'},
      {"$Q", "AO", 0},
      {"$Q", "AN", 0, "", false, 7, "19"},
      {"$V", "AO", 0},
      {"$Q", "A0", 0, "", false, 7, "10", '0'},          // ZeroChar "0": left
      {"$Q", "N", 0, "", false, 7, "1", 'O', '9', 'N'},  // 1 -> 9 -> NineChar
      {"$Q", "9", 0, "", false, 7, "1", 'O', '9', '9'},  // 9 kept as 9
      {"$V", "1", 0, "", false, 7, "0", '1', 'A', 'N'},  // a 1 made last stays
      // Power class, the empty macro, own call.
      {"$P", "P", 0, "", false, 0},
      {"$P", "H", 0, "", false, 3},
      {"$P", "", 0, "", false, 4},
      {"CQ$S TEST", "CQ TEST", 0},
      {"DE $M K", "DE JH1XYZ K", 0},
      // Several call fields: the last is live; the others pause instead.
      {"$C DE $M $C", "JA1ABC{{{{ DE JH1XYZ JA1ABC%%%%", 22},
      {"$C $C", "JA1{{{{{{{ JA1%%%%%%%", 12, "JA1"},
      // A macro produced by an earlier one is expanded in its turn; one
      // whose turn has passed is left and ends the text.
      {"$Q", "JH1XYZ", 0, "", false, 7, "$M"},
      {"DE $M K", "DE ", 0, "", false, 7, "10", 'O', 'A', 'N', "$W"},
      {"DE $M K", "DE ", 0, "", false, 7, "10", 'O', 'A', 'N', "$M"},
      // The speed prefix is not counted; with PTT it stays in front.
      {">25$C K", ">25JA1ABC%%%% K", 1},
      {">25$C K", ">25(JA1ABC%%%% K)", 2, "JA1ABC", true},
      // Characters that would stop the text: it ends there, PTT closed.
      {"CQ b TEST", "CQ ", 0},
      {"CQ b TEST", "(CQ )", 0, "", true},
      {"CQ $X", "(CQ )", 0, "", true},
      {"$C K", "(JA1)", 0, "JA1*", true},
      {"$C K", "JA1", 0, "JA1#"},
      {"CQ % TEST", "CQ ", 0},
      // PTT a template switches on itself is switched off too.
      {"(CQ TEST", "(CQ TEST)", 0},
      {"CQ @ TEST", "(CQ )@ TEST)", 0, "", true},
      {"", "()", 0, "", true},
      {"", "", 0},
  };
  for (const ExpandRow& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.tmpl << "\" call " << r.call);
    // All the settings a row can vary are written again for it, defaults included, so that no row
    // depends on the one before.
    SetPttEnabled(r.ptt);
    Settings.Province.Assign(r.province);
    KeyerSettings.ZeroChar = r.zero;
    KeyerSettings.OneChar = r.one;
    KeyerSettings.NineChar = r.nine;
    Settings.MyCall.Assign(r.myCall);
    ExpandedText e = ExpandMacros(r.tmpl, Entry(r.call, kCw, r.power));
    EXPECT_EQ(e.text.Str(), r.text);
    EXPECT_EQ(e.callSlot, r.slot);
  }
}

TEST_F(MessagesTest, PowerTextsForEveryCode) {
  const char* defaults[] = {"OOA", "OO2", "OO5", "OAO", "O2O", "O25",
                            "O5O", "AOO", "2OO", "5OO", "AKW"};
  const char* digits[] = {"001", "002", "005", "010", "020", "025",
                          "050", "100", "200", "500", "1KW"};
  // Runs one past the last table entry: code 11 has no power text and must expand to nothing
  // instead of reading behind the table.
  for (uint8_t p = 0; p <= 11; ++p) {
    KeyerSettings.ZeroChar = 'O';
    KeyerSettings.OneChar = 'A';
    // The table's Z and O are placeholders: "ZZO" gives "OOA" with these two characters and "001"
    // with the digits below. The unary plus makes the failure message print the code as a number,
    // not as a character.
    EXPECT_EQ(ExpandMacros("$W", Entry("", kCw, p)).text.Str(), p <= 10 ? defaults[p] : "") << +p;
    KeyerSettings.ZeroChar = '0';
    KeyerSettings.OneChar = '1';
    EXPECT_EQ(ExpandMacros("$W", Entry("", kCw, p)).text.Str(), p <= 10 ? digits[p] : "") << +p;
  }
}

// Six calls of 30 characters and the two parentheses make 182 characters for 159 slots. LoadedText
// keeps one slot free while PTT is on, so "(" and 157 E's go in and the last slot takes the ")".
TEST_F(MessagesTest, LongExpansionsFitTheBankAndStillReleasePtt) {
  Settings.MyCall.Assign(std::string(30, 'E'));
  SetPttEnabled(true);
  ExpandedText e = ExpandMacros("$M$M$M$M$M$M", Entry(""));
  ASSERT_EQ(e.text.Length(), 159u) << "the bank's 159 character slots";
  EXPECT_EQ(e.text.At(1), '(');
  EXPECT_EQ(e.text.At(159), ')');
  SetSpeed(60);
  SendText(e.text.View(), e.callSlot);
  RunToEnd();
  EXPECT_FALSE(PttLineOn());
  // Two edges are one switch-on and one switch-off, so PTT did not drop or return in the middle of
  // the text.
  EXPECT_EQ(PttEdges().size(), 2u);

  // A call field that would not fit whole is no live field, and has no
  // padding left to jump with.
  SetPttEnabled(false);
  // 150 E's leave nine slots for a field of ten. Expand then gives up the live field, turns its
  // padding into pauses and loads again: six call characters and three "{" fill slots 151 to 159.
  e = ExpandMacros("$M$M$M$M$M$C", Entry("JA1ABC"));
  EXPECT_EQ(e.text.Str(), std::string(150, 'E') + "JA1ABC{{{");
  EXPECT_EQ(e.callSlot, 0);
}

TEST_F(MessagesTest, LoopBankTextsAreWrappedAndClosed) {
  EXPECT_EQ(LoopBankText("CQ TEST").Str(), "CQ TEST@");
  SetPttEnabled(true);
  EXPECT_EQ(LoopBankText("CQ TEST").Str(), "(CQ TEST)@");
  EXPECT_EQ(LoopBankText(">25CQ").Str(), ">25(CQ)@");
  EXPECT_EQ(LoopBankText("CQ $M").Str(), "(CQ )")
      << "a $M read before MYCALL: the bank stops there, PTT switched off";
  // LoopBankText allows the text 158 slots and keeps the last for the loop step: "(", 156 of the
  // 210 letters, ")" and then "@".
  ShortString full =
      LoopBankText(std::string(70, 'E') + std::string(70, 'T') + std::string(70, 'E'));
  ASSERT_EQ(full.Length(), 159u);
  // View() counts from 0, unlike At(), so this is slots 158 and 159.
  EXPECT_EQ(full.View().substr(157), ")@");

  // Played as the random bank would, in a loop of five: the bank stops at
  // the "$", once, with PTT off.
  SetCqMax(5);
  // Without a final "@" nothing counts a repetition, so the text goes out once although five are
  // allowed.
  SendText(LoopBankText("CQ $M").View(), 0);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("CQ"));
  EXPECT_EQ(PttEdges().size(), 2u);
  EXPECT_FALSE(PttLineOn());
}

TEST_F(MessagesTest, ACqLoopWhoseMessageStopsEarlyStopsThere) {
  Settings.Messages[1][1].Assign("CQ b TEST");  // 'b' has no pattern
  SetPttEnabled(true);
  SetCqMax(5);
  QsoRecord r = Entry("");
  // The expansion reports that it was cut, so StartCqLoop appends no loop step and sends plain
  // "(CQ )".
  StartCqLoop(r);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("CQ")) << "sent once, up to the character, not repeated";
  EXPECT_FALSE(PttLineOn());
}

// ---- the call field as the handler plays it ------------------------------

TEST_F(MessagesTest, HandlerJumpsFromTheFirstPaddingToSlotEleven) {
  // Reference run: the same characters without padding, to measure what the jump costs. The port
  // log and the tick count are reset afterwards, so that the second run is counted from zero too.
  SendText("JA1ABC 5NN", 0);
  uint32_t plain = RunToEnd();
  ResetPorts();
  TickCount.store(0);

  ExpandedText e = ExpandMacros("$C $R", Entry("JA1ABC"));
  ASSERT_EQ(e.callSlot, 1);
  SendText(e.text.View(), e.callSlot);
  const uint16_t firstPad = 6 * kCodesPerRow + 1;  // slot 7
  ASSERT_TRUE(TickUntil([&] { return Keyer.ReadPos.load() == firstPad; }));
  ASSERT_TRUE(TickUntil([&] { return Keyer.ReadPos.load() != firstPad; }));
  // The first wait ends on reaching the padding, the second on leaving it, so this position is
  // where the jump landed. The pads in slots 8 to 10 were not read on the way.
  EXPECT_EQ(Keyer.ReadPos.load(), 10 * kCodesPerRow + 1) << "slot 11, the blank";
  uint32_t padded = RunToEnd();
  EXPECT_EQ(Keyed(), Morse("JA1ABC 5NN"));
  EXPECT_EQ(padded, plain + 1) << "the padding costs the one tick of its jump";
  EXPECT_EQ(Keyer.CallSlot.load(), 0);
}

TEST_F(MessagesTest, WithPttTheFieldStartsAtSlotTwoAndPttFramesTheText) {
  SetPttEnabled(true);
  ExpandedText e = ExpandMacros("$C $R", Entry("JA1ABC"));
  // The "(" of the PTT wrapping occupies slot 1.
  ASSERT_EQ(e.callSlot, 2);
  SendText(e.text.View(), e.callSlot);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("JA1ABC 5NN"));
  auto ptt = PttEdges();
  auto key = KeyEdges();
  ASSERT_EQ(ptt.size(), 2u);
  ASSERT_FALSE(key.empty());
  EXPECT_LT(ptt[0].tick, key.front().tick);
  EXPECT_GT(ptt[1].tick, key.back().tick);
}

TEST_F(MessagesTest, CorrectingTheCallChangesWhatFollows) {
  Settings.Messages[1][2].Assign("$C TU");
  QsoRecord r = Entry("JA1ABC");
  SendMessage(1, 2, r);
  ASSERT_EQ(Keyer.CallSlot.load(), 1);
  // While the second character is being sent, the call becomes JA1XY.
  ASSERT_TRUE(TickUntil([] { return Keyer.ReadPos.load() > kCodesPerRow + 1; }));
  // The new call is one character shorter. Slot 6 changes from a letter to "%", and the handler
  // has to jump from there to the blank behind the field.
  SetCall(r, "JA1XY");
  RefreshCallField(r);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("JA1XY TU"));
}

TEST_F(MessagesTest, TheCharacterBeingSentFinishesAsItBegan) {
  SetPttEnabled(true);
  Settings.Messages[1][2].Assign("$C TU");
  QsoRecord r = Entry("JA1XYZ");
  SendMessage(1, 2, r);
  ASSERT_EQ(Keyer.CallSlot.load(), 2);
  // Into the X (slot 5), past the length of an E's row.
  ASSERT_TRUE(TickUntil([] { return Keyer.ReadPos.load() >= 4 * kCodesPerRow + 6; }));
  // Upper bound of the same slot: the correction must arrive while the X is still being read, or
  // RefreshCallField would have no busy slot to leave alone.
  ASSERT_LT(Keyer.ReadPos.load(), 5 * kCodesPerRow);
  // With "(" in front, the X is slot 5, which RefreshCallField computes as busy and skips. An E
  // row written there would put EndCode under the read position and stop the text with PTT on. The
  // old X is therefore keyed, and the Y and Z follow.
  SetCall(r, "JA1EYZ");
  RefreshCallField(r);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("JA1XYZ TU"));
  EXPECT_FALSE(PttLineOn());
}

TEST_F(MessagesTest, ALongerCorrectedCallUsesThePadding) {
  Settings.Messages[1][2].Assign("$C TU");
  QsoRecord r = Entry("JA1A");
  SendMessage(1, 2, r);
  ASSERT_TRUE(TickUntil([] { return Keyer.ReadPos.load() > 2 * kCodesPerRow; }));
  // Eight characters in a field of ten: slots 5 to 8 held padding and now hold "BC/1", while slots
  // 9 and 10 stay padding. TU keeps its place, so nothing behind the field has to move.
  SetCall(r, "JA1ABC/1");
  RefreshCallField(r);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("JA1ABC/1 TU"));
}

TEST_F(MessagesTest, AMessageWithoutCallIsNotTouchedByCorrections) {
  Settings.Messages[1][1].Assign("$C K");
  Settings.Messages[1][3].Assign("TEST");
  QsoRecord r = Entry("JA1ABC");
  SendMessage(1, 1, r);
  ASSERT_NE(Keyer.CallSlot.load(), 0);
  Ticks(10);
  SendMessage(1, 3, r);
  // Marks the moment the second message replaced the first, so that the edges of the broken-off
  // one can be left out below.
  const uint32_t started = TickCount.load();
  EXPECT_EQ(Keyer.CallSlot.load(), 0);
  // Sixteen slots reach past the twelve that "$C K" filled, so a correction written to the old
  // field's place would show up here.
  const std::string before = BankText(0, 16);
  SetCall(r, "7K1ZZZ");
  RefreshCallField(r);
  EXPECT_EQ(BankText(0, 16), before);
  RunToEnd();
  // The mark broken off by the second message ends with it; what follows
  // is the second message alone.
  std::vector<LineEdge> after;
  for (const LineEdge& e : KeyEdges())
    if (e.tick > started) after.push_back(e);
  EXPECT_EQ(DecodeKeying(after, DitHeld(), CharGapHeld()), Morse("TEST"));
}

TEST_F(MessagesTest, SeveralCallFieldsAreAllSent) {
  // The first field is padded with "{" and the last with "%". A "%" in the first would jump behind
  // the live field and lose the text between the two.
  ExpandedText e = ExpandMacros("$C DE $M $C K", Entry("JA1ABC"));
  SendText(e.text.View(), e.callSlot);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("JA1ABC DE JH1XYZ JA1ABC K"));
}

// ---- PTT is never left on ------------------------------------------------

TEST_F(MessagesTest, TextCutAtACharacterWithoutPatternReleasesPtt) {
  SetPttEnabled(true);
  Settings.Messages[1][4].Assign("CQ b TEST");
  SendMessage(1, 4, Entry(""));
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("CQ"));
  EXPECT_FALSE(PttLineOn());
  EXPECT_EQ(PttEdges().size(), 2u);
}

TEST_F(MessagesTest, ACorrectedCallWithoutPatternStopsThereWithPttOff) {
  SetPttEnabled(true);
  Settings.Messages[1][2].Assign("$C TU");
  QsoRecord r = Entry("JA1ABC");
  SendMessage(1, 2, r);
  ASSERT_TRUE(TickUntil([] { return Keyer.ReadPos.load() > 2 * kCodesPerRow + 2; }));
  // The field starts at slot 2, so the "*" falls on slot 6. CallFieldRow writes PttOffCode
  // followed by EndCode there, and TU is never reached.
  SetCall(r, "JA1A*");  // '*' has no Morse pattern
  RefreshCallField(r);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("JA1A"));
  EXPECT_FALSE(PttLineOn());
  EXPECT_EQ(KeyRegister() & 0x01, 0);
}

TEST_F(MessagesTest, SpeedPrefixStillAppliesWithPtt) {
  SetPttEnabled(true);
  Settings.Messages[1][5].Assign(">25CQ");
  SendMessage(1, 5, Entry(""));
  // Already in force before the first tick: the prefix is applied when the text is handed over.
  // Wrapped keeps ">25" in front of the "(", giving ">25(CQ)"; behind it, the prefix would no
  // longer set the speed.
  EXPECT_EQ(KeyerSettings.Wpm.load(), 25);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("CQ"));
  EXPECT_EQ(PttEdges().size(), 2u);
  EXPECT_FALSE(PttLineOn());
}

// ---- sending, the abort --------------------------------------------------

TEST_F(MessagesTest, SendMessageTakesTheSetAndIgnoresWhatIsOutOfRange) {
  // The same key in set 1 holds another text, so a mix-up of the sets would key an A.
  Settings.Messages[1][6].Assign("A");
  Settings.Messages[2][6].Assign("$C");
  SendMessage(2, 6, Entry("JA1ABC"));
  EXPECT_TRUE(Keyer.Sending.load());
  EXPECT_EQ(Keyer.CallSlot.load(), 1);
  RunToEnd();
  EXPECT_EQ(Keyed(), Morse("JA1ABC"));
  // The pairs lie outside the range of the set or of the message number. Both serve as indexes
  // into Settings.Messages, so the check has to come before the access.
  for (auto [set, n] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 10}}) {
    SendMessage(set, n, Entry("JA1ABC"));
    EXPECT_FALSE(Keyer.Sending.load()) << set << "/" << n;
  }
}

TEST_F(MessagesTest, AbortReleasesEverythingAtOnce) {
  SetPttEnabled(true);
  Settings.Messages[1][2].Assign("$C TEST");
  SendMessage(1, 2, Entry("JA1ABC"));
  ASSERT_TRUE(TickUntil([] { return (KeyRegister() & 0x01) && PttLineOn(); }));
  // The key is down and PTT is on at this moment, so the abort has both lines to release.
  AbortSending();
  EXPECT_FALSE(Keyer.Sending.load());
  EXPECT_EQ(KeyRegister(), 0);
  EXPECT_FALSE(PttLineOn());
  EXPECT_FALSE(KeyerOutput.toneOn.load());
  EXPECT_EQ(Keyer.CallSlot.load(), 0);
  EXPECT_EQ(Keyer.ReadPos.load(), 1);
  // Counted after the abort, so that the key-up edge the abort itself makes is included and any
  // further edge comes from the handler.
  size_t edges = KeyEdges().size();
  Ticks(5000);
  EXPECT_EQ(KeyEdges().size(), edges) << "nothing keyed after the abort";
}

// ---- the CQ loops --------------------------------------------------------

// The marks of the loop as transmissions: a pause of at least the loop
// interval separates two of them.
std::vector<std::string> Transmissions(int32_t intervalTicks) {
  // Edges come in pairs, key down and key up. A pair that starts at least intervalTicks after the
  // last key-up closes the group before it. The interval must therefore be longer than the word
  // gaps and pauses inside a message, or one transmission would be split into several.
  std::vector<std::string> out;
  auto e = KeyEdges();
  std::vector<LineEdge> part;
  for (std::size_t i = 0; i + 1 < e.size(); i += 2) {
    if (!part.empty() && e[i].tick - part.back().tick >= static_cast<uint32_t>(intervalTicks)) {
      out.push_back(DecodeKeying(part, Keyer.DitTicks.load() + 1u, Keyer.CharGapTicks.load() + 1u));
      part.clear();
    }
    part.push_back(e[i]);
    part.push_back(e[i + 1]);
  }
  if (!part.empty())
    out.push_back(DecodeKeying(part, Keyer.DitTicks.load() + 1u, Keyer.CharGapTicks.load() + 1u));
  return out;
}

TEST_F(MessagesTest, CqLoopOfFifteenTakesRandomBanksFromTheSixth) {
  SetCqMax(15);
  SetLoopSeconds(0.2);  // 232 ticks
  Settings.Messages[1][1].Assign("E");
  LoadBank(1, "I@");
  LoadBank(2, "S@");
  const uint32_t seed = 12345;
  // Seeded twice: first to draw the ten banks the loop is expected to take, then again so that the
  // loop draws the same ten. This holds as long as the engine draws once for each repetition from
  // the sixth on.
  SeedKeyerRandom(seed);
  std::vector<int> banks;
  for (int i = 0; i < 10; ++i) banks.push_back(RandomBank());
  ASSERT_NE(std::count(banks.begin(), banks.end(), 0), 10) << "the seed must draw other banks";
  SeedKeyerRandom(seed);

  StartCqLoop(Entry(""));
  EXPECT_EQ(Keyer.LoopTicks.load(), 232);
  RunToEnd();
  const char* texts[] = {"E", "I", "S"};
  std::vector<std::string> want(5, Morse("E"));
  for (int b : banks) want.push_back(Morse(texts[b]));
  EXPECT_EQ(Transmissions(232), want);
  EXPECT_EQ(Keyer.CqCount.load(), 15);
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
}

TEST_F(MessagesTest, CqLoopWithPttIsOffDuringTheIntervalAndStopsAfterTheLast) {
  SetPttEnabled(true);
  SetCqMax(3);
  SetLoopSeconds(0.1);
  Settings.Messages[1][1].Assign("CQ");
  StartCqLoop(Entry(""));
  uint32_t end = RunToEnd();
  auto ptt = PttEdges();
  auto key = KeyEdges();
  // Three transmissions, each with one switch-on and one switch-off. Even indexes are "on", so the
  // loop below measures from one "off" to the next "on".
  ASSERT_EQ(ptt.size(), 6u);
  const int32_t loop = Keyer.LoopTicks.load();
  for (int i = 0; i + 1 < 3; ++i)
    EXPECT_GE(ptt[2 * i + 2].tick - ptt[2 * i + 1].tick, static_cast<uint32_t>(loop));
  EXPECT_EQ(Transmissions(loop), std::vector<std::string>(3, Morse("CQ")));
  EXPECT_GE(end - key.back().tick, static_cast<uint32_t>(loop)) << "the last interval passes";
  EXPECT_FALSE(PttLineOn());
}

TEST_F(MessagesTest, CqLoopWithTheCallRepeatsItWhole) {
  SetCqMax(3);
  SetLoopSeconds(0.5);  // longer than a word gap
  Settings.Messages[1][1].Assign("$C TEST");
  // The loop is expanded without a live field: "JA1AB" is followed by five "{" instead of "%",
  // since no call slot exists on the repetitions. Five pauses of 16 ticks are 80, well below the
  // interval, so Transmissions does not split there.
  StartCqLoop(Entry("JA1AB"));
  RunToEnd();
  EXPECT_EQ(Transmissions(Keyer.LoopTicks.load()),
            std::vector<std::string>(3, Morse("JA1AB TEST")));
}

TEST_F(MessagesTest, EscDuringTheIntervalStopsTheLoop) {
  SetCqMax(15);
  // About 580 ticks. The wait below for a countdown above 400 can then be met by the loop interval
  // alone, as an E at speed 40 lasts some 35 ticks.
  SetLoopSeconds(0.5);
  Settings.Messages[1][1].Assign("E");
  StartCqLoop(Entry(""));
  // In the interval: the loop wait is counting down.
  ASSERT_TRUE(TickUntil([] { return Keyer.Countdown.load() > 400; }));
  AbortSending();
  EXPECT_FALSE(Keyer.Sending.load());
  EXPECT_EQ(Keyer.ReadPos.load(), 1);
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
  Ticks(3000);
  EXPECT_EQ(KeyEdges().size(), 2u) << "one transmission only";
  EXPECT_FALSE(Keyer.Sending.load());

  uint32_t start = TickCount.load();
  SendText("T", 0);
  RunToEnd();
  auto e = KeyEdges();
  // Two edges of the E before the abort and two of the T, so e[2] is the key-down of the new text.
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[2].tick - start, 2u) << "from the first position of bank 0";
}

TEST_F(MessagesTest, AbortInARandomBankComesBackToBankZero) {
  SetCqMax(40);
  // A short interval, because the random banks are drawn from the sixth transmission on; forty
  // repetitions leave room for one other than bank 0.
  SetLoopSeconds(0.01);
  Settings.Messages[1][1].Assign("E");
  LoadBank(1, "I@");
  LoadBank(2, "S@");
  SeedKeyerRandom(7);
  StartCqLoop(Entry(""));
  ASSERT_TRUE(TickUntil([] { return Keyer.CurrentBank.load() != 0; }));
  AbortSending();
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
  SendText("T", 0);
  EXPECT_EQ(Keyer.CurrentBank.load(), 0);
}

TEST_F(MessagesTest, PhoneWithoutVoiceMemoryPulsesTheAuxLine) {
  SetCqMax(3);
  SetVoiceLoopSeconds(0.1);  // 116 ticks
  SetSidetone(true);
  // Not CW and voice disabled, so StartCqLoop takes its last branch and sends "]|", which works
  // the aux line, bit 0x80 of the key register.
  StartCqLoop(Entry("", kSsb));
  EXPECT_EQ(Keyer.VoiceLoopTicks.load(), 116);
  RunToEnd();
  auto aux = LineEdges(KeyRegisterAddress(), 0x80);
  // Three pulses, with the rising edges at even indexes.
  ASSERT_EQ(aux.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(aux[2 * i + 1].tick - aux[2 * i].tick, 101u);
  for (int i = 0; i + 1 < 3; ++i) EXPECT_GE(aux[2 * i + 2].tick - aux[2 * i + 1].tick, 116u);
  EXPECT_EQ(KeyerOutput.toneStarts.load(), 3u);
  EXPECT_TRUE(KeyEdges().empty()) << "the key line stays up";
  EXPECT_EQ(Keyer.CqCount.load(), 3);
}

// ---- voice mode through a fake playback ----------------------------------

struct FakeVoice {
  std::vector<std::string> played;
  int playingTicks = 0;  // ticks the message still plays
  int replays = 0;
  int stops = 0;
};
// The callbacks below capture nothing, so they keep their state in this global; SetUp clears it
// for each test.
FakeVoice fake;

const VoicePlaybackBackend kFakePlayback = {
    [](std::string_view name) {
      // Records the name and leaves playingTicks alone. The fake counts as playing once a replay
      // has set its 300 ticks, not after this call.
      fake.played.emplace_back(name);
      return true;
    },
    [] {
      bool was = fake.playingTicks > 0;
      fake.playingTicks = 0;
      // Counts only the stops that found a message playing.
      fake.stops += was;
      return was;
    },
    // Asked at every tick while a message plays: it plays for 300 of them.
    [] { return fake.playingTicks > 0 && --fake.playingTicks >= 0; },
    [] {
      ++fake.replays;
      fake.playingTicks = 300;
    },
    nullptr,
};

class VoiceModeTest : public MessagesTest {
 protected:
  void SetUp() override {
    // The base SetUp detaches any playback, so it has to run before the fake is installed.
    MessagesTest::SetUp();
    fake = FakeVoice{};
    UseVoicePlayback(&kFakePlayback);
    SetVoiceEnabled(true);
    Settings.VoiceFiles[1][1].Assign("TVOICE1A.RAW");
    Settings.VoiceFiles[2][3].Assign("TVOICE3B.RAW");
  }
};

TEST_F(VoiceModeTest, MessageKeysPlayTheVoiceSetInPhoneAndKeyInCw) {
  MessageState.VoiceSet = 2;
  Settings.Messages[1][3].Assign("TU");
  // In voice mode the set argument is not used: VoiceSet is 2, so set 1, key 3 plays the file of
  // set 2.
  SendMessage(1, 3, Entry("JA1ABC", kSsb));
  EXPECT_EQ(fake.played, std::vector<std::string>{"TVOICE3B.RAW"});
  EXPECT_FALSE(Keyer.Sending.load());
  SendMessage(1, 4, Entry("JA1ABC", kSsb));  // no file: nothing
  EXPECT_EQ(fake.played.size(), 1u);
  SendMessage(1, 3, Entry("JA1ABC", kCw));
  EXPECT_TRUE(Keyer.Sending.load());
  EXPECT_EQ(fake.played.size(), 1u);
}

TEST_F(VoiceModeTest, VoiceLoopReplaysUntilCqMaxWithPttWhilePlaying) {
  SetCqMax(3);
  SetLoopSeconds(0.1);
  StartCqLoop(Entry("", kSsb));
  // StartCqLoop plays the file once itself; the three transmissions are replays started by the
  // engine and counted apart.
  EXPECT_EQ(fake.played, std::vector<std::string>{"TVOICE1A.RAW"});
  EXPECT_EQ(Keyer.LoopTicks.load(), 116);
  RunToEnd();
  EXPECT_EQ(fake.replays, 3);
  EXPECT_EQ(Keyer.CqCount.load(), 3);
  auto ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 6u);
  for (int i = 0; i + 1 < 3; ++i) EXPECT_GE(ptt[2 * i + 2].tick - ptt[2 * i + 1].tick, 116u);
}

TEST_F(VoiceModeTest, VoiceLoopWithoutAMessageDoesNotStart) {
  Settings.VoiceFiles[1][1].Assign("");
  StartCqLoop(Entry("", kSsb));
  EXPECT_FALSE(Keyer.Sending.load());
  UseVoicePlayback(nullptr);  // no voice memory behind it: nothing plays either
  Settings.VoiceFiles[1][1].Assign("TVOICE1A.RAW");
  StartCqLoop(Entry("", kSsb));
  EXPECT_FALSE(Keyer.Sending.load());
}

TEST_F(VoiceModeTest, AbortStopsThePlayingMessage) {
  StartCqLoop(Entry("", kSsb));
  ASSERT_TRUE(TickUntil([] { return fake.playingTicks > 0; }));
  // AbortSending first asks whether the voice is playing, which takes one tick off the fake. The
  // message was started just now, so enough ticks are left for the stop to find it playing.
  AbortSending();
  EXPECT_EQ(fake.stops, 1);
  EXPECT_FALSE(Keyer.Sending.load());
  EXPECT_FALSE(PttLineOn());
}

// ---- with the real tick thread -------------------------------------------

// The main program corrects the call, starts a loop and aborts while the
// tick thread plays bank 0 (run under ThreadSanitizer by the Threaded tests).
class MessagesThreaded : public MessagesTest {
 protected:
  void SetUp() override {
    MessagesTest::SetUp();
    UseTicks(nullptr);
  }
  void TearDown() override {
    // The thread has to end before the tick source is exchanged and the base class resets what the
    // handler uses.
    StopTickThread();
    UseTicks(&ManualTicks);
    MessagesTest::TearDown();
  }
};

TEST_F(MessagesThreaded, CorrectionsWhileTheCallIsSent) {
  SetSpeed(60);
  SetPttEnabled(true);
  SetPttDelay(5);
  Settings.Messages[1][2].Assign("$C TU");
  QsoRecord r = Entry("JA1ABC");
  ASSERT_TRUE(StartTickThread(TickHandler));
  SendMessage(1, 2, r);
  int i = 0;
  ASSERT_TRUE(WaitFor([&] {
    // Both calls begin with JA1 and differ in the last three characters. Which of them are keyed
    // depends on the thread's timing, so the test compares just the TU behind the field.
    SetCall(r, i++ % 2 ? "JA1ABC" : "JA1XYZ");
    RefreshCallField(r);
    return Keyer.CallSlot.load() == 0;
  })) << "the call sent";
  ASSERT_TRUE(WaitWhileSending());
  StopTickThread();  // before the port log is read
  std::string keyed = Keyed();
  // Also protects the substr below, whose start would wrap around if less than TU and a blank had
  // been keyed.
  ASSERT_GT(keyed.size(), Morse("TU").size());
  EXPECT_EQ(keyed.substr(keyed.size() - Morse("TU").size() - 1),
            std::string(" ").append(Morse("TU")))
      << keyed;
  EXPECT_FALSE(PttLineOn());
}

TEST_F(MessagesThreaded, AbortedLoopKeysNothingMore) {
  SetSpeed(60);
  SetPttEnabled(true);
  SetPttDelay(5);
  SetCqMax(15);
  SetLoopSeconds(0.02);
  Settings.Messages[1][1].Assign("CQ $C");
  ASSERT_TRUE(StartTickThread(TickHandler));
  StartCqLoop(Entry("JA1ABC"));
  ASSERT_TRUE(WaitTicks(350)) << "300 ms of ticks into the loop";
  ASSERT_TRUE(Keyer.Sending.load());
  AbortSending();
  // Read after AbortSending has returned, so its own writes are included and the count must stand
  // still from here on.
  int writes = PortWriteCount.load();
  ASSERT_TRUE(WaitTicks(116)) << "100 ms of ticks after the abort";
  EXPECT_EQ(PortWriteCount.load(), writes) << "no line written after the abort";
  StopTickThread();
  EXPECT_EQ(KeyRegister(), 0);
  EXPECT_FALSE(PttLineOn());
}

// ---- what is drawn -------------------------------------------------------

std::string Cells(int x, int y, int n) {
  std::string s;
  // A screen cell is two bytes, the character and then its attribute; columns and rows count from
  // 1.
  for (int i = 0; i < n; ++i) s += static_cast<char>(VideoRam[CellOffset(x + i, y)]);
  return s;
}
uint8_t Attr(int x, int y) {
  return VideoRam[CellOffset(x, y) + 1];
}

class MessageScreenTest : public MessagesTest {
 protected:
  void SetUp() override {
    MessagesTest::SetUp();
    VideoReset();
    VideoInit();
    InitFrameChars();
    InitPopups();
    UseKeyboard(&ScriptedKeyboard);
    // Set A is longer than a label and must be cut, while set B and the voice labels are shorter
    // and must be filled with blanks.
    for (int i = 1; i <= 8; ++i) {
      Settings.Messages[1][i].Assign(
          std::string("A").append(std::to_string(i)).append("-LONGER-TEXT"));
      Settings.Messages[2][i].Assign(std::string("B").append(std::to_string(i)));
      Settings.VoiceLabels[1][i].Assign("VA" + std::to_string(i));
      Settings.VoiceLabels[2][i].Assign("VB" + std::to_string(i));
    }
  }
  void TearDown() override {
    ScriptClear();
    InitPopups();
    MessagesTest::TearDown();
  }
  // The eight labels with their attributes, and the separators.
  static void ExpectBar(const std::string& prefix, uint8_t attr, bool longText) {
    for (int i = 1; i <= 8; ++i) {
      std::string want = prefix + std::to_string(i);
      // Seven bytes in both cases: "A1" becomes "A1-LONG", and "VB1" gets four blanks.
      want += longText ? std::string("-LONGER-TEXT").substr(0, 7 - want.size())
                       : std::string(7 - want.size(), ' ');
      // Field i covers columns 8*(i-1)+1 to 8*i-1 with its separator at 8*i: field 3 is 17 to 23,
      // the separator 24.
      EXPECT_EQ(Cells(8 * (i - 1) + 1, 25, 7), want) << i;
      for (int x = 8 * (i - 1) + 1; x < 8 * i; ++x) EXPECT_EQ(Attr(x, 25), attr) << x;
      EXPECT_EQ(Cells(8 * i, 25, 1), " ");
      EXPECT_EQ(Attr(8 * i, 25), 0x0B);
    }
    EXPECT_EQ(Cells(65, 25, 7), " Multi ");
    EXPECT_EQ(Cells(73, 25, 7), "Partial");
    EXPECT_EQ(Attr(65, 25), 0x4F);
    EXPECT_EQ(Attr(79, 25), 0x4F);
  }
};

TEST_F(MessageScreenTest, BarShowsTheSetAndSwitches) {
  QsoRecord cw = Entry("", kCw);
  DrawFunctionKeyBar(cw);
  ExpectBar("A", 0x70, true);
  // No draw call follows, because the switch has to redraw the bar itself.
  ToggleMessageSet(cw);
  EXPECT_EQ(MessageState.MessageSet, 2);
  ExpectBar("B", 0x70, false);
  ToggleMessageSet(cw);
  EXPECT_EQ(MessageState.MessageSet, 1);
  ExpectBar("A", 0x70, true);
}

TEST_F(MessageScreenTest, VoiceModeBarShowsTheVoiceLabels) {
  SetVoiceEnabled(true);
  QsoRecord ssb = Entry("", kSsb);
  DrawFunctionKeyBar(ssb);
  ExpectBar("VA", 0x20, false);
  ToggleMessageSet(ssb);
  EXPECT_EQ(MessageState.VoiceSet, 2);
  EXPECT_EQ(MessageState.MessageSet, 1) << "the CW set stays";
  ExpectBar("VB", 0x20, false);
}

TEST_F(MessageScreenTest, BarNeverShowsHalfADoubleByteCharacter) {
  SetVoiceEnabled(true);
  // Shift-JIS labels: the seventh byte may be the first half of a character.
  struct Case {
    // The second byte of a pair can have a value that would also start one, so the label has to be
    // walked pair by pair; testing the seventh byte alone would blank the end of a complete
    // character.
    const char* label;
    const char* shown;
  } cases[] = {
      {"\x8c\xc4\x8f\x6f\x82\xb5\x92\x86", "\x8c\xc4\x8f\x6f\x82\xb5 "},  // 4 characters
      {"A\x83\x69\x83\x93\x83\x6f", "A\x83\x69\x83\x93\x83\x6f"},         // exactly 7 bytes
      {"\xb1\xd8\xb6\xde\xc4\xb3\xba", "\xb1\xd8\xb6\xde\xc4\xb3\xba"},   // half-width kana
  };
  for (const Case& c : cases) {
    Settings.VoiceLabels[1][1].Assign(c.label);
    QsoRecord ssb = Entry("", kSsb);
    DrawFunctionKeyBar(ssb);
    EXPECT_EQ(Cells(1, 25, 7), c.shown) << c.label;
    EXPECT_EQ(Cells(8, 25, 1), " ");
  }
}

TEST_F(MessageScreenTest, EditMessageTitleEscAndEnter) {
  QsoRecord cw = Entry("", kCw);
  Settings.Messages[1][3].Assign("TU $M");
  // Typed before Esc, so that there is an edit to throw away.
  ScriptText("XX");
  ScriptKey(Key::Esc);
  EditMessage(3, cw);
  EXPECT_EQ(Settings.Messages[1][3].Str(), "TU $M") << "Esc keeps the text";
  EXPECT_EQ(PopupDepth(), 0);

  ScriptKey(Key::CtrlE);  // Ctrl+E: to the end
  ScriptText(" K");
  ScriptKey(Key::Enter);
  EditMessage(3, cw);
  EXPECT_EQ(Settings.Messages[1][3].Str(), "TU $M K");
  EXPECT_EQ(Cells(17, 25, 7), "TU $M K") << "the bar is redrawn";
  EXPECT_EQ(PopupDepth(), 0);
}

TEST_F(MessageScreenTest, EditMessageNamesMessageAndSet) {
  // The key that ends the editor looks at the frame first.
  static std::string seen;
  seen.clear();
  ScriptOnEmpty([] {
    // The popup spans columns 3 to 78 with its top edge on row 4, which makes 76 cells.
    seen = Cells(3, 4, 76);
    ScriptKey(Key::Esc);
  });
  EditMessage(3, Entry(""));
  EXPECT_NE(seen.find("Message #3a"), std::string::npos) << seen;
  MessageState.MessageSet = 2;
  EditMessage(8, Entry(""));
  EXPECT_NE(seen.find("Message #8b"), std::string::npos) << seen;
}

TEST_F(MessageScreenTest, EditorKeepsAtMostAMessage) {
  // The fixture filled this message, and the editor starts from the stored text; emptied, the
  // result can consist of typed characters alone.
  Settings.Messages[1][1].Assign("");
  ScriptText(std::string(120, 'E'));
  ScriptKey(Key::Enter);
  EditMessage(1, Entry(""));
  EXPECT_EQ(Settings.Messages[1][1].Str(), std::string(100, 'E'));
}

TEST_F(MessageScreenTest, ShowSpeed) {
  SetSpeed(28);
  ShowSpeed();
  EXPECT_EQ(Cells(72, 10, 3), "28 ");
  EXPECT_EQ(Attr(72, 10), 10);
  EXPECT_EQ(Attr(74, 10), 10);
  SetSpeed(5);
  // Column 74 is outside what a one-digit figure and its blank cover, 72 and 73, so the X has to
  // survive.
  PutString(74, 10, 7, "X");
  ShowSpeed();
  EXPECT_EQ(Cells(72, 10, 3), "5 X") << "one space after the figure, nothing more";
}

}  // namespace
