// The rig thread, the slot it fills, the entry line's follow step and the
// rig field. The thread is the only caller of the back end; the main thread
// only reads the slot. The slot is one 64-bit atomic (status, mode and
// frequency packed), so a reading is never seen half written and neither
// side ever waits for the other.
#include "rig/rig.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <iterator>

#include "platform/exitchain.h"
#include "platform/video.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

constexpr uint64_t kHzMask = (uint64_t{1} << 40) - 1;

uint64_t Pack(const RigReading& r) {
  return (r.hz & kHzMask) | (uint64_t{static_cast<uint8_t>(r.mode)} << 40) |
         (uint64_t{static_cast<uint8_t>(r.status)} << 48);
}

RigReading Unpack(uint64_t v) {
  return RigReading{static_cast<RigStatus>((v >> 48) & 0xFF),
                    static_cast<RigMode>((v >> 40) & 0xFF), v & kHzMask};
}

// Shared with the rig thread: the slot, the stop request and a tuning
// request (frequency and mode packed as in the slot, kTuneValid set; 0 for
// none), which the thread takes and makes.
std::atomic<uint64_t> slot{0};
std::atomic<uint64_t> tuneRequest{0};
constexpr uint64_t kTuneValid = uint64_t{1} << 63;
std::atomic<bool> stopRequested{false};
std::atomic<bool> threadDone{false};

// Main thread only.
struct RigState {
  const RigBackend* backend;  // nullptr: hamlib
  bool running;               // a thread was started and not yet joined
  pthread_t thread;
  RigConfig config;       // read by the thread; written before it starts only
  bool fieldShown;        // the rig field has been drawn since start
  uint64_t shownSlot;     // the slot value the field shows
  std::string shownText;  // the field's text as drawn (kRigFieldWidth), or empty
  uint8_t shownAttr;      // and its colour
  int appliedBand;        // the rig band last handed to the entry line, -1 none
  int appliedMode;        // the log mode likewise
  // Tuning: the entry's band and mode at the last step (-1 before the
  // first), the last frequency read on each band, a setting held back.
  int entryBand, entryMode;
  uint64_t lastHz[12];
  bool pending;
  uint64_t pendingHz;
  int pendingMode;
} Rig = {nullptr, false, {}, {}, false, 0, {}, 0, -1, -1, -1, -1, {}, false, 0, -1};

const RigBackend& Backend() {
  return Rig.backend ? *Rig.backend : HamlibRig;
}

// Sleeps ms, or less when a stop or a tuning is asked for.
void PauseUnlessStopped(int ms) {
  for (int done = 0; done < ms && !stopRequested.load() && !tuneRequest.load(); done += 10) {
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
}

bool Permanent(RigStatus s) {
  return s == RigStatus::UnknownModel || s == RigStatus::BadSetting || s == RigStatus::NoHamlib;
}

void* RigThread(void*) {
  const RigBackend& b = Backend();
  // A copy of its own: on a fatal error the program may end while the
  // thread is still inside an open.
  const RigConfig config = Rig.config;
  bool open = false;
  while (!stopRequested.load()) {
    if (!open) {
      RigStatus s = b.open(config);
      if (s != RigStatus::Online) {
        PublishRigReading({s, RigMode::Unknown, 0});
        // A setting that cannot work does not get better by asking again.
        if (Permanent(s)) break;
        PauseUnlessStopped(kRigRetryMs);
        continue;
      }
      open = true;
    }
    // A tuning asked for is made before the next reading, which shows it.
    if (uint64_t t = tuneRequest.exchange(0); t & kTuneValid) {
      if (b.tune) b.tune(t & kHzMask, static_cast<RigMode>((t >> 40) & 0xFF));
    }
    RigReading r{RigStatus::Online, RigMode::Unknown, 0};
    RigStatus s = b.read(r);
    if (s != RigStatus::Online || r.hz > kHzMask) {
      // Closed and opened again: a radio switched off and on, a rigctld
      // restarted or a USB adapter plugged back is picked up that way.
      b.close();
      open = false;
      PublishRigReading({s == RigStatus::Online ? RigStatus::BadReply : s, RigMode::Unknown, 0});
    } else {
      r.status = RigStatus::Online;
      PublishRigReading(r);
    }
    PauseUnlessStopped(kRigPollMs);
  }
  if (open) b.close();
  threadDone.store(true);
  return nullptr;
}

// Async-signal-safe: the thread stops at its next step; the descriptors go
// with the process.
void RigExitHandler() {
  stopRequested.store(true);
}

bool FieldIntact() {
  const uint8_t* cell = VideoRam + ((kRigFieldCol - 1) * 2);
  for (std::size_t i = 0; i < Rig.shownText.size(); ++i)
    if (cell[2 * i] != static_cast<uint8_t>(Rig.shownText[i]) || cell[2 * i + 1] != Rig.shownAttr)
      return false;
  return true;
}

bool StandardSpeed(uint32_t baud) {
  static const uint32_t kSpeeds[] = {300,   600,   1200,  2400,   4800,   9600,
                                     19200, 38400, 57600, 115200, 230400, 460800};
  for (uint32_t s : kSpeeds)
    if (s == baud) return true;
  return false;
}

// "host:port", "host" (port 4532, rigctld's own) or "[v6 address]:port".
bool HostAndPort(std::string_view v, std::string& out) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.empty()) return false;
  std::size_t colon = v.rfind(':');
  bool bracketed = v[0] == '[';
  if (colon == std::string_view::npos || (bracketed && v.rfind(']') > colon)) {
    out = std::string(v) + ":4532";
    return !bracketed || v.back() == ']';
  }
  std::string_view port = v.substr(colon + 1);
  if (colon == 0 || port.empty() || port.size() > 5) return false;
  uint32_t n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n < 1 || n > 65535) return false;
  out = std::string(v);
  return true;
}

}  // namespace

void UseRig(const RigBackend* backend) {
  Rig.backend = backend;
}

bool RigConfigFromSettings(RigConfig& config, RigStatus& status) {
  config = RigConfig{};
  status = RigStatus::Connecting;
  if (!Settings.RigHost.Empty()) {
    config.model = kRigctldModel;
    if (!HostAndPort(Settings.RigHost.View(), config.device)) status = RigStatus::BadSetting;
    return true;
  }
  if (Settings.RigModel == 0) return false;
  config.model = Settings.RigModel;
  config.device = std::string(Settings.RigDevice.View());
  config.baud = Settings.RigBaud;
  if (config.model == kRigNotANumber) status = RigStatus::BadSetting;
  if (config.baud != 0 && !StandardSpeed(config.baud)) status = RigStatus::BadSetting;
  return true;
}

void StartRig() {
  if (Rig.running) return;
  Rig.fieldShown = false;
  Rig.shownText.clear();
  Rig.appliedBand = Rig.appliedMode = -1;
  RigStatus status;
  if (!RigConfigFromSettings(Rig.config, status)) {
    PublishRigReading({RigStatus::Off, RigMode::Unknown, 0});
    return;
  }
  // A setting that cannot work is told on the rig field.
  PublishRigReading({status, RigMode::Unknown, 0});
  if (status == RigStatus::BadSetting) return;
  RegisterExitHandler(RigExitHandler);
  stopRequested.store(false);
  threadDone.store(false);
  // The thread takes no asynchronous signals: they go to the main thread.
  sigset_t all, old;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, s);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  Rig.running = pthread_create(&Rig.thread, nullptr, RigThread, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!Rig.running) PublishRigReading({RigStatus::CannotOpen, RigMode::Unknown, 0});
}

void StopRig() {
  if (!Rig.running) return;
  stopRequested.store(true);
  // One poll in a stalled hamlib call lasts at most its timeout (about a
  // second); a thread still inside one after two is left to end with us.
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 2;
  if (pthread_timedjoin_np(Rig.thread, nullptr, &until) != 0) pthread_detach(Rig.thread);
  Rig.running = false;
}

bool RigThreadRunning() {
  return Rig.running && !threadDone.load();
}

RigReading RigNow() {
  return Unpack(slot.load(std::memory_order_acquire));
}

void PublishRigReading(const RigReading& r) {
  slot.store(Pack(r), std::memory_order_release);
}

bool RigFollow(bool mayChange, RigChange& change) {
  change = RigChange{-1, -1};
  uint64_t v = slot.load(std::memory_order_acquire);
  // Also drawn again when something else has drawn over the field (a
  // screen cleared and redrawn around it) while the reading stayed.
  if (!Rig.fieldShown || v != Rig.shownSlot || !FieldIntact()) {
    Rig.shownSlot = v;
    Rig.fieldShown = true;
    ShowRigField();
  }
  RigReading r = Unpack(v);
  if (r.status != RigStatus::Online) {
    // Whatever the radio says once it is back is followed again.
    Rig.appliedBand = Rig.appliedMode = -1;
    return false;
  }
  int band = RigBandOf(r.hz);
  if (band < 0 || !Settings.BandEnabled[band]) {
    // Outside the bands in use nothing follows; coming back in does.
    Rig.appliedBand = -1;
    return false;
  }
  int mode = RigLogMode(r.mode);
  if (mode < 0) Rig.appliedMode = -1;
  bool newBand = band != Rig.appliedBand;
  bool newMode = mode >= 0 && mode != Rig.appliedMode;
  if (!mayChange || (!newBand && !newMode)) return false;
  if (newBand) change.band = Rig.appliedBand = band;
  if (newMode) change.mode = Rig.appliedMode = mode;
  return true;
}

uint64_t BandStartFor(int band, int mode) {
  // CW, phone (SSB and AM), FM; inside the band edges of bands.h.
  static const uint64_t kStart[12][3] = {
      {1'810'000, 1'907'500, 1'907'500},              // 1.9
      {3'510'000, 3'535'000, 3'535'000},              // 3.5
      {7'010'000, 7'060'000, 7'060'000},              // 7
      {14'010'000, 14'150'000, 14'150'000},           // 14
      {21'010'000, 21'150'000, 21'150'000},           // 21
      {28'010'000, 28'300'000, 29'200'000},           // 28
      {50'050'000, 50'150'000, 51'000'000},           // 50
      {144'050'000, 144'200'000, 145'000'000},        // 144
      {430'050'000, 430'200'000, 433'000'000},        // 430
      {1'294'000'000, 1'294'500'000, 1'295'000'000},  // 1200
      {2'400'050'000, 2'400'100'000, 2'427'000'000},  // 2400
      {5'760'050'000, 5'760'100'000, 5'760'500'000},  // 5600
  };
  if (band < 0 || band >= 12) return 0;
  return kStart[band][mode == 1 ? 0 : mode == 2 ? 2 : 1];
}

RigMode RigModeFor(int mode, uint64_t hz) {
  switch (mode) {
    case 1:
      return RigMode::Cw;
    case 2:
      return RigMode::Fm;
    case 3:
      return RigMode::Am;
    default:
      return hz < 10'000'000 ? RigMode::Lsb : RigMode::Usb;
  }
}

void RigTuneStep(int band, int mode, bool transmitting) {
  if (!Settings.RigTune) return;
  const RigReading r = RigNow();
  const bool online = r.status == RigStatus::Online;
  const int radioBand = online ? RigBandOf(r.hz) : -1;
  if (radioBand >= 0) Rig.lastHz[radioBand] = r.hz;
  const bool first = Rig.entryBand < 0;
  const bool bandChanged = band != Rig.entryBand, modeChanged = mode != Rig.entryMode;
  Rig.entryBand = band;
  Rig.entryMode = mode;
  if (first || !online) return;
  if (bandChanged || modeChanged) {
    // What the radio is on already is not set again: a change that came
    // from following the radio ends here.
    const bool needBand = bandChanged && radioBand != band;
    const bool needMode = (needBand || modeChanged) && RigLogMode(r.mode) != mode;
    if (needBand || needMode) {
      Rig.pending = true;
      Rig.pendingHz = 0;
      if (needBand) {
        const uint64_t last = band >= 0 && band < 12 ? Rig.lastHz[band] : 0;
        Rig.pendingHz = last ? last : BandStartFor(band, mode);
      }
      Rig.pendingMode = mode;
    }
  }
  if (!Rig.pending || transmitting || !Rig.running) return;
  const uint64_t hz = Rig.pendingHz ? Rig.pendingHz : r.hz;
  const RigMode m = RigModeFor(Rig.pendingMode, hz);
  tuneRequest.store(kTuneValid | (Rig.pendingHz & kHzMask) |
                    (uint64_t{static_cast<uint8_t>(m)} << 40));
  Rig.pending = false;
}

std::string RigFieldText(const RigReading& r) {
  // By RigStatus: why there is no reading.
  static const char* const kWhy[] = {
      "",                  // Off
      "",                  // Connecting
      "",                  // Online
      " (no answer)",      // NoAnswer
      " (cannot open)",    // CannotOpen
      " (bad reply)",      // BadReply
      " (unknown model)",  // UnknownModel
      " (not serial)",     // NotSerial
      " (bad setting)",    // BadSetting
      " (no hamlib)",      // NoHamlib
  };
  static_assert(std::size(kWhy) == static_cast<std::size_t>(RigStatus::NoHamlib) + 1);
  auto status = static_cast<unsigned>(r.status);
  if (r.status == RigStatus::Off) return "";
  if (r.status != RigStatus::Online)
    return std::string("no rig") + (status < std::size(kWhy) ? kWhy[status] : "");
  char text[40];
  std::snprintf(text, sizeof text, "%llu.%02llu kHz %s",
                static_cast<unsigned long long>(r.hz / 1000),
                static_cast<unsigned long long>(r.hz % 1000 / 10), RigModeName(r.mode));
  return text;
}

void ShowRigField() {
  RigReading r = RigNow();
  // Without a rig in the settings the top row has no rig field.
  if (r.status == RigStatus::Off) return;
  std::string text = RigFieldText(r);
  text.resize(kRigFieldWidth, ' ');
  Rig.shownAttr = r.status == RigStatus::Online ? 11 : 12;
  PutString(kRigFieldCol, 1, Rig.shownAttr, text);
  Rig.shownText = text;
}

void ResetRig() {
  StopRig();
  Rig.backend = nullptr;
  Rig.fieldShown = false;
  Rig.shownSlot = 0;
  Rig.shownText.clear();
  Rig.appliedBand = Rig.appliedMode = -1;
  Rig.entryBand = Rig.entryMode = -1;
  for (uint64_t& hz : Rig.lastHz) hz = 0;
  Rig.pending = false;
  tuneRequest.store(0);
  stopRequested.store(false);
  threadDone.store(false);
  PublishRigReading({RigStatus::Off, RigMode::Unknown, 0});
}
