// The voice memory's PCM stream (platform/audio.h): one ALSA stream, playback
// or capture, 16-bit mono in periods of 256 frames with four periods of
// buffer, run by a thread that sleeps on a semaphore between transfers. The
// thread calls the card's period function once per period; the card does its
// own locking. A device that does not keep time is paced by CLOCK_MONOTONIC:
// playback stays at most one buffer ahead of the clock, capture never runs
// ahead of it. The test back end in the second half keeps what would reach
// the device and plays its periods when the tests ask.
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/tick.h"

#if defined(TAVO_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

// Carries the voice memory's samples between a card's period function and whichever back end is in
// place. The public functions keep the shared state (direction, rate, handlers and the atomic
// flags) and reach the device through the backend pointer. VoiceStreamOpen comes first;
// VoiceStreamStart then raises startPending and wakes the audio thread, which takes the flag, asks
// the card whether a transfer runs and moves periods until the card ends it. VoiceStreamClose
// raises quit and joins the thread. The test back end uses the same flags and handlers but runs
// its periods in the caller's thread.
VoiceStreamReport VoiceReport = {0, 0, 0, 0, false, INT64_MAX, 0, 0, 0};
VoiceTestRecord VoiceTest;

namespace {

constexpr int kPeriod = kVoicePeriodFrames;

char voiceDevice[128] = "";
std::atomic<const char*> streamError{""};
std::atomic<bool> failed{false};  // the device failed: the next open opens it anew
std::atomic<const VoiceStreamBackend*> backend{&AlsaVoiceStream};

const VoiceStreamBackend& Stream() {
  return *backend.load();
}
std::atomic<bool> isOpen{false};
std::atomic<bool> sounding{false};
// Holds the start request itself, while the semaphore only wakes the thread. Whoever takes it uses
// exchange, so several starts before that count as one.
std::atomic<bool> startPending{false};
std::atomic<bool> quit{false};
std::atomic<const VoiceCardHandlers*> handlers{nullptr};
// Plain variables, although the audio thread reads them: VoiceStreamOpen writes direction and
// streamRate only after the old thread is joined and before the new one is created.
VoiceDirection direction = VoiceDirection::Playback;
unsigned streamRate = 22050;

int64_t Now() {
  return Stream().now();
}

// With no card or no period function the answer is Stop, which ends a transfer or keeps one from
// beginning.
PeriodResult CardPeriod(int16_t* frames, int n) {
  const VoiceCardHandlers* h = handlers.load(std::memory_order_acquire);
  return h && h->period ? h->period(frames, n) : PeriodResult::Stop;
}

void CardLost() {
  const VoiceCardHandlers* h = handlers.load(std::memory_order_acquire);
  if (h && h->lost) h->lost();
}

// ---- ALSA ----------------------------------------------------------------

#if defined(TAVO_HAVE_ALSA)
constexpr int64_t kNsPerSec = 1000000000;

void SleepUntil(int64_t t) {
  Stream().sleepUntil(t);
}

// Deadlines come from the total frame count, not from adding up period lengths, so rounding does
// not build up. One period of 256 frames at 22050 Hz gives 11609977 ns.
int64_t FramesNs(int64_t frames) {
  return frames * kNsPerSec / streamRate;
}

constexpr snd_pcm_uframes_t kBufferFrames = 4 * kPeriod;

snd_pcm_t* pcm = nullptr;
snd_pcm_uframes_t bufferFrames = kBufferFrames;
pthread_t thread;
sem_t wake;

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The chain stops at the first failing call and leaves its code in rc for the caller's message.
// The rate must match exactly, but period and buffer size are requests: bufferFrames comes back
// with what the device granted, and RunTransfer paces playback by that.
bool Configure(snd_pcm_t* p, unsigned rate, int& rc) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_uframes_t period = kPeriod;
  bufferFrames = kBufferFrames;
  if ((rc = snd_pcm_hw_params_any(p, hw)) < 0 ||
      (rc = snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (rc = snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
      (rc = snd_pcm_hw_params_set_channels(p, hw, 1)) < 0 ||
      (rc = snd_pcm_hw_params_set_rate(p, hw, rate, 0)) < 0 ||
      (rc = snd_pcm_hw_params_set_period_size_near(p, hw, &period, nullptr)) < 0 ||
      (rc = snd_pcm_hw_params_set_buffer_size_near(p, hw, &bufferFrames)) < 0 ||
      (rc = snd_pcm_hw_params(p, hw)) < 0)
    return false;
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  // A start threshold of one period lets playback begin with the first period written instead of
  // waiting for a full buffer.
  if ((rc = snd_pcm_sw_params_current(p, sw)) < 0 ||
      (rc = snd_pcm_sw_params_set_start_threshold(p, sw, kPeriod)) < 0 ||
      (rc = snd_pcm_sw_params_set_avail_min(p, sw, kPeriod)) < 0 ||
      (rc = snd_pcm_sw_params(p, sw)) < 0)
    return false;
  return true;
}

int64_t ThreadCpuNs() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

// ns is the end of the audio handed over less the present time. With 1024 frames sent at 22050 Hz
// (46.4 ms) and 50 ms gone, it is about -3.6 ms and the period counts as dry.
void NoteQueued(int64_t ns) {
  if (ns < VoiceReport.minQueuedNs.load(std::memory_order_relaxed))
    VoiceReport.minQueuedNs.store(ns, std::memory_order_relaxed);
  if (ns < 0) VoiceReport.dryPeriods.fetch_add(1, std::memory_order_relaxed);
}

// Asks for a priority near the bottom of the FIFO range, 6 on Linux where the minimum is 1. A
// refusal is only recorded; the thread goes on with its ordinary scheduling.
void TryRealtime() {
  struct sched_param sp = {};
  sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 5;
  VoiceReport.realtime.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0);
}

// One period to or from the device; false when it failed for good.
bool Transfer(int16_t* buf) {
  // The device may take part of a period: after 100 of 256 frames the next call offers the
  // remaining 156 from buf + 100. A quit leaves the loop early and still returns true, so a
  // requested stop is not taken for a device failure.
  int done = 0;
  while (done < kPeriod && !quit.load(std::memory_order_relaxed)) {
    snd_pcm_sframes_t n = direction == VoiceDirection::Playback
                              ? snd_pcm_writei(pcm, buf + done, kPeriod - done)
                              : snd_pcm_readi(pcm, buf + done, kPeriod - done);
    if (n == -EAGAIN) continue;
    if (n < 0) {
      if (n == -EPIPE) VoiceReport.underruns.fetch_add(1, std::memory_order_relaxed);
      if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
      // Recovery leaves the stream prepared but not running. Playback restarts through the start
      // threshold when data is written; capture is started here.
      if (direction == VoiceDirection::Capture) snd_pcm_start(pcm);
      continue;
    }
    done += static_cast<int>(n);
  }
  return true;
}

// One transfer, from the first period to the last one played out. False
// when the device failed.
bool RunTransfer() {
  static int16_t buf[kPeriod];
  const bool play = direction == VoiceDirection::Playback;
  // Dropping discards what an earlier transfer left in the device, and prepare makes the stream
  // startable again.
  snd_pcm_drop(pcm);
  if (snd_pcm_prepare(pcm) < 0) return false;
  if (!play && snd_pcm_start(pcm) < 0) return false;
  const int64_t t0 = Now();
  const int64_t cpu0 = ThreadCpuNs();
  int64_t frames = 0;
  // How far the frame count may run ahead of the clock: a whole buffer for playback, nothing for
  // capture.
  const int64_t lead = play ? static_cast<int64_t>(bufferFrames) : 0;
  struct Account {  // the thread's time, however the transfer ends
    int64_t t0, cpu0;
    ~Account() {
      VoiceReport.cpuNs.fetch_add(ThreadCpuNs() - cpu0, std::memory_order_relaxed);
      VoiceReport.wallNs.fetch_add(Now() - t0, std::memory_order_relaxed);
    }
  } account{t0, cpu0};
  while (!quit.load(std::memory_order_relaxed)) {
    PeriodResult r = PeriodResult::More;
    // Playback asks the card before the transfer because the card fills the buffer; capture asks
    // after it, once there are samples to hand over.
    if (play) {
      r = CardPeriod(buf, kPeriod);
      if (r == PeriodResult::Stop) break;
      // Skipped for the first period, when nothing has been queued yet.
      if (frames > 0) NoteQueued(t0 + FramesNs(frames) - Now());
    }
    if (!Transfer(buf)) return false;
    if (frames == 0) VoiceReport.firstPeriodNs.store(Now(), std::memory_order_relaxed);
    frames += kPeriod;
    VoiceReport.periods.fetch_add(1, std::memory_order_relaxed);
    // With a 1024-frame buffer, playback first sleeps here after the fifth period: 1280 - 1024 =
    // 256 frames, so until 11.6 ms after t0 at 22050 Hz. A device that keeps time has normally
    // blocked that long already.
    if (frames > lead) SleepUntil(t0 + FramesNs(frames - lead));
    if (!play) r = CardPeriod(buf, kPeriod);
    if (r == PeriodResult::Last) {
      snd_pcm_drain(pcm);
      // A device that drains at once would end the message early; waiting out the full length by
      // the clock keeps sounding true until then.
      SleepUntil(t0 + FramesNs(frames));
      break;
    }
    if (r != PeriodResult::More) break;
  }
  return true;
}

void* StreamMain(void*) {
  TryRealtime();
  while (!quit.load()) {
    // After a wake the loop goes round again to test quit and the flag, so a surplus post costs
    // one extra pass and starts nothing.
    if (!startPending.exchange(false)) {
      while (sem_wait(&wake) != 0 && errno == EINTR) {
      }
      continue;
    }
    // A start that came while the last transfer was ending may have been
    // taken by it already.
    if (CardPeriod(nullptr, 0) != PeriodResult::More) continue;
    sounding.store(true);
    bool ok = RunTransfer();
    sounding.store(false);
    if (!ok) {
      streamError = "the sound device failed";
      // Set before the card is told, so the loss is already on record by then. The thread ends
      // here but isOpen stays true; the next VoiceStreamOpen sees failed, joins the thread and
      // opens the device afresh.
      failed.store(true);
      CardLost();
      break;
    }
  }
  snd_pcm_drop(pcm);
  return nullptr;
}

bool AlsaOpen(VoiceDirection dir, unsigned rate) {
  snd_lib_error_set_handler(SilentAlsaErrors);
  int rc = snd_pcm_open(
      &pcm, VoiceDeviceName(),
      dir == VoiceDirection::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE, 0);
  if (rc < 0) {
    streamError = snd_strerror(rc);
    pcm = nullptr;
    return false;
  }
  if (!Configure(pcm, rate, rc)) {
    streamError = snd_strerror(rc);
    snd_pcm_close(pcm);
    pcm = nullptr;
    return false;
  }
  sem_init(&wake, 0, 0);
  // Both flags are reset before the thread exists: the quit left by the previous close would end
  // it at once, and an old start request would set it going.
  quit.store(false);
  startPending.store(false);
  // The thread takes no asynchronous signals: they belong to the main thread.
  sigset_t all, old;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, s);
  // A new thread inherits its creator's mask, so signals are blocked just around pthread_create
  // and the caller's mask is then put back. The fault signals stay unblocked because they are
  // raised in the thread that causes them.
  pthread_sigmask(SIG_BLOCK, &all, &old);
  rc = pthread_create(&thread, nullptr, StreamMain, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    streamError = "cannot start the audio thread";
    snd_pcm_close(pcm);
    pcm = nullptr;
    sem_destroy(&wake);
    return false;
  }
  return true;
}

// The order matters: quit goes up before the post so that a sleeping thread wakes to see it, and
// the device and semaphore are released only after the join, since the thread uses both until it
// returns.
void AlsaClose() {
  quit.store(true);
  sem_post(&wake);
  pthread_join(thread, nullptr);
  snd_pcm_close(pcm);
  pcm = nullptr;
  sem_destroy(&wake);
  sounding.store(false);
}
#endif

bool AlsaStreamOpen(VoiceDirection dir, unsigned rate, const char**) {
#if defined(TAVO_HAVE_ALSA)
  return AlsaOpen(dir, rate);  // tells its reason itself
#else
  (void)dir;
  (void)rate;
  streamError = "built without ALSA";
  return false;
#endif
}

void AlsaStreamStart() {
#if defined(TAVO_HAVE_ALSA)
  sem_post(&wake);
#endif
}

void AlsaStreamClose() {
#if defined(TAVO_HAVE_ALSA)
  AlsaClose();
#endif
}

// The real stream's thread paces itself, so a poll has nothing to run.
void NoPoll() {}

}  // namespace

const VoiceStreamBackend AlsaVoiceStream = {AlsaStreamOpen, AlsaStreamStart, AlsaStreamClose,
                                            NoPoll,         MonotonicNs,     SleepUntilNs};

namespace {

// ---- the test back end ---------------------------------------------------

bool testRunning = false;  // a transfer runs (the test thread's view)
int testPeriods = 0;       // periods since the open (for failAfterPeriods)
int64_t testPolled = 0;    // periods VoiceStreamPoll found due since the open

// One period as the thread would run it; false when the stream stopped.
bool TestPeriod() {
  if (!testRunning) {
    if (!startPending.exchange(false)) return false;
    if (CardPeriod(nullptr, 0) != PeriodResult::More) return false;
    testRunning = true;
  }
  // Counted over all transfers since the open: with 3, three periods run and the fourth attempt
  // reports the loss. Here isOpen is cleared, so RunVoicePeriods stops as well.
  if (VoiceTest.failAfterPeriods > 0 && testPeriods >= VoiceTest.failAfterPeriods) {
    testRunning = false;
    isOpen.store(false);
    streamError = "the sound device failed";
    CardLost();
    return false;
  }
  int16_t buf[kPeriod];
  PeriodResult r;
  if (direction == VoiceDirection::Playback) {
    r = CardPeriod(buf, kPeriod);
    if (r == PeriodResult::Stop) {
      testRunning = false;
      return false;
    }
    VoiceTest.played.insert(VoiceTest.played.end(), buf, buf + kPeriod);
  } else {
    for (int16_t& s : buf) {
      s = VoiceTest.capturePos < VoiceTest.capture.size() ? VoiceTest.capture[VoiceTest.capturePos]
                                                          : 0;
      // Advances past the end too, so capturePos tells how many samples were asked for in all.
      ++VoiceTest.capturePos;
    }
    r = CardPeriod(buf, kPeriod);
  }
  ++testPeriods;
  VoiceReport.periods.fetch_add(1, std::memory_order_relaxed);
  if (r != PeriodResult::More) testRunning = false;
  return true;
}

bool TestOpen(VoiceDirection dir, unsigned, const char** why) {
  if (VoiceTest.failOpen) {
    *why = "no such device (test back end)";
    return false;
  }
  ++VoiceTest.opens;
  VoiceTest.direction = dir;
  VoiceTest.clockMs = ClockMillis();
  testRunning = false;
  testPeriods = 0;
  testPolled = 0;
  startPending.store(false);
  return true;
}

// Nothing to wake: VoiceStreamStart has already set startPending, which TestPeriod takes on its
// next call.
void TestStart() {}
void TestClose() {}

// The periods due: whole periods of the rate since the open, less those run.
void TestPoll() {
  // After 1000 ms at 22050 Hz, 22050000 / 256000 gives 86 whole periods; if 80 were polled before,
  // 6 are due.
  int64_t due = (ClockMillis() - VoiceTest.clockMs) * streamRate / (1000 * kPeriod) - testPolled;
  if (due <= 0) return;
  // Adds all the due periods, even if fewer run, so time spent idle is not made up in a burst once
  // a transfer starts.
  testPolled += due;
  RunVoicePeriods(static_cast<int>(due));
}

}  // namespace

void SetVoiceDevice(const char* name) {
  std::snprintf(voiceDevice, sizeof voiceDevice, "%s", name ? name : "");
}

const char* VoiceDeviceName() {
  const char* env = std::getenv("TAVO_VOICEDEV");
  if (env && *env) return env;
  return voiceDevice[0] ? voiceDevice : AudioDeviceName();
}

bool VoiceStreamOpen(VoiceDirection dir, unsigned rate, const VoiceCardHandlers* card) {
  // A healthy stream with the same direction and rate is kept and only changes its card, which
  // spares reopening the device.
  if (isOpen.load() && !failed.load() && direction == dir && streamRate == rate) {
    handlers.store(card, std::memory_order_release);
    return true;
  }
  // Closing comes before the new handlers are stored, so the old thread is joined and cannot call
  // the new card.
  VoiceStreamClose();
  failed.store(false);
  handlers.store(card, std::memory_order_release);
  direction = dir;
  streamRate = rate;
  const char* why = nullptr;
  if (!Stream().open(dir, rate, &why)) {
    // The ALSA back end writes streamError itself and leaves why null; that message must not be
    // overwritten.
    if (why) streamError = why;
    return false;
  }
  isOpen.store(true);
  return true;
}

void VoiceStreamStart() {
  VoiceReport.startNs.store(Now(), std::memory_order_relaxed);
  // The flag goes up before the wake, or the thread could wake, find no request and sleep again.
  // On a closed stream the flag has no effect, as the next open clears it.
  startPending.store(true);
  if (isOpen.load()) Stream().start();
}

void VoiceStreamClose() {
  if (!isOpen.load()) return;
  Stream().close();
  testRunning = false;
  isOpen.store(false);
}

bool VoiceStreamIsOpen() {
  return isOpen.load();
}

bool VoiceStreamSounding() {
  return sounding.load(std::memory_order_relaxed);
}

const char* VoiceStreamError() {
  return streamError;
}

// Just an atomic store, which is what lets a signal handler call it. The stream still counts as
// open, and VoiceStreamClose is needed to join the thread and release the device.
void RequestVoiceStreamStop() {
  quit.store(true);
}

void VoiceStreamPoll() {
  if (isOpen.load()) Stream().poll();
}

const VoiceStreamBackend TestVoiceStream = {TestOpen, TestStart,   TestClose,
                                            TestPoll, MonotonicNs, SleepUntilNs};

void UseVoiceStream(const VoiceStreamBackend* b) {
  // Must precede the swap: closing goes through the backend pointer and has to reach the back end
  // that opened the stream.
  VoiceStreamClose();
  backend.store(b ? b : &AlsaVoiceStream);
}

void ResetVoiceTest() {
  VoiceTest.played.clear();
  VoiceTest.capture.clear();
  VoiceTest.capturePos = 0;
  VoiceTest.opens = 0;
  VoiceTest.failOpen = false;
  VoiceTest.failAfterPeriods = 0;
  VoiceTest.direction = VoiceDirection::Playback;
  VoiceTest.clockMs = ClockMillis();
}

void ResetVoiceReport() {
  VoiceReport.periods.store(0);
  VoiceReport.underruns.store(0);
  VoiceReport.startNs.store(0);
  VoiceReport.firstPeriodNs.store(0);
  // The largest value stands for "nothing measured", so the first measurement always replaces it.
  // The realtime flag is left alone because the thread sets it once as it starts, not per
  // transfer.
  VoiceReport.minQueuedNs.store(INT64_MAX);
  VoiceReport.dryPeriods.store(0);
  VoiceReport.cpuNs.store(0);
  VoiceReport.wallNs.store(0);
}

// Ends early when the stream closes or goes idle: asked for 10 with the card answering Last on the
// fourth and no new start, it returns 4.
int RunVoicePeriods(int n) {
  int ran = 0;
  while (ran < n && isOpen.load() && TestPeriod()) ++ran;
  return ran;
}
