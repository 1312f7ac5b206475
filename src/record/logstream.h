// The log and memo files read as a stream, for the programs that turn a log
// into another file (the text listing, the standard exports): records taken
// one by one through a fixed buffer whatever the size of the log, memo texts
// fetched by position, and whole writes of the output. The record layouts
// are record.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/record.h"

inline constexpr std::size_t kRecordChunk = 64 * 1024;  // a multiple of 32
static_assert(kRecordChunk % kQsoRecordSize == 0, "whole records per chunk");

// The reading state of one log file. A record cut by a short read waits at
// the front of the buffer for the rest; at the end of the file the bytes of
// a partial last record are counted in `partial` and otherwise ignored, as
// the logger itself does when it loads such a file.
struct RecordReader {
  int fd = -1;
  int err = 0;              // errno of a failed read, 0 while none
  std::size_t partial = 0;  // bytes of a cut last record, known at the end
  bool ended = false;       // end of file or error reached
  std::size_t have = 0;     // bytes in buf
  std::size_t used = 0;     // bytes of buf already taken as records
  uint8_t buf[kRecordChunk];
};

// Starts reading fd from its current position.
void StartRecordReader(RecordReader& rd, int fd);
// The next record into r: true, or false at the end of the file (err 0) or
// on a read error (err set).
bool NextRecord(RecordReader& rd, QsoRecord& r);

// The memo count of an open memo file: its number of whole 256-byte records
// (a partial tail is ignored), 0 for anything but a regular file.
long MemoCountOf(int memFd);
// Reads memo record index (0-based) of memFd; 0 or an errno value (EIO for a
// record that the file no longer holds whole).
int ReadMemoAt(int memFd, long index, MemoRecord& memo);

// Writes all of data to fd (retrying short writes); 0 or an errno value.
int WriteAllBytes(int fd, std::string_view data);
