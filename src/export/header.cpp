// The values of each tag are those of Cabrillo 3.0; the free texts are held
// to the lengths contest robots take (NAME 75, ADDRESS 45 a line and six
// lines) and to text without control characters.
#include "export/header.h"

#include <initializer_list>

#include "platform/files.h"

namespace {

// Only the bytes a to z change, so text in any locale and the bytes of multi-byte UTF-8
// characters, which are all 0x80 or above, pass through untouched.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Blanks are spaces and tabs only. Text of nothing but blanks gives an empty string; " ab " has
// its first other character at 1 and its last at 2, so 2 - 1 + 1 = 2 characters are taken.
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

enum class Kind { Choice, Calls, Location, Text, Email };

struct Tag {
  const char* name;
  Kind kind;
  // The list does not own its strings. The rows stand at namespace scope, so the arrays behind the
  // lists live as long as the table.
  std::initializer_list<const char*> allowed;  // Choice
  std::size_t most;                            // Text: characters at most, 0 any
};

// The one table behind IsHeaderTag, SetHeaderTag and MergeHeader. A new row that holds a single
// value also needs its line in Field, because SetHeaderTag writes through the pointer Field
// returns without a null test.
const Tag kTags[] = {
    {"CATEGORY-OPERATOR", Kind::Choice, {"SINGLE-OP", "MULTI-OP", "CHECKLOG"}, 0},
    {"CATEGORY-ASSISTED", Kind::Choice, {"ASSISTED", "NON-ASSISTED"}, 0},
    {"CATEGORY-BAND",
     Kind::Choice,
     {"ALL", "160M", "80M", "40M",  "20M",  "15M",  "10M",   "6M",         "4M",
      "2M",  "222",  "432", "902",  "1.2G", "2.3G", "3.4G",  "5.7G",       "10G",
      "24G", "47G",  "75G", "122G", "134G", "241G", "LIGHT", "VHF-3-BAND", "VHF-FM-ONLY"},
     0},
    {"CATEGORY-MODE", Kind::Choice, {"CW", "DIGI", "FM", "RTTY", "SSB", "MIXED"}, 0},
    {"CATEGORY-POWER", Kind::Choice, {"HIGH", "LOW", "QRP"}, 0},
    {"CATEGORY-STATION",
     Kind::Choice,
     {"DISTRIBUTED", "FIXED", "MOBILE", "PORTABLE", "ROVER", "ROVER-LIMITED", "ROVER-UNLIMITED",
      "EXPEDITION", "HQ", "SCHOOL", "EXPLORER"},
     0},
    {"CATEGORY-TRANSMITTER", Kind::Choice, {"ONE", "TWO", "LIMITED", "UNLIMITED", "SWL"}, 0},
    {"OPERATORS", Kind::Calls, {}, 0},
    {"LOCATION", Kind::Location, {}, 0},
    {"NAME", Kind::Text, {}, 75},
    {"ADDRESS", Kind::Text, {}, 45},
    {"EMAIL", Kind::Email, {}, 0},
    {"CLUB", Kind::Text, {}, 0},
    {"SOAPBOX", Kind::Text, {}, 0},
};

// Matching is exact, so a lower-case name is not found. The pointer leads into the static table
// and never goes stale.
const Tag* FindTag(std::string_view name) {
  for (const Tag& t : kTags)
    if (name == t.name) return &t;
  return nullptr;
}

// Counts the bytes that do not have the form 10xxxxxx, which are the first bytes of characters:
// two kanji of three bytes each give 2, not 6. The count means something only for valid UTF-8, so
// SetHeaderTag calls IsHeaderText first.
std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The text field of a tag; ADDRESS and SOAPBOX, being lists, have none.
template <class Header>
auto Field(Header& h, std::string_view tag) -> decltype(&h.name) {
  // The return type follows the constness of the header: a const one gives a pointer to const
  // string, so MergeHeader can use the same lookup for the side it reads and the side it writes.
  if (tag == "CATEGORY-OPERATOR") return &h.categoryOperator;
  if (tag == "CATEGORY-ASSISTED") return &h.categoryAssisted;
  if (tag == "CATEGORY-BAND") return &h.categoryBand;
  if (tag == "CATEGORY-MODE") return &h.categoryMode;
  if (tag == "CATEGORY-POWER") return &h.categoryPower;
  if (tag == "CATEGORY-STATION") return &h.categoryStation;
  if (tag == "CATEGORY-TRANSMITTER") return &h.categoryTransmitter;
  if (tag == "OPERATORS") return &h.operators;
  if (tag == "LOCATION") return &h.location;
  if (tag == "NAME") return &h.name;
  if (tag == "EMAIL") return &h.email;
  if (tag == "CLUB") return &h.club;
  return nullptr;
}

bool IsCallWord(std::string_view w) {
  // Only one '@' is taken off. A lone "@" leaves an empty word and "@@JA1YYY" leaves an '@', and
  // IsOwnCall refuses both.
  if (!w.empty() && w[0] == '@') w.remove_prefix(1);  // the host station's call
  return IsOwnCall(w);
}

}  // namespace

bool IsHeaderTag(std::string_view tag) {
  return FindTag(tag) != nullptr;
}

// The value is checked by the kind of its tag, then stored after the switch, so a refused value
// leaves h as it was. On success error is not touched.
bool SetHeaderTag(std::string_view tag, const std::string& raw, CabrilloHeader& h,
                  const std::string& given, std::string& error) {
  const Tag* t = FindTag(tag);
  if (!t) {
    error = given + ": no such header tag";
    return false;
  }
  // The trimmed value keeps its case for the messages, while v becomes the form that is stored.
  const std::string value = Trim(raw);
  std::string v = value;
  switch (t->kind) {
    case Kind::Choice: {
      v = Upper(value);
      bool ok = false;
      // An empty value equals none of the words, so a Choice tag cannot be cleared this way; an
      // empty Text, Calls or Location value is accepted.
      for (const char* a : t->allowed) ok = ok || v == a;
      if (!ok) {
        error = given + " \"" + EscapeControls(value) + "\" is not one of";
        for (const char* a : t->allowed) error += std::string(" ") + a;
        return false;
      }
      break;
    }
    case Kind::Calls: {
      v = Upper(value);
      std::string joined;
      std::size_t at = 0;
      // Splits at spaces, tabs and commas and joins the words again with one space each. In
      // "ja1zzz,  jh1abc" the empty words between neighbouring separators are skipped. After the
      // last word at becomes size + 1, which ends the loop.
      while (at < v.size()) {
        std::size_t end = v.find_first_of(" \t,", at);
        if (end == std::string::npos) end = v.size();
        const std::string word = v.substr(at, end - at);
        if (!word.empty()) {
          if (!IsCallWord(word)) {
            error = given + " \"" + EscapeControls(value) +
                    "\" is not a list of call signs (letters, digits and '/', "
                    "'@' before a host station's call)";
            return false;
          }
          joined += (joined.empty() ? "" : " ") + word;
        }
        at = end + 1;
      }
      // DefaultHeader counts on this form: a space in OPERATORS means more than one word.
      v = joined;
      break;
    }
    case Kind::Location:
      v = Upper(value);
      // The length test can sit inside the loop because a text that is too long has at least one
      // character to enter it with.
      for (char c : v)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/') ||
            v.size() > 20) {
          error = given + " \"" + EscapeControls(value) +
                  "\" is not a location (up to 20 letters, digits, '-' and '/')";
          return false;
        }
      break;
    case Kind::Email:
      // The order matters: an empty value has no '@' and is refused before v.back(), which must
      // not be called on an empty string.
      if (!IsHeaderText(v) || v.find(' ') != std::string::npos || v.find('@') == 0 ||
          v.find('@') == std::string::npos || v.find('@') != v.rfind('@') || v.back() == '@') {
        error = given + " \"" + EscapeControls(value) + "\" is not an e-mail address";
        return false;
      }
      break;
    case Kind::Text:
      if (!IsHeaderText(v)) {
        // The value is not quoted here, unlike in the other messages, since it may not be valid
        // text.
        error = given + " holds control characters or is not UTF-8";
        return false;
      }
      if (t->most && Utf8Length(v) > t->most) {
        error = given + " \"" + EscapeControls(value) + "\" is longer than " +
                std::to_string(t->most) + " characters";
        return false;
      }
      break;
  }
  // The two lists grow by one line a call; every other tag overwrites its field.
  if (tag == "ADDRESS") {
    if (h.address.size() >= 6) {
      error = given + ": at most six ADDRESS lines";
      return false;
    }
    h.address.push_back(v);
  } else if (tag == "SOAPBOX") {
    h.soapbox.push_back(v);
  } else {
    *Field(h, tag) = v;
  }
  return true;
}

void MergeHeader(CabrilloHeader& base, const CabrilloHeader& over) {
  // Field gives null for ADDRESS and SOAPBOX, so the loop passes over them and they are replaced
  // as whole lists below. An empty field in over never clears one in base.
  for (const Tag& t : kTags) {
    std::string* b = Field(base, t.name);
    const std::string* o = Field(over, t.name);
    if (b && o && !o->empty()) *b = *o;
  }
  if (!over.address.empty()) base.address = over.address;
  if (!over.soapbox.empty()) base.soapbox = over.soapbox;
  // The contest, the call and the claimed score are not in kTags and have to be carried over by
  // hand.
  if (!over.contest.empty()) base.contest = over.contest;
  if (!over.callsign.empty()) base.callsign = over.callsign;
  // A score of 0 counts as given; only a negative one means none.
  if (over.claimedScore >= 0) base.claimedScore = over.claimedScore;
}

void DefaultHeader(CabrilloHeader& h) {
  // This must come first, because the operator category is derived from operators. The callsign
  // has to be set before the call, or OPERATORS stays empty.
  if (h.operators.empty()) h.operators = h.callsign;
  if (h.categoryOperator.empty())
    h.categoryOperator = h.operators.find(' ') == std::string::npos ? "SINGLE-OP" : "MULTI-OP";
  if (h.categoryAssisted.empty()) h.categoryAssisted = "NON-ASSISTED";
  if (h.categoryStation.empty()) h.categoryStation = "FIXED";
  if (h.categoryTransmitter.empty()) h.categoryTransmitter = "ONE";
}
