// The conversion itself: name.BIN streamed record by record into name.TXT,
// memo texts fetched from name.MEM by position, with a fixed amount of memory
// whatever the size of the log (the reading is record/logstream.h's, shared
// with the exports). Opening the files and talking to the operator are the
// dialogue's (suvexqt.h).
#pragma once

#include <string_view>

#include "record/logstream.h"

// Which file an I/O error happened on.
enum class ConvertFile { None, Bin, Mem, Txt };

struct ConvertFailure {
  int number = 0;  // classic I/O error number, 0 = none
  int err = 0;     // the errno behind it
  ConvertFile file = ConvertFile::None;
};

// Called once after every record written (the progress marks).
using ConvertProgress = void (*)(void* ctx);

// Writes the header line and one line per record of binFd into txtFd. memFd
// may be -1 (memoCount 0). Returns 0, or the I/O error number with failure
// filled in; what was written before the error stays written.
int ConvertLog(int binFd, int memFd, long memoCount, int txtFd, std::string_view sentCode,
               ConvertProgress progress, void* ctx, ConvertFailure& failure);
