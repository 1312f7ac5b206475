// tavo-station: the station's one log from a position's replicas, every
// position's contacts in station order, as a log file pair that the
// converter and tavo-export read like any other (NAME-station.bin and
// .mem), with NAME-station.pos naming the position of each contact, one
// line per record, and NAME-station.frq with the radio's frequencies this
// position kept for its own contacts (written only when it kept some).
// Marks and points follow the station's rules: of the contacts of one
// station on one band the first counts, the later ones are dupes (0
// points, no multiplier).
#pragma once

#include <string>
#include <vector>

// Writes the three files for the log name; false with why.
bool WriteStationLog(const std::string& logName, std::string& why, long& contacts);
// The program: tavo-station [--help] LOGNAME. Exit 0 written, 1 otherwise.
int StationMain(const std::vector<std::string>& args);
