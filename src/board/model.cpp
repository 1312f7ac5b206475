// The station's picture. The score state is the log core's own (rules.h):
// the station's contacts stand in one LogList in station order (one
// position: its log's order; several: the station order of record/dupes.h)
// and are scored by RecomputeScore after a change and by MarkMultiplier and
// ScoreContact for each contact added, as the logger does, so every figure
// is the DATA window's, dupes kept in the log included. The hour counts are the QSO graph's
// (CountQsosPerHour), the missing multipliers the multipliers window's.
#include "board/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "log/rules.h"
#include "log/windows.h"
#include "platform/sjis.h"
#include "record/dupes.h"
#include "tools/graph.h"

namespace {

constexpr std::size_t kRecentCount = 20;
constexpr std::size_t kAppendBatch = 64;  // contacts added one by one at most

// Tenths of contacts per hour of count contacts over span seconds, rounded
// half up as the Rates window does.
double RatePerHour(long count, int64_t span) {
  if (span <= 0) return 0.0;
  long long tenths = (2LL * count * 36000 + span) / (2 * span);
  return static_cast<double>(tenths) / 10.0;
}

std::string Trimmed(const char* p, std::size_t n) {
  std::string_view s(p, n);
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string HhMm(int16_t time) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(time));
  return buf;
}

nlohmann::json RatesJson(const BoardRates& r) {
  return {{"last10", r.last10}, {"last100", r.last100}, {"last60", r.last60}};
}

}  // namespace

// The station's contacts in one list for the rules, and beside each node
// the position it belongs to and its time.
struct BoardModel::Station {
  LogList list;
  std::vector<QsoNode*> nodes;
  std::vector<int> owner;
  std::vector<int64_t> stamps;
  ~Station() { ResetLogList(list); }
};

BoardModel::BoardModel() : station_(std::make_unique<Station>()) {
  ResetScore();
}

BoardModel::~BoardModel() = default;

BoardPosition& BoardModel::Position(const std::string& name) {
  for (auto& p : positions_)
    if (p->name == name) return *p;
  positions_.push_back(std::make_unique<BoardPosition>());
  positions_.back()->name = name;
  return *positions_.back();
}

bool BoardModel::HasPosition(const std::string& name) const {
  for (const auto& p : positions_)
    if (p->name == name) return true;
  return false;
}

void BoardModel::ReplaceContacts(const std::string& name, std::vector<QsoRecord> records) {
  BoardPosition& p = Position(name);
  p.records = std::move(records);
  p.stamps.clear();
  RebuildStation();
}

void BoardModel::AppendContacts(const std::string& name, const std::vector<QsoRecord>& records) {
  BoardPosition& p = Position(name);
  int who = 0;
  while (positions_[who].get() != &p) ++who;
  Station& s = *station_;
  p.records.insert(p.records.end(), records.begin(), records.end());
  // Scored as the contact loop scores a contact it logs, when that gives
  // what a rebuild would: each new contact goes at the end of the station
  // order and is no dupe (the logger never logs one, but a file written by
  // other means may hold one). Anything else is a rebuild.
  // A batch of many (a log read for the first time, a catch-up) costs a
  // rebuild's one pass whatever it holds.
  bool atEnd = records.size() <= kAppendBatch;
  const QsoRecord* last = s.nodes.empty() ? nullptr : &s.nodes.back()->record;
  const std::string* lastName = s.nodes.empty() ? nullptr : &positions_[s.owner.back()]->name;
  for (const QsoRecord& r : records) {
    if (!atEnd) break;
    if (last && positions_.size() > 1 && StationOrderBefore(r, name, *last, *lastName))
      atEnd = false;
    last = &r;
    lastName = &name;
  }
  for (std::size_t k = 0; atEnd && k < records.size(); ++k) {
    if (CheckDuplicate(s.list, records[k])) atEnd = false;
    for (std::size_t j = 0; atEnd && j < k; ++j)
      if (DupeKeyOf(CallPart(records[j])).View() == DupeKeyOf(CallPart(records[k])).View() &&
          records[j].band == records[k].band)
        atEnd = false;
  }
  if (!atEnd) {
    RebuildStation();
    return;
  }
  const int64_t now = std::time(nullptr);
  for (const QsoRecord& r : records) {
    QsoRecord e = r;
    MarkMultiplier(e);
    ScoreContact(e);
    QsoNode* n = AppendNode(s.list, e);
    if (!n) continue;
    NoteAppendedNode(s.list, n);
    int64_t t = ContactStamp(r, now);
    p.stamps.push_back(t);
    s.nodes.push_back(n);
    s.owner.push_back(who);
    s.stamps.push_back(t);
  }
}

void BoardModel::RebuildStation() {
  Station& s = *station_;
  ResetLogList(s.list);
  s.nodes.clear();
  s.owner.clear();
  s.stamps.clear();
  const int64_t now = std::time(nullptr);
  struct Ref {
    int who;
    std::size_t at;
  };
  std::vector<Ref> order;
  for (std::size_t k = 0; k < positions_.size(); ++k) {
    BoardPosition& p = *positions_[k];
    p.stamps.clear();
    p.stamps.reserve(p.records.size());
    for (std::size_t i = 0; i < p.records.size(); ++i) {
      p.stamps.push_back(ContactStamp(p.records[i], now));
      order.push_back({static_cast<int>(k), i});
    }
  }
  // One position: its log's order. Several: the station order, the one
  // the positions' own windows judge dupes in.
  if (positions_.size() > 1)
    std::stable_sort(order.begin(), order.end(), [&](const Ref& a, const Ref& b) {
      const BoardPosition& pa = *positions_[a.who];
      const BoardPosition& pb = *positions_[b.who];
      return StationOrderBefore(pa.records[a.at], pa.name, pb.records[b.at], pb.name);
    });
  for (const Ref& r : order) {
    BoardPosition& p = *positions_[r.who];
    QsoNode* n = AppendNode(s.list, p.records[r.at]);
    if (!n) continue;
    s.nodes.push_back(n);
    s.owner.push_back(r.who);
    s.stamps.push_back(p.stamps[r.at]);
  }
  RecomputeScore(s.list);
}

void BoardModel::SetMemoLookup(const std::string& name, MemoLookup memo) {
  Position(name).memo = std::move(memo);
}

void BoardModel::SetOnline(const std::string& name, int online) {
  Position(name).online = online;
}

void BoardModel::SetNow(const std::string& name, int band, int mode) {
  BoardPosition& p = Position(name);
  p.nowBand = band;
  p.nowMode = mode;
}

void BoardModel::SetSource(std::string what, std::string notice) {
  source_ = std::move(what);
  notice_ = std::move(notice);
}

uint32_t BoardModel::TotalQsos() const {
  return ::TotalQsos();
}
uint32_t BoardModel::TotalMultipliers() const {
  return ::TotalMultipliers();
}
uint32_t BoardModel::CurrentScore() const {
  return ::CurrentScore();
}
BoardRates BoardModel::StationRates(int64_t now) const {
  return RatesOf(station_->stamps, now);
}
long BoardModel::StationContacts() const {
  return station_->list.count;
}

std::string BoardModel::Snapshot(int64_t now) const {
  using nlohmann::json;
  const Station& s = *station_;
  json doc;
  doc["now"] = now;
  doc["source"] = PageText(source_);
  doc["notice"] = PageText(notice_);

  json bands = json::array();
  uint32_t points = 0;
  for (int b = 0; b < kBandCount; ++b) {
    points += Score.BandPoints[b];
    bands.push_back({{"band", BandName(b)},
                     {"qsos", Score.BandQsos[b]},
                     {"mults", Score.MultiCount[b]},
                     {"points", Score.BandPoints[b]}});
  }
  doc["station"] = {{"qsos", ::TotalQsos()}, {"mults", ::TotalMultipliers()},
                    {"points", points},      {"score", ::CurrentScore()},
                    {"dupes", Score.Dupes},  {"contacts", s.list.count},
                    {"bands", bands},        {"rates", RatesJson(RatesOf(s.stamps, now))}};

  // The bands the missing multipliers are shown for: those with contacts
  // and those a position is on now.
  bool shownBand[kBandCount] = {};
  json positions = json::array();
  for (const auto& p : positions_) {
    json pj = {{"name", PageText(p->name)},
               {"qsos", p->records.size()},
               {"online", p->online < 0 ? json(nullptr) : json(p->online == 1)},
               {"rates", RatesJson(RatesOf(p->stamps, now))}};
    if (!p->records.empty()) {
      const QsoRecord& r = p->records.back();
      pj["band"] = BandName(r.band);
      pj["mode"] = ModeName(r.mode);
      pj["last"] = {{"call", PageText(Trimmed(r.call, kCallSize))},
                    {"time", HhMm(r.time)},
                    {"stamp", p->stamps.empty() ? -1 : p->stamps.back()}};
      if (r.band < kBandCount) shownBand[r.band] = true;
    }
    if (p->nowBand >= 0 && p->nowMode >= 0) {
      pj["band"] = BandName(p->nowBand);
      pj["mode"] = ModeName(p->nowMode);
      if (p->nowBand < kBandCount) shownBand[p->nowBand] = true;
    }
    positions.push_back(std::move(pj));
  }
  doc["positions"] = std::move(positions);

  const QsoGraphCounts graph = CountQsosPerHour(s.list);
  json hours = json::array();
  for (int k = 0; k < 24; ++k) {
    int hour = (kGraphFirstHour + k) % 24;
    hours.push_back({{"hour", hour}, {"count", graph.perHour[hour]}});
  }
  doc["graph"] = {{"scale", graph.scale}, {"hours", hours}};

  json missing = json::array();
  for (int b = 0; b < kBandCount; ++b) {
    if (Score.BandQsos[b] > 0) shownBand[b] = true;
    if (!shownBand[b]) continue;
    json groups = json::array();
    int worked = 0;
    for (const MultGroup& g : kMultGroups) {
      json codes = json::array();
      for (int i = g.first; i <= g.last; ++i) {
        if (Score.WorkedMultis[b][i])
          ++worked;
        else
          codes.push_back(MultiplierCode(i));
      }
      groups.push_back({{"label", g.label}, {"codes", codes}});
    }
    missing.push_back(
        {{"band", BandName(b)}, {"left", kMultiplierCount - worked}, {"groups", groups}});
  }
  doc["missing"] = std::move(missing);

  json recent = json::array();
  for (std::size_t k = 0; k < kRecentCount && k < s.nodes.size(); ++k) {
    std::size_t i = s.nodes.size() - 1 - k;
    const QsoRecord& r = s.nodes[i]->record;
    const BoardPosition& p = *positions_[s.owner[i]];
    std::string memo = r.memoNo && p.memo ? p.memo(r.memoNo) : std::string();
    char date[8];
    std::snprintf(date, sizeof date, "%02u-%02u", r.month % 100u, r.day % 100u);
    recent.push_back({{"date", date},
                      {"time", HhMm(r.time)},
                      {"call", PageText(Trimmed(r.call, kCallSize))},
                      {"rst", PageText(ReportText(r))},
                      {"rcvd", PageText(Trimmed(r.rcvd, kRcvdSize))},
                      {"band", PageText(BandName(r.band))},
                      {"mode", ModeName(r.mode)},
                      {"points", r.points},
                      {"newMulti", r.newMulti == 1 && !IsCountedDupe(r)},
                      {"dupe", IsCountedDupe(r)},
                      {"memo", PageText(memo)},
                      {"position", PageText(p.name)}});
  }
  doc["recent"] = std::move(recent);
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<QsoRecord> DecodeRecords(const uint8_t* p, std::size_t count) {
  std::vector<QsoRecord> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(DecodeRecord(p + i * kQsoRecordSize));
  return out;
}

int64_t ContactStamp(const QsoRecord& r, int64_t now) {
  int hour = r.time / 100, minute = r.time % 100;
  if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31 || r.time < 0 || hour > 24 ||
      minute > 59)
    return -1;
  // mktime is slow and a log has few dates: the local midnight of each date
  // is kept, and the year of now for the last now asked about.
  struct Cache {
    int64_t now = INT64_MIN;
    int year = 0;
    int64_t midnight[2][12][31];
    bool known[2][12][31];
  };
  thread_local Cache c;
  if (c.now != now) {
    std::time_t nowT = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&nowT, &local);
    if (c.year != local.tm_year + 1900) std::memset(c.known, 0, sizeof c.known);
    c.year = local.tm_year + 1900;
    c.now = now;
  }
  auto at = [&](int back) {
    int64_t& m = c.midnight[back][r.month - 1][r.day - 1];
    if (!c.known[back][r.month - 1][r.day - 1]) {
      std::tm t{};
      t.tm_year = c.year - back - 1900;
      t.tm_mon = r.month - 1;
      t.tm_mday = r.day;
      t.tm_isdst = -1;
      m = static_cast<int64_t>(std::mktime(&t));
      c.known[back][r.month - 1][r.day - 1] = true;
    }
    // 2400 is midnight at the end of the day.
    return m + hour * 3600 + minute * 60;
  };
  int64_t t = at(0);
  if (t > now + 86400) t = at(1);
  return t;
}

BoardRates RatesOf(const std::vector<int64_t>& stamps, int64_t now) {
  BoardRates r;
  const std::size_t n = stamps.size();
  // The log keeps minutes: two stamps in one minute are a minute apart.
  auto over = [&](std::size_t count) {
    if (n < count) return 0.0;
    int64_t a = stamps[n - count], b = stamps[n - 1];
    if (a < 0 || b < 0) return 0.0;
    return RatePerHour(static_cast<long>(count), std::max<int64_t>(b - a, 60));
  };
  r.last10 = over(10);
  r.last100 = over(100);
  for (int64_t t : stamps)
    if (t >= 0 && t > now - 3600 && t <= now) ++r.last60;
  return r;
}

std::string PageText(std::string_view sjis) {
  std::string u = SjisToUtf8(sjis);
  std::string out;
  out.reserve(u.size());
  for (char c : u) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20)
      AppendUtf8(out, 0x2400 + b);
    else if (b == 0x7F)
      AppendUtf8(out, 0x2421);
    else
      out += c;
  }
  return out;
}
