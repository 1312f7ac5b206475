// What tavo-keys tells of a key on the entry line, from the registered rows
// and the fields' one typing rule: a table of keys of each kind.
#include "diag/keytable.h"

#include <gtest/gtest.h>

#include "app/startup.h"

namespace {

TEST(KeyTableWords, TypedKeysAsTheFieldsTypeThem) {
  RegisterAllKeys();
  const struct {
    uint16_t code;
    const char* words;
  } cases[] = {
      {0x1E41, "C,N typed into the field"},  // 'A'
      {0x2C5A, "C,N typed into the field"},  // 'Z'
      {0x0635, "C: typed into the field"},   // '5': the number field drops digits
      {0x0B30, "C: typed into the field"},   // '0'
      {0x0423, "C: typed into the field"},   // '#': the call field takes it
      {0x352F, "C: typed into the field"},   // '/'
      {0x353F, "C: typed into the field"},   // '?'
      {0x092A, "C: typed into the field"},   // '*'
      {0x532E, "C: typed into the field"},   // keypad '.'
      {0x0221, ""},                          // '!' is typed nowhere
      {0x0D3D, ""},                          // '='
      {0x1C0A, ""},                          // Ctrl+Enter
  };
  for (const auto& c : cases)
    EXPECT_EQ(EntryKeyAction(c.code, false), c.words) << std::hex << c.code;
}

TEST(KeyTableWords, RowsComeBeforeTyping) {
  RegisterAllKeys();
  // A lower-case letter is a command, never typed.
  EXPECT_EQ(EntryKeyAction(0x1E61, false).rfind("C,N ", 0), 0u);
  EXPECT_EQ(EntryKeyAction(0x1E61, false).find("typed"), std::string::npos);
  // '+' completes the contact in the number field and types nothing in the
  // call field.
  const std::string plus = EntryKeyAction(0x272B, false);
  EXPECT_EQ(plus.rfind("N: ", 0), 0u) << plus;
  EXPECT_EQ(plus.find("typed"), std::string::npos) << plus;
}

}  // namespace
