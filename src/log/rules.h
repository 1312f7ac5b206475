// The contest rules: which exchanges are valid, the points and multipliers
// of a contact, the score state over the whole log, the duplicate check and
// the two notices drawn from them (the DUPE notice and the F9 multiplier
// check). Owns the score state, the duplicate-check results and the index
// that keeps the duplicate check fast over large logs. The records and the
// list are log/record.h's; loading and writing them are log/persist.h's; the
// DATA window that shows the score is the windows' business.
#pragma once

#include <cstdint>
#include <string_view>

#include "record/record.h"

// The score state, rebuilt from the list whenever the log changes other
// than by appending a contact.
struct ScoreState {
  bool WorkedMultis[kBandCount][kMultiplierCount];  // band x multiplier worked
  uint32_t MultiCount[kBandCount];                  // multipliers per band
  uint32_t BandPoints[kBandCount];                  // points per band
  uint32_t BandQsos[kBandCount];                    // contacts per band (dupes not)
  uint32_t Dupes;  // contacts kept in the log as dupes, which count nothing
};
extern ScoreState Score;

// What the last duplicate check found, and the dupe notice's switch.
struct DupeCheckState {
  QsoNode* LastMatch;         // the duplicate found (the walk's stop), or none
  bool WorkedElsewhere;       // the station is in the log on another band
  QsoNode* FirstElsewhere;    // its first contact on another band, or none
  bool DupeBeep;              // the notice sounds 750 Hz (on; -B- turns it off)
  const char* MatchPosition;  // the other position that logged LastMatch, or none
};
extern DupeCheckState Dupe;

// The other positions of a station that shares one log (share/). While
// set, the duplicate check also finds their contacts, and every rebuild of
// the score state ends with the station's figures.
struct StationRules {
  // Another position's contact of the station (its dupe key) on band, or
  // none; *position names that position.
  const QsoNode* (*findDupe)(std::string_view key, uint8_t band, const char** position);
  // The score state made the station's (after the list's own rebuild).
  void (*rescore)(LogList& own);
};
extern StationRules Station;

// Clears the score state and the check results, DupeBeep on, the index
// emptied (start-up and tests).
void ResetScore();

// The exchange text: rcvd up to its first space.
ShortStr<9> ExchangeText(const QsoRecord& r);
// The exchange is one of the 71 multiplier codes.
bool IsValidExchange(const QsoRecord& r);
// The index 0..70 of a valid exchange; -1 for any other.
int MultiplierIndex(const QsoRecord& r);
// A record the logger could have written: band 0..11, mode 0..3, a valid
// exchange. Any other record (a damaged or foreign file) is kept in the log
// as it is but scores and multiplies nothing.
bool IsScorable(const QsoRecord& r);
// A contact the score keeps out as a dupe, after RecomputeScore: one that
// could score and scored nothing.
bool IsCountedDupe(const QsoRecord& r);

// Sets newMulti to 1 when the record is the first of its multiplier on its
// band (the worked table and MultiCount follow), else to 0.
void MarkMultiplier(QsoRecord& r);
// Sets points: 1 for a domestic area, 5 for a continent; BandQsos and
// BandPoints follow.
void ScoreContact(QsoRecord& r);
// The score state from the list: MarkMultiplier and ScoreContact on every
// node in order (their newMulti and points are rewritten); the caller
// redraws the DATA window (UpdateScore) where it is shown. A dupe (a later
// contact of a station on a band it has counted on, record/dupes.h) stays
// in the list with newMulti and points 0 and is counted in Dupes only; it
// is told only while the duplicate index has memory.
// Also rebuilds the duplicate index: every change to the list other than
// AppendContact must be followed by it (each such change rebuilds the score
// anyway).
void RecomputeScore(LogList& list);

uint32_t TotalQsos();
uint32_t TotalMultipliers();
// (sum of points) x (sum of multipliers), in 32 bits.
uint32_t CurrentScore();

// The duplicate check of a contact being entered: true when the station
// (its dupeKey) is in the list on the same band; sets LastMatch,
// WorkedElsewhere and FirstElsewhere.
bool CheckDuplicate(LogList& list, const QsoRecord& r);
// The edit-mode form: the contact at file position editPos (0-based) is the
// one being edited and never its own duplicate; WorkedElsewhere stays off.
bool CheckDuplicateInEdit(LogList& list, const QsoRecord& r, long editPos);
// A node was linked at the end of the list (AppendContact does this).
void NoteAppendedNode(LogList& list, QsoNode* node);

// The DUPE notice on the entry line at screenRow (23 normally, the edited
// row in edit mode): "DUPE!!!!  ", the tone or a pause of 400 ms, the call in
// colour 13 (on red in edit mode), the earlier contact on the bottom line of
// the log window until a key is pressed.
void ShowDupe(const QsoRecord& r, int screenRow, bool editMode);
// The F9 pop-up: the code and its area with "交信済みです" or "ニューマルチです"
// for the record's band, or "このナンバーは無効です"; waits for a key.
void MultiplierCheck(const QsoRecord& r);
