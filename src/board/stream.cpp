// Following the stream. Events of a position come in its sequence order; a
// gap (an event missed while the link was down) reads that position's
// subject again from the start, and an event already applied is skipped.
#include "board/stream.h"

#include <poll.h>

#include <chrono>
#include <cstring>

#include "platform/idle.h"
#include "share/event.h"
#include "share/link.h"

namespace {

// Turns the items queued by the share link into calls on the board's model. Take drains the queue:
// Handle applies each event to its position's image and notes which positions changed, Feed passes
// their new records on, ShowPresence sets who is online, and Tell rewrites the source line. Start
// runs the same Take while it waits for a server, so the model may already hold contacts when it
// returns. images_ holds what the events built, shown_ the record bytes the model was last given.
std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

StreamFollower::StreamFollower(BoardModel& model, StreamSettings settings)
    : model_(model), settings_(std::move(settings)) {}

// Also covers a failed Start, which leaves the link running.
StreamFollower::~StreamFollower() {
  Stop();
}

bool StreamFollower::Start(int waitMs, std::string& error) {
  LinkConfig c;
  c.urls = settings_.urls;
  c.credsPath = settings_.credsPath;
  c.shareName = settings_.shareName;
  // Handle and ShowPresence skip this name, so the board never appears as a position on its own
  // page.
  c.position = kBoardReader;
  c.announce = false;  // a reader is no position
  StartLink(c);
  started_ = true;
  // A fixed end time, so items that arrive without bringing the link up cannot stretch the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    Take();
    if (up_) return true;
    // A reported failure ends the wait early, and its text becomes the error.
    if (!down_.empty()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd p{WakeFd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  std::string shown;
  for (const std::string& u : settings_.urls)
    shown += (shown.empty() ? "" : ",") + UrlForDisplay(u);
  error = shown + ": " + (down_.empty() ? std::string("no answer") : down_);
  return false;
}

int StreamFollower::WakeFd() const {
  return IdleWakeFd();
}

// started_ makes a second call harmless: BoardMain stops the stream, and the destructor does so
// again.
void StreamFollower::Stop() {
  if (started_) StopLink();
  started_ = false;
}

bool StreamFollower::Take() {
  // Cleared before the queue is emptied: an item arriving in between sets the wake again and is
  // found next time. The other way round, its wake could be lost.
  IdleWakeClear();
  std::vector<LinkItem> items;
  LinkTake(items);
  if (items.empty()) return false;
  // Holds each position once, so a burst of events for one position costs one Feed.
  std::vector<std::string> changed;
  for (const LinkItem& item : items) Handle(item, changed);
  for (const std::string& p : changed) Feed(p);
  if (presenceDue_) ShowPresence();
  Tell();
  return true;
}

void StreamFollower::Handle(const LinkItem& item, std::vector<std::string>& changed) {
  switch (item.kind) {
    case LinkItem::Event: {
      const ShareEvent& e = item.event;
      if (e.position == kBoardReader) return;
      PositionImage& img = images_[e.position];
      img.name = e.position;
      if (e.seq <= img.applied) return;  // applied already (a re-read)
      // With 7 applied, event 8 is applied, 7 is skipped and 10 is a gap. Event 10 is dropped here
      // and has to come again with the re-read.
      if (e.seq != img.applied + 1) {
        // A gap: the missing events are read again from the position's subject.
        if (!rereading_[e.position]) LinkReread(e.position);
        // Later events beyond the gap would otherwise each ask for another re-read.
        rereading_[e.position] = true;
        return;
      }
      std::string why;
      if (!ApplyEvent(img, e, why)) {
        ++refusedCount_;
        refused_ = e.position + " " + std::to_string(e.seq) + ": " + why;
        return;
      }
      ++applied_;
      for (const std::string& c : changed)
        if (c == e.position) return;
      changed.push_back(e.position);
      return;
    }
    case LinkItem::Up:
      up_ = true;
      down_.clear();
      return;
    case LinkItem::Down:
      up_ = false;
      down_ = item.text;
      return;
    case LinkItem::Refused:
      ++refusedCount_;
      refused_ = item.text;
      return;
    case LinkItem::Reread:
      // Clears the mark of every position, so a gap that is still open can ask again.
      rereading_.clear();
      return;
    case LinkItem::Present:
      present_ = item.present;
      settled_ = item.settled;
      // Only marked here; Take shows presence after the whole batch, when images_ knows the
      // batch's new positions too.
      presenceDue_ = true;
      return;
    default:
      return;
  }
}

void StreamFollower::Feed(const std::string& position) {
  PositionImage& img = images_[position];
  // Known once its records were handed over (a position may be on the
  // page before, as present); asked before shown_[] makes the entry.
  const bool known = shown_.count(position) > 0;
  std::vector<uint8_t>& shown = shown_[position];
  // Rounds down to whole records, so the bytes of an incomplete last record wait for a later call.
  const std::size_t whole = img.bin.size() / kQsoRecordSize * kQsoRecordSize;
  if (!known) {
    // The lookup keeps this pointer and reads the memo bytes as they are when asked, so later
    // memos need no new lookup. The entry in images_ must stay in place as long as the model can
    // call it.
    const std::vector<uint8_t>* mem = &img.mem;
    model_.SetMemoLookup(position, [mem](uint16_t no) -> std::string {
      // Memo numbers count from 1 and 0 means none. Number 3 starts after two records and needs at
      // least three in the buffer.
      if (no == 0 || std::size_t(no) * kMemoRecordSize > mem->size()) return {};
      return DecodeMemo(mem->data() + (no - 1) * kMemoRecordSize).Str();
    });
  }
  // When the bytes shown before are still an unchanged prefix, only the records after them are
  // appended. An edited or removed record fails this test and the whole list is replaced.
  if (known && whole >= shown.size() &&
      std::memcmp(img.bin.data(), shown.data(), shown.size()) == 0) {
    if (whole > shown.size())
      model_.AppendContacts(position, DecodeRecords(img.bin.data() + shown.size(),
                                                    (whole - shown.size()) / kQsoRecordSize));
  } else {
    model_.ReplaceContacts(position, DecodeRecords(img.bin.data(), whole / kQsoRecordSize));
  }
  shown.assign(img.bin.begin(), img.bin.begin() + static_cast<long>(whole));
}

// Online: heard announcing itself in the last seconds; offline: not heard
// although the board has listened long enough; otherwise not known.
void StreamFollower::ShowPresence() {
  presenceDue_ = false;
  for (const PresentPosition& p : present_) {
    if (p.position == kBoardReader) continue;
    // Names are not taken out here, so a position that falls silent stays on the page.
    onPage_.insert(p.position);
    model_.SetOnline(p.position, 1);
    model_.SetNow(p.position, p.band, p.mode);
  }
  for (const auto& [name, img] : images_) onPage_.insert(name);
  for (const std::string& name : onPage_) {
    bool heard = false;
    for (const PresentPosition& p : present_) heard = heard || p.position == name;
    if (heard) continue;
    model_.SetOnline(name, settled_ ? 0 : -1);
    model_.SetNow(name, -1, -1);
  }
}

void StreamFollower::Tell() {
  long contacts = 0;
  // Counts what the model was given, not what images_ holds, so the line agrees with the page.
  for (const auto& [name, shown] : shown_)
    contacts += static_cast<long>(shown.size() / kQsoRecordSize);
  std::string what = "following the stream of " + settings_.shareName + ": " +
                     Plural(static_cast<long>(shown_.size()), "position", "positions") + ", " +
                     Plural(contacts, "contact", "contacts");
  std::string notice;
  if (!up_ && !down_.empty())
    notice = "the stream is out of reach (" + down_ + "); the page shows what was read";
  // The count is not reset when the link returns, so this part of the notice stays. After a lost
  // link, "; " joins the two parts.
  if (refusedCount_) {
    if (!notice.empty()) notice += "; ";
    notice += Plural(refusedCount_, "event", "events") + " refused, the last: " + refused_;
  }
  model_.SetSource(what, notice);
}
