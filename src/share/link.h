// The station's link to the NATS servers: one thread of its own that
// connects (and reconnects) to the servers, creates the station's stream
// when it does not exist yet, publishes the position's events in order,
// each with its message id and waiting for the server's acknowledgement,
// and reads every position's events from the stream from where this
// position had reached. Nothing here touches the logger's state or files:
// what arrives is checked (share/event.h) and handed over in a queue, and
// the idle chain is woken to take it. A server that is down, slow or
// refusing only leaves events waiting; no caller ever waits on the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "share/event.h"

struct LinkConfig {
  std::vector<std::string> urls;  // nats:// or tls:// URLs
  std::string credsPath;          // .creds or user/password file, or empty
  std::string shareName;          // the station log's name
  std::string position;           // this position
  uint64_t startAfter = 0;        // the stream sequence reached: read from the next one
  uint64_t ownLast = 0;           // the last sequence number this position has used
  bool announce = true;           // tell the station this position is there (a reader: no)
};

// Presence: every position heard within kPresentForMs, with the band and
// mode it announced last. Each running position announces itself every
// kAnnounceEveryMs, at once when its band or mode changes or a position
// it did not know appears, and with "gone" when it stops.
inline constexpr int kAnnounceEveryMs = 5000;
inline constexpr int kPresentForMs = 15000;
struct PresentPosition {
  std::string position;
  int band = 0, mode = 0;
  bool operator==(const PresentPosition&) const = default;
};

// What the link hands to the logger.
struct LinkItem {
  enum Kind : uint8_t {
    Event,    // an event of a position (also this one's own, for rebuilds)
    Acked,    // the server has stored this position's event `seq`
    Up,       // connected, stream ready, reading
    Down,     // no server (text: why, secrets never in it)
    Refused,  // something from the network that was not applied (text: why)
    Reread,   // the re-read of a position's subject has ended
    Stale,    // the stream holds events of this position newer than ownLast
    Present,  // who is present now changed (present, settled)
  } kind;
  ShareEvent event;                      // Event
  uint64_t streamSeq = 0;                // Event: its place in the stream; Reread: unused
  bool fromReread = false;               // Event: came from a re-read (not the live read)
  uint64_t seq = 0;                      // Acked: the event; Stale: the stream's last own seq
  std::string text;                      // Down, Refused, Stale
  std::vector<PresentPosition> present;  // Present: by name, this position too once heard
  bool settled = false;  // Present: listened long enough that one not heard is not there
};

// Starts the thread (sharing on). Safe to call once.
void StartLink(const LinkConfig& config);
// Asks the thread to stop and joins it (at most about two seconds).
void StopLink();
// Asks it to stop without waiting (exit chain, signal handlers).
void RequestLinkStop();
bool LinkRunning();

// An event to send, in sequence order; sent when the link is up.
void LinkSend(uint64_t seq, std::string data);
// After a Stale item: this position's log has been taken from the stream
// up to ownLast; what was waiting is dropped and sending goes on.
void LinkAdopt(uint64_t ownLast);
// Reads position's subject from the stream's start again (a gap); the
// events come as Event items with fromReread, then one Reread item.
void LinkReread(const std::string& position);
// What the link has handed over since the last call, at most max items
// (the rest wakes the idle chain again).
void LinkTake(std::vector<LinkItem>& out, std::size_t max = SIZE_MAX);
// The band and mode this position is on now, announced from here on.
void LinkSetHere(int band, int mode);
// Events handed to LinkSend and not yet acknowledged.
std::size_t LinkWaiting();

// The user and password of a user/password file ("user NAME" and
// "password SECRET" lines, or two lines: the user, then the password).
// False when the file holds neither form; a .creds file is told apart by
// its "BEGIN NATS USER JWT" line.
bool ReadUserPassword(const std::string& text, std::string& user, std::string& password);
bool IsCredsFile(const std::string& text);
// The URL list of SHARE: comma separated, blanks around each dropped.
std::vector<std::string> SplitUrls(const std::string& value);
// A URL without any user:password@ part (what may be shown or logged).
std::string UrlForDisplay(const std::string& url);

// Reads every event of one position from the stream, synchronously, with
// a deadline (start-up's rebuild question, before the logger runs; the
// link thread is not running then). False when no server answered.
bool ReadPositionFromStream(const LinkConfig& config, const std::string& position, int timeoutMs,
                            std::vector<ShareEvent>& events, std::string& why);
