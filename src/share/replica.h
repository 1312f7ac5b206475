// The copies of the station's logs that a position keeps: for every
// position its LogName.bin and LogName.mem as its events have made them,
// the last sequence number applied, and how far the stream has been read.
// Owns the images, applying events to them and their files in the share
// directory (one file per position, written whole through a temporary file
// and renamed, then the state file), so that a crash leaves every image as
// it was or as it became.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "share/event.h"

struct PositionImage {
  std::string name;
  std::vector<uint8_t> bin;  // 32-byte records
  std::vector<uint8_t> mem;  // 256-byte records
  uint64_t applied = 0;      // the last sequence number applied
  bool dirty = false;        // changed since it was last saved
  long edits = 0;            // changes applied, for the views over it
};

// Applies one file change: records written at `at`, then the file cut or
// kept at `length`. False (the file untouched) when the run does not fit
// the file as it is (a record beyond its end).
bool ApplyRun(std::vector<uint8_t>& file, std::size_t recSize, const FileRun& run,
              std::string& why);
// Applies e, whose seq must be image.applied + 1.
bool ApplyEvent(PositionImage& image, const ShareEvent& e, std::string& why);

struct ReplicaStore {
  std::string dir;             // the share directory
  uint64_t streamReached = 0;  // stream sequence read up to
  std::map<std::string, PositionImage> positions;
};

// Loads every position file and the state from dir, creating dir when
// missing. A damaged file is set aside (renamed .bad) and told in err; its
// position is read from the stream again.
bool OpenReplicaStore(ReplicaStore& store, const std::string& dir, std::string& err);
// Writes the images changed since the last save, then the state.
bool SaveReplicaStore(ReplicaStore& store, std::string& err);
// Writes one image now (the own mirror, before its event is published).
bool SaveImage(const ReplicaStore& store, PositionImage& image, std::string& err);

// A whole file written through dir/NAME.tmp, synced, renamed, directory synced.
bool WriteFileAtomic(const std::string& path, const std::string& data, std::string& err);
bool ReadWholeFile(const std::string& path, std::string& data);
