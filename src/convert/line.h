// The text of the converter: the command-line scan, the log-name and sent-code
// handling, the header and the fixed-column line of one record. Pure
// functions over bytes; the files are convert.h's, the dialogue suvexqt.h's.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"
#include "record/record.h"

// The first line of name.TXT (without its CR LF).
inline constexpr std::string_view kTxtHeader =
    "mon day time  callsign      sent         rcvd      multi   MHz mode pts memo";

// The log name from the command line: the last argument holding no '-'
// anywhere; the others are ignored. Empty when there is none.
ShortString ScanLogName(int argc, const char* const* argv);

// Removes an extension of up to 3 characters: the first '.' of the file part
// of the name and at most 3 characters after it. The directory part is left
// alone, so ./LOG or ../logs/LOG keep their path.
void StripExtension(ShortString& name);

// The sent code: the first 10 bytes of the line as typed, case kept, a
// double-byte character not split.
ShortStr<10> SentCodeOf(std::string_view line);

// The 0-based memo record of a contact, or -1 when it has none or its memoNo
// lies beyond the memo file.
long MemoIndexFor(const QsoRecord& r, long memoCount);

// Appends the line of one record and its CR LF. memo is the text of its memo
// record, or null for none.
void AppendRecordLine(std::string& out, const QsoRecord& r, std::string_view sentCode,
                      const MemoRecord* memo);
