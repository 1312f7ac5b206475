// The command help and the pick lists: the help pages and list entries
// (written here in UTF-8, turned into Shift-JIS once on first use), the page
// shown last, the remembered choice of every list, and the two dialogs.
// The pop-up machinery is popup.cpp's; what a chosen entry does is the
// caller's.
#include "screen/help.h"

#include "platform/console.h"
#include "platform/sjis.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"

// Draws two modal dialogs over the current screen and keeps their state in Help. Both follow one
// path: switch reverse and the cursor off, open a pop-up, draw, loop on keys, close the pop-up,
// then bring reverse back on request and show the cursor. The texts come from HelpTexts, whose
// tables are filled on the first call, while Help changes as pages are turned and entries taken.
// InitHelp sets the start values before the first dialog.
HelpState Help;

// The full-width blanks (U+3000) are part of the lines: two cells each.
const char* const HelpTextUtf8[kHelpPages][kHelpLines] = {
    {
        "●入力操作",
        "    Ctrl A   : フィールドの最初へ移動",
        "    Ctrl E   : フィールドの最後へ移動",
        "    Ctrl C   : カーソル位置以降を削除",
        "    Ctrl D   : カーソル下削除",
        "    Ctrl F   : カーソルを右へ移動",
        "    Ctrl B   : カーソルを左へ移動",
        "    Ctrl W   : 現フィールドクリア",
        "  　Ctrl K   : 現ＱＳＯクリア",
        "  　Ctrl J   : Ｊモード On / Off",
        "",
        "●ＱＳＯ操作",
        "    b        : バンド切り替え",
        "    p        : 送信パワー切り替え (PRUB,QZ)",
        "    r, s     : ＲＳ（Ｔ）切り替え",
        "    t        : 時間更新",
        "    v        : 時間直接入力",
        "    Ctrl O   : 時間を１分進める",
        "    Ctrl P   : 時間を１分遅らせる",
        "    Ctrl F1  : バンドダウン",
        "    Ctrl F2  : バンドアップ",
    },
    {
        "     Alt N   : メモ機能",
        "    Ctrl F3  : シリアルナンバー減 (DELN)",
        "    Ctrl F4  : シリアルナンバー増 (DELN)",
        "    Ctrl F5  : ＱＳＯポイント減   (PRUB)",
        "    Ctrl F6  : ＱＳＯポイント増   (PRUB)",
        "",
        "●ＣＷ関係",
        "    y   　   : ＣＷスピードアップ",
        "  　u        : ＣＷスピードダウン",
        "    z        : ＣＷ時のＣＱループ送信",
        "    i, Alt K : キーボードモード",
        "    Ctrl T   : サイドトーン On / Off",
        "     Alt C   : ＣＷ関連機能の変更メニュー",
        "  　F1..F8   : ＣＷメッセージを送信",
        "    Shift ",
        "    F1..F8   : 該当ＣＷメッセージの変更",
        "    Ctrl R   : パドルの長短点反転",
        "    Ctrl Q   : パドル入力取り込み On / Off",
        "",
        "",
        "",
    },
    {
        "●パーシャルチェック",
        "  　F10      : ﾊﾟｰｼｬﾙﾁｪｯｸ（同じバンドのみ）",
        "    Shift F10: ﾊﾟｰｼｬﾙﾁｪｯｸ（他のバンド含）",
        "  　Ctrl F10 ",
        "    NFER, ^  : スーパーチェック",
        "     Alt E   : スーパーチェック２",
        "",
        "●その他",
        "    _        : サブ画面表示",
        "  　h,HELP,",
        "     Alt H   : コマンドヘルプ表示",
        "  　DEL      : ＱＳＯを削除（ｴﾃﾞｨｯﾄﾓｰﾄﾞで）",
        "  　INS      : ＱＳＯを挿入（ｴﾃﾞｨｯﾄﾓｰﾄﾞで）",
        "     Alt B   : データのバックアップ作成",
        "     Alt L   : 残りメモリー量表示",
        "     Alt O   : オペレーターリスト (PRUB,QZ)",
        "     Alt S   : スクラッチシート",
        "     Alt T   : ターミナル",
        "     Alt X   : 終了",
        "  　 Alt Z   : マルチ交信状況",
        "  　 Alt G   : グラフ表示",
    },
};

namespace {

const char* const kMainMenuUtf8[] = {
    "   バックアップ   ", "   ＣＷ関係設定   ", " 　  　メモ       ",
    "    メモ初期化    ", "  マルチ交信状況  ", "       終了       ",
};
// Every entry comes to 11 bytes in Shift-JIS, where a full-width blank counts two: the third is 1
// + 2 + 1 + 1 + 6.
const char* const kBandUtf8[] = {
    "    1.9    ", "    3.5    ", " 　 7      ", "    14     ", "    21     ", "    28     ",
    "    50     ", "    144    ", "    430    ", "    1200   ", "    2400   ", "    5600   ",
};
const char* const kModeUtf8[] = {" CW  ", " SSB ", " FM  ", " AM  "};

// All 12 slots are emptied first because PickFromList finds the end of a list by its first empty
// entry. The four modes leave slots 4..11 empty, while the twelve bands fill the table and have no
// end mark.
template <std::size_t N>
void ConvertEntries(const char* const (&src)[N], ShortStr<20> (&dst)[12]) {
  for (auto& e : dst) e = ShortStr<20>();
  for (std::size_t i = 0; i < N && i < 12; ++i) dst[i].Assign(Utf8ToSjis(src[i]));
}

// --- Help ------------------------------------------------------------------

constexpr uint8_t kHelpTextAttr = 7;
constexpr uint8_t kHelpLabelAttr = 14;
constexpr uint8_t kHelpPageAttr = 11;

void DrawHelpPage() {
  const HelpTextTables& texts = HelpTexts();
  for (int i = 1; i <= kHelpLines; ++i)
    PutString(35, i + 2, kHelpTextAttr, texts.pages[Help.page - 1][i - 1].View());
}

void ShowHelpPageNumber() {
  PutString(77, 2, kHelpPageAttr, ByteToText(Help.page).View());
}

void TurnHelpPage(int step) {
  // Worked out in int so that both ends can be tested before storing: 3 + 1 gives 4 and becomes 1,
  // 1 - 1 gives 0 and becomes 3.
  int page = Help.page + step;
  if (page > kHelpPages) page = 1;
  if (page < 1) page = kHelpPages;
  Help.page = static_cast<uint8_t>(page);
  // Lines differ in length, so without clearing, the tail of a longer line would stay behind a
  // shorter one. The labels on the frame are not drawn again, so the clearing must stay inside the
  // pop-up.
  ConsoleClrScr();
  DrawHelpPage();
  ShowHelpPageNumber();
}

// --- Pick list -------------------------------------------------------------

constexpr uint8_t kPickAttr = 0x0F;
constexpr uint8_t kPickBarAttr = 0xF0;

void DrawPickEntry(const ShortStr<20> entries[12], int x, int y, int i, uint8_t attr) {
  PutString(x + 1, y + i, attr, entries[i - 1].View());
}

// Leaves reverse off whatever it was before, which suits PickFromList, as it has already switched
// it off.
void HighlightPickEntry(const ShortStr<20> entries[12], int x, int y, int i) {
  SetReverse(true);
  DrawPickEntry(entries, x, y, i, kPickBarAttr);
  SetReverse(false);
}

// Guards pickTitle and pickChoice, which have 11 elements with slot 0 unused.
bool ValidPickId(int id) {
  return id >= 1 && id <= 10;
}

// Titles 4..10 are not set and stay empty.
HelpTextTables ConvertHelpTexts() {
  HelpTextTables t;
  for (int p = 0; p < kHelpPages; ++p)
    for (int l = 0; l < kHelpLines; ++l) t.pages[p][l].Assign(Utf8ToSjis(HelpTextUtf8[p][l]));
  t.pickTitle[kPickMain] = "Main";
  t.pickTitle[kPickBand] = "Band";
  t.pickTitle[kPickMode] = "Mode";
  ConvertEntries(kMainMenuUtf8, t.mainMenu);
  ConvertEntries(kBandUtf8, t.band);
  ConvertEntries(kModeUtf8, t.mode);
  return t;
}

}  // namespace

const HelpTextTables& HelpTexts() {
  // A function-local static is built once and lives until the program ends, so references and
  // views into it stay valid.
  static const HelpTextTables texts = ConvertHelpTexts();
  return texts;
}

void InitHelp() {
  Help = HelpState{};
  Help.page = 1;
  for (int id = 1; id <= 10; ++id) Help.pickChoice[id] = 1;
}

void ShowHelp(bool restoreReverse) {
  // DrawHelpPage indexes with page - 1, so a page of 0 would read before the table.
  if (Help.page < 1 || Help.page > kHelpPages) Help.page = 1;
  HideCursor();
  SetReverse(false);
  // Columns 34..79 are inside the frame: a full 45-byte line starting at column 35 ends exactly at
  // 79.
  OpenPopup(33, 2, 80, 24, "", 4, 4);
  ConsoleClrScr();
  DrawHelpPage();
  PutString(60, 24, kHelpLabelAttr, "PageUp,PageDown,ESC");
  PutString(36, 2, kHelpLabelAttr, "Help");
  PutString(72, 2, kHelpPageAttr, "Page");
  ShowHelpPageNumber();
  ConsoleSetAttr(7);

  uint16_t key = WaitKey();
  while (key != Key::Esc) {
    if (IsKey(key, Key::PgDnPad)) {
      TurnHelpPage(+1);
    } else if (IsKey(key, Key::PgUpPad)) {
      TurnHelpPage(-1);
    }
    key = ReadKeyCode();
  }

  ClosePopup();
  if (restoreReverse) SetReverse(true);
  ShowCursor();
}

void PickFromList(int id, const ShortStr<20> entries[12], int x, int y, uint16_t& choice,
                  bool restoreReverse) {
  SetReverse(false);
  int n = 0;
  std::size_t w = 0;
  // Counting stops at the first empty entry, so a list must have no gaps. Length is in bytes,
  // which equals screen cells in Shift-JIS.
  while (n < 12 && !entries[n].Empty()) {
    if (entries[n].Length() > w) w = entries[n].Length();
    ++n;
  }
  // A list without entries offers nothing to choose: the same as Esc.
  if (n == 0) {
    // Returns before the cursor is hidden or a pop-up opened, so only reverse needs restoring.
    choice = 0;
    if (restoreReverse) SetReverse(true);
    return;
  }
  // An id outside 1..10 has no title and no remembered choice; a remembered
  // choice beyond this list's end starts on the first entry.
  int current = ValidPickId(id) ? Help.pickChoice[id] : 1;
  // For example, a remembered 9 on the four-entry mode list starts on entry 1.
  if (current < 1 || current > n) current = 1;

  HideCursor();
  // The frame adds one cell on each side: six entries of 18 bytes at 3, 3 give columns 3..22 and
  // rows 3..10.
  OpenPopup(x, y, x + static_cast<int>(w) + 1, y + n + 1,
            ValidPickId(id) ? HelpTexts().pickTitle[id].View() : std::string_view(), 4, 4);
  ConsoleClrScr();
  for (int i = 1; i <= n; ++i) {
    ConsoleGotoXY(1, i);
    DrawPickEntry(entries, x, y, i, kPickAttr);
  }
  HighlightPickEntry(entries, x, y, current);

  uint16_t key = 0;
  // Enter is recognised by its low byte, 13, and leaves current as it stands. Esc sets current to
  // 0, which no entry uses, so 0 both ends the loop and marks the cancel.
  do {
    key = WaitKey();
    if (key == Key::Esc) {
      current = 0;
    } else if (IsKey(key, Key::UpPad)) {
      // The old entry is redrawn plain while current still points to it; otherwise two bars would
      // show. With a single entry, Up and Down both come back to 1.
      DrawPickEntry(entries, x, y, current, kPickAttr);
      current = current == 1 ? n : current - 1;
      HighlightPickEntry(entries, x, y, current);
    } else if (IsKey(key, Key::DownPad)) {
      DrawPickEntry(entries, x, y, current, kPickAttr);
      current = current == n ? 1 : current + 1;
      HighlightPickEntry(entries, x, y, current);
    }
  } while ((key & 0xFF) != 13 && current != 0);

  choice = static_cast<uint16_t>(current);
  // After Esc the remembered choice stays, even if the bar was moved.
  if (current != 0 && ValidPickId(id)) Help.pickChoice[id] = static_cast<uint16_t>(current);

  ClosePopup();
  if (restoreReverse) SetReverse(true);
  ShowCursor();
}
