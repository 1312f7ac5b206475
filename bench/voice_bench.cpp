// The voice memory's real-time behaviour on a real ALSA stream: from the F1
// key on a phone contact to the first period at the device (the stream still
// open after a message, and reopened after Esc), from the start of a
// playback to PTT on the port, the voice CQ loop for --voice_loop_seconds
// (TAVO_BENCH_VOICE_LOOP_SECONDS, default 600) with every other core busy
// (underruns, periods the device would have run dry, the least audio
// queued), the audio thread's CPU while it plays, the wall-clock lengths
// of a message, a recording and PTT, and the sidetone's CPU at rest. The device is ALSA's
// file plugin over its null device, which the stream paces by the clock,
// unless TAVO_VOICEDEV names a real one. Run by `make bench`.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_realtime.h"
#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/keytrace.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "platform/audio.h"
#include "platform/ports.h"
#include "platform/tick.h"
#include "record/record.h"
#include "settings/settings.h"
#include "voice/card.h"
#include "voice/memory.h"
#include "voice/playback.h"
#include "voice/voice.h"

namespace {

int loopSeconds = 600;
std::string dir;
int64_t pressNs = 0;  // when F1 was pressed

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A message of the given length: a 500 Hz tone.
std::string Message(const char* name, double seconds) {
  std::string path = name;  // in dir, the current directory: the name fits the settings
  std::ofstream f(path, std::ios::binary);
  const int n = static_cast<int>(seconds * kSampleRate);
  for (int i = 0; i < n; ++i) {
    int16_t s = static_cast<int16_t>(8000 * ((i / 22) % 2 ? 1 : -1));
    f.put(static_cast<char>(s & 0xFF)).put(static_cast<char>((s >> 8) & 0xFF));
  }
  return path;
}

QsoRecord PhoneContact() {
  QsoRecord r = {};
  r.mode = 0;  // SSB
  return r;
}

// The keyer on its test ports, the voice memory set up on the device.
bool Prepare(const std::string& message1) {
  UseKeyerTestBackends();
  ResetPorts();
  ResetKeyerEngine();
  BuildCodeTable();
  ResetSettings();
  ResetMessages();
  ResetVoice();
  ResetVoiceReport();
  Settings.VoiceFiles[1][1].Assign(message1);
  Settings.PttDelayMs = 0;
  InitVoice();
  SetVoiceEnabled(VoiceMemoryReady());
  return VoiceMemoryReady();
}

bool WaitFor(bool (*pred)(), int ms) {
  for (int i = 0; i < ms * 10 && !pred(); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  return pred();
}

// F1 on a phone contact, as the key row does it, until the first period of
// this start is at the device; the time it took. Arg: 0 = the last message
// has ended (stream open), 1 = it was stopped with Esc (stream closed).
void BM_KeyToFirstSample(benchmark::State& state) {
  const bool afterEsc = state.range(0) != 0;
  if (!Prepare(Message("F1.RAW", afterEsc ? 5.0 : 0.2))) {
    state.SkipWithError(VoiceStreamError());
    return;
  }
  std::vector<double> us;
  QsoRecord r = PhoneContact();
  for (auto _ : state) {
    int64_t t = MonotonicNs();
    SendMessage(1, 1, r);
    pressNs = t;
    if (!WaitFor([] { return VoiceReport.firstPeriodNs.load() > pressNs; }, 2000)) {
      state.SkipWithError("no sample reached the device");
      break;
    }
    us.push_back((VoiceReport.firstPeriodNs.load() - t) / 1000.0);
    if (afterEsc)
      StopIfPlaying();
    else
      WaitFor([] { return !IsPlaying(); }, 2000);
  }
  StopVoice();
  state.counters["median_us"] = Percentile(us, 0.5);
  state.counters["p99_us"] = Percentile(us, 0.99);
  state.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
}
BENCHMARK(BM_KeyToFirstSample)->ArgName("after_esc")->Arg(0)->Arg(1)->Iterations(50);

// A playback started (as F1 does) to PTT on at the port with the real tick
// thread, and PTT on to the first period at the device (negative: PTT came
// after the audio; the PTT delay, 0 here, is played before the message).
void BM_StartToPtt(benchmark::State& state) {
  if (!Prepare(Message("F1.RAW", 0.1))) {
    state.SkipWithError(VoiceStreamError());
    return;
  }
  UseTicks(nullptr);
  StartTickThread(TickHandler);
  std::vector<int64_t> starts, firsts;
  for (auto _ : state) {
    PlayVoiceFile(Settings.VoiceFiles[1][1].View());
    int64_t start = VoiceReport.startNs.load();
    WaitFor([] { return !IsPlaying(); }, 2000);
    SleepMs(260);  // the PTT hold ends
    starts.push_back(start);
    firsts.push_back(VoiceReport.firstPeriodNs.load());
  }
  StopTickThread();
  UseTicks(&ManualTicks);
  std::vector<LineEdge> ptt = PttEdges();
  std::vector<double> toPtt, pttToAudio;
  std::size_t e = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    while (e < ptt.size() && (!ptt[e].on || ptt[e].nanos < starts[i])) ++e;
    if (e == ptt.size()) break;
    toPtt.push_back((ptt[e].nanos - starts[i]) / 1000.0);
    pttToAudio.push_back((firsts[i] - ptt[e].nanos) / 1000.0);
  }
  StopVoice();
  state.counters["start_to_ptt_median_us"] = Percentile(toPtt, 0.5);
  state.counters["start_to_ptt_p99_us"] = Percentile(toPtt, 0.99);
  state.counters["start_to_ptt_max_us"] =
      toPtt.empty() ? 0 : *std::max_element(toPtt.begin(), toPtt.end());
  state.counters["ptt_to_first_period_median_us"] = Percentile(pttToAudio, 0.5);
  state.counters["ptt_edges"] = static_cast<double>(ptt.size());
}
BENCHMARK(BM_StartToPtt)->Iterations(40)->Unit(benchmark::kMillisecond);

// The voice CQ loop (a 3 s message, 1 s apart) for loopSeconds with the real
// tick thread. Arg: 1 = every other core busy.
void BM_VoiceCqLoop(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  if (!Prepare(Message("CQ.RAW", 3.0))) {
    state.SkipWithError(VoiceStreamError());
    return;
  }
  SetCqMax(255);
  SetLoopSeconds(1.0);
  for (auto _ : state) {
    Spinners load(busy);
    UseTicks(nullptr);
    StartTickThread(TickHandler);
    ResetVoiceReport();
    StartCqLoop(PhoneContact());
    SleepMs(loopSeconds * 1000);
    AbortSending();
    StopTickThread();
    UseTicks(&ManualTicks);
    state.counters["transmissions"] = Keyer.CqCount.load();
    state.counters["spinners"] = load.Count();
  }
  StopVoice();
  state.counters["seconds"] = loopSeconds;
  state.counters["periods"] = static_cast<double>(VoiceReport.periods.load());
  state.counters["underruns"] = static_cast<double>(VoiceReport.underruns.load());
  state.counters["dry_periods"] = static_cast<double>(VoiceReport.dryPeriods.load());
  state.counters["min_queued_ms"] = VoiceReport.minQueuedNs.load() / 1e6;
  state.counters["audio_cpu_pct"] =
      VoiceReport.wallNs.load() ? 100.0 * VoiceReport.cpuNs.load() / VoiceReport.wallNs.load() : 0;
  state.counters["realtime"] = VoiceReport.realtime.load() ? 1 : 0;
}
BENCHMARK(BM_VoiceCqLoop)->ArgName("busy")->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// A 10 s message on an idle machine: the audio thread's CPU while it plays.
void BM_PlaybackCpu(benchmark::State& state) {
  if (!Prepare(Message("LONG.RAW", 10.0))) {
    state.SkipWithError(VoiceStreamError());
    return;
  }
  for (auto _ : state) {
    ResetVoiceReport();
    PlayVoiceFile(Settings.VoiceFiles[1][1].View());
    WaitFor([] { return !IsPlaying(); }, 15000);
  }
  StopVoice();
  state.counters["audio_cpu_pct"] =
      VoiceReport.wallNs.load() ? 100.0 * VoiceReport.cpuNs.load() / VoiceReport.wallNs.load() : 0;
  state.counters["cpu_us_per_s"] =
      VoiceReport.wallNs.load() ? 1e6 * VoiceReport.cpuNs.load() / VoiceReport.wallNs.load() : 0;
  state.counters["underruns"] = static_cast<double>(VoiceReport.underruns.load());
}
BENCHMARK(BM_PlaybackCpu)->Iterations(1)->Unit(benchmark::kSecond);

// How long things take on the wall clock (the unit tests move a clock of
// their own): a 0.3 s message from its start until IsPlaying is false; what
// 600 ms of recording holds; PTT on for a 0.5 s message with a 50 ms delay
// and a 100 ms hold, with the real tick thread (its ideal: 592 + 100 ms).
void BM_WallLengths(benchmark::State& state) {
  if (!Prepare(Message("F1.RAW", 0.3))) {
    state.SkipWithError(VoiceStreamError());
    return;
  }
  Message("HALF.RAW", 0.5);
  std::vector<double> playS, recordS, pttMs;
  for (auto _ : state) {
    int64_t t0 = MonotonicNs();
    PlayVoiceFile(Settings.VoiceFiles[1][1].View());
    WaitFor([] { return !IsPlaying(); }, 5000);
    playS.push_back((MonotonicNs() - t0) / 1e9);

    StartRecording(10.0);
    SleepMs(600);
    EndRecording();
    recordS.push_back(std::min(VoiceMemory.RecordPos, VoiceMemory.RecordBytes) / 2.0 / kSampleRate);

    ResetPorts();
    Settings.PttDelayMs = 50;
    SetPttHold(100);
    UseTicks(nullptr);
    StartTickThread(TickHandler);
    PlayVoiceFile("HALF.RAW");
    WaitFor([] { return !IsPlaying(); }, 5000);
    SleepMs(300);  // the hold ends
    StopTickThread();
    UseTicks(&ManualTicks);
    std::vector<LineEdge> ptt = PttEdges();
    if (ptt.size() == 2) pttMs.push_back((ptt[1].nanos - ptt[0].nanos) / 1e6);
    Settings.PttDelayMs = 0;
  }
  StopVoice();
  state.counters["play_0.3s_median_s"] = Percentile(playS, 0.5);
  state.counters["play_0.3s_max_s"] =
      playS.empty() ? 0 : *std::max_element(playS.begin(), playS.end());
  state.counters["record_600ms_median_s"] = Percentile(recordS, 0.5);
  state.counters["ptt_on_median_ms"] = Percentile(pttMs, 0.5);
  state.counters["ptt_on_max_ms"] =
      pttMs.empty() ? 0 : *std::max_element(pttMs.begin(), pttMs.end());
}
BENCHMARK(BM_WallLengths)->Iterations(10)->Unit(benchmark::kMillisecond);

// The sidetone's stream open on a device that keeps no time (ALSA's null
// device): the process's CPU over a second, the render thread paced.
void BM_SidetoneIdleCpu(benchmark::State& state) {
  UseAudio(nullptr);
  SetAudioDevice("tavo_bench_side");
  if (!AudioOpen()) {
    state.SkipWithError(AudioError());
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    struct timespec c0, c1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    SleepMs(1000);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
  }
  AudioClose();
  SetAudioDevice("");
  state.counters["cpu_ms_per_s"] = cpu * 1000;
}
BENCHMARK(BM_SidetoneIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  loopSeconds = TakeIntFlag(argc, argv, "voice_loop_seconds", "TAVO_BENCH_VOICE_LOOP_SECONDS", 600);
  char tmpl[] = "/tmp/tavo_voice_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  dir = tmpl;
  std::string home = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
  const char* own = std::getenv("TAVO_VOICEDEV");
  if (!own || !*own) {
    // No sound card needed: ALSA's file plugin over its null device.
    std::string conf = dir + "/asound.conf";
    std::ofstream(conf)
        << "pcm.tavo_bench {\n type asym\n"
           " playback.pcm { type file slave.pcm { type null } file \"/dev/null\" format \"raw\" }\n"
           " capture.pcm { type file slave.pcm { type null } file \"/dev/null\""
           " infile \"/dev/zero\" format \"raw\" }\n}\n"
           "pcm.tavo_bench_side { type null }\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    SetVoiceDevice("tavo_bench");
  }
  std::printf("voice device: %s\n", VoiceDeviceName());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
  return 0;
}
