// The events positions of one station send each other: one change of a
// position's own log files, as the part of LogName.bin and LogName.mem that
// changed. Owns the event record, its wire form (JSON, version 1) and the
// strict reading of what arrives from the network. Nothing that fails the
// reading is ever applied.
//
// A change is carried as the files' new lengths and one run of whole
// records written from a first index on; applying the run and then cutting
// or keeping the file at the new length gives the position's files byte for
// byte, and applying the same event twice changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"

// A position's name: letters and digits, 1..8 of them (RUN1, MULT2).
inline constexpr std::size_t kMaxPositionName = 8;
bool IsPositionName(std::string_view s);
// The station log's name: letters, digits, '-' and '_', 1..32 of them.
inline constexpr std::size_t kMaxShareName = 32;
bool IsShareName(std::string_view s);

// The stream and subjects of a station log.
std::string StreamNameOf(std::string_view shareName);
std::string SubjectPrefixOf(std::string_view shareName);  // "tavo.NAME."
std::string SubjectOf(std::string_view shareName, std::string_view position);

// The largest event read or sent, and the records one event may carry.
inline constexpr std::size_t kMaxEventBytes = 256 * 1024;
inline constexpr std::size_t kMaxRecordsPerEvent = 2048;
inline constexpr std::size_t kMaxMemosPerEvent = 96;

// What a position did, as told to the others (the files' change is what
// counts; the operation is for the reader).
enum class ShareOp : uint8_t { Log, Edit, Insert, Delete, Band, Mode, Memo, Sync };
const char* ShareOpName(ShareOp op);

// One file's change: its length after the event (in records) and the
// records written from index `at` on.
struct FileRun {
  bool present = false;        // the event changes this file
  uint64_t length = 0;         // records in the file afterwards
  uint64_t at = 0;             // index of the first record of `records`
  std::vector<uint8_t> bytes;  // whole records, 32 or 256 bytes each
};

struct ShareEvent {
  std::string position;  // who made the change
  uint64_t seq = 0;      // 1, 2, 3 ... per position, never reused
  ShareOp op = ShareOp::Log;
  int64_t millis = 0;  // wall clock of the change, milliseconds since 1970
  FileRun bin;         // LogName.bin, 32-byte records
  FileRun mem;         // LogName.mem, 256-byte records
};

// The wire form.
std::string EncodeEvent(const ShareEvent& e);
// Reads and checks an event that arrived on `subject` (empty: the subject
// is not checked, as for the local journal). False with a short reason in
// `why` for anything not exactly right: not JSON, another version, a field
// missing or of the wrong kind, a position name or subject that do not
// match, too large, records that the logger could not have written.
bool DecodeEvent(std::string_view data, std::string_view subject, std::string_view shareName,
                 ShareEvent& e, std::string& why);

// A record a position could have written (band, mode, dates, texts, ...).
bool IsSharedRecordSound(const uint8_t rec[kQsoRecordSize]);
// A memo record without control bytes in its text.
bool IsSharedMemoSound(const uint8_t rec[kMemoRecordSize]);

// The message id the server de-duplicates on: "POSITION-SEQ".
std::string MessageIdOf(std::string_view position, uint64_t seq);

// ---- presence ---------------------------------------------------------
// A running position tells the station every few seconds that it is there
// and which band and mode it is on, in a plain message on a subject beside
// the stream's (nothing of it is stored): "tavo-here.NAME.POSITION",
// {"v":1, "pos", "band", "mode"} and "gone": true when it leaves.
inline constexpr std::size_t kMaxPresenceBytes = 256;
std::string PresencePrefixOf(std::string_view shareName);  // "tavo-here.NAME."
std::string PresenceSubjectOf(std::string_view shareName, std::string_view position);

struct Presence {
  std::string position;
  int band = 0;  // 0 .. kBandCount-1
  int mode = 0;  // 0 .. kModeCount-1
  bool gone = false;
};
std::string EncodePresence(const Presence& p);
// Reads and checks a presence message that arrived on subject: false with
// a short reason for anything not exactly right (size, JSON, fields, the
// position's name or its subject, band or mode out of range).
bool DecodePresence(std::string_view data, std::string_view subject, std::string_view shareName,
                    Presence& p, std::string& why);
