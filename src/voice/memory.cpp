// The message memory and its block steps, loading and saving voice files.
// Samples are kept as host integers and read and written as little-endian
// bytes, in pieces of 8 KB.
#include "voice/memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "platform/tick.h"
#include "settings/settings.h"
#include "voice/card.h"

// PlayPos and SampleCount count samples, RecordPos and RecordBytes count bytes. The block belongs
// to this state, and only code holding the InterruptGuard swaps or frees it, because the audio and
// tick threads read it too.
VoiceMemoryState VoiceMemory = {nullptr, 0, 0, 0, 0, 0, false, false, ""};

namespace {

constexpr int kHalfBytes = 2 * kBlockSamples;

std::string Shown(std::string_view name) {
  return std::string(name);
}

void Fail(std::string text) {
  VoiceMemory.notice = std::move(text);
}

// Gives the block back. Under the guard, so that no block step or replay
// uses it meanwhile.
void FreeBlock() {
  InterruptGuard g;
  delete[] VoiceMemory.block;
  VoiceMemory.block = nullptr;
  VoiceMemory.capacity = 0;
  VoiceMemory.loaded = false;
}

// Returns null instead of throwing when memory is short, so callers must test the result. The
// caller owns the array until it is stored in VoiceMemory.block.
int16_t* NewBlock(int32_t samples) {
  return new (std::nothrow) int16_t[static_cast<std::size_t>(samples > 0 ? samples : 1)];
}

// Reads up to want bytes at the start of fd into block as samples; the
// count of whole samples read, or -1 on a read error.
int32_t ReadSamples(int fd, int16_t* block, int32_t want) {
  static uint8_t piece[kPieceBytes];
  int32_t got = 0;  // bytes
  while (got < want) {
    int32_t n = std::min<int32_t>(kPieceBytes, want - got);
    ssize_t r = ::read(fd, piece, static_cast<std::size_t>(n));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;  // the file got shorter meanwhile
    // The low byte comes first: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF gives -1. A lone last
    // byte is left out.
    for (ssize_t i = 0; i + 1 < r; i += 2)
      block[(got + i) / 2] = static_cast<int16_t>(piece[i] | (piece[i + 1] << 8));
    got += static_cast<int32_t>(r & ~static_cast<ssize_t>(1));
    if (r & 1) break;  // an odd piece only at the very end
  }
  return got / 2;
}

// A write may take fewer bytes than asked, so this goes on from where the last one stopped and
// retries after a signal.
bool WriteAll(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// "/a/b.raw" gives "/a", "/b.raw" gives "/", and a bare "b.raw" gives ".".
std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The old block is replaced only once the new one has been read, so a failed load leaves it and
// its count alone. The loaded flag is left to StartVoicePlayback.
bool LoadVoiceFile(std::string_view name) {
  std::string path = ResolveDosName(name);
  // A FIFO or a device never holds the program up: it is no voice file.
  int fd = OpenNamedFile(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && (errno == EINVAL || errno == EISDIR)) {
    Fail("Voice file " + Shown(name) + " is not a file");
    return false;
  }
  if (fd < 0) {
    Fail("Cannot open voice file " + Shown(name) + ": " + std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    Fail("Cannot read voice file " + Shown(name));
    return false;
  }
  int64_t samples = st.st_size / 2;
  if (samples == 0) {
    ::close(fd);
    Fail("Voice file " + Shown(name) + " holds no sound");
    return false;
  }
  // Too long a file is no failure: the notice is set, but the load goes on with the shortened
  // count and returns true.
  if (samples > kMaxMessageSamples) {
    samples = kMaxMessageSamples;
    Fail("Voice file " + Shown(name) + " is longer than 10 seconds: played to 10 s");
  }
  int32_t n = static_cast<int32_t>(samples);
  int16_t* block = NewBlock(n);
  if (!block) {
    ::close(fd);
    Fail("Not enough memory for voice file " + Shown(name));
    return false;
  }
  int32_t read = ReadSamples(fd, block, 2 * n);
  ::close(fd);
  if (read <= 0) {
    delete[] block;
    Fail("Cannot read voice file " + Shown(name));
    return false;
  }
  // The guard is held for the swap only, so that reading the file does not hold up the audio
  // thread.
  InterruptGuard g;
  delete[] VoiceMemory.block;
  VoiceMemory.block = block;
  VoiceMemory.capacity = n;
  VoiceMemory.SampleCount = read;
  return true;
}

// Copies what the message has from first on and pads with silence. With 300 samples and first 256,
// 44 samples are copied and 212 zeros follow. A first past the end gives a silent half. The
// capacity limit keeps the copy inside the block whatever SampleCount says.
void FillHalf(int half, int32_t first) {
  int16_t* h = DmaBuffer[half == 2 ? 1 : 0];
  int32_t m = first + kBlockSamples <= VoiceMemory.SampleCount ? kBlockSamples
                                                               : VoiceMemory.SampleCount - first;
  if (m < 0 || first < 0 || !VoiceMemory.block) m = 0;
  m = std::min(m, std::max(0, VoiceMemory.capacity - first));
  if (m > 0) std::copy(VoiceMemory.block + first, VoiceMemory.block + first + m, h);
  std::fill(h + m, h + kBlockSamples, 0);
}

// Refills the half just finished while the other one plays. PlayPos starts at 512, as both halves
// were filled beforehand, so the first call puts samples 512 to 767 into half 1. Past the end the
// half is cleared, or its old sound would be heard again.
void PlayBlockStep() {
  int block = SoundCard.CurrentBlock.load(std::memory_order_relaxed);
  if (VoiceMemory.PlayPos < VoiceMemory.SampleCount) {
    FillHalf(block, VoiceMemory.PlayPos);
    VoiceMemory.PlayPos += kBlockSamples;
  } else {
    int16_t* h = DmaBuffer[block == 2 ? 1 : 0];
    std::fill(h, h + kBlockSamples, 0);
  }
}

void RecordBlockStep() {
  if (VoiceMemory.RecordPos >= VoiceMemory.RecordBytes || !VoiceMemory.block) return;
  int block = SoundCard.CurrentBlock.load(std::memory_order_relaxed);
  const int16_t* h = DmaBuffer[block == 2 ? 1 : 0];
  // The last half is cut to the room left, while RecordPos still moves by a whole half. With
  // RecordBytes 1000, the copies are 512 and 488 bytes and RecordPos ends at 1024.
  int32_t bytes = std::min(kHalfBytes, VoiceMemory.RecordBytes - VoiceMemory.RecordPos);
  std::copy(h, h + bytes / 2, VoiceMemory.block + VoiceMemory.RecordPos / 2);
  VoiceMemory.RecordPos += kHalfBytes;
}

// The block step is taken away before the block is freed, and set again only when the new message
// is in both halves.
bool StartVoicePlayback(std::string_view name) {
  SetBlockCallback(nullptr);
  FreeBlock();
  FreeDMABuffer();
  VoiceMemory.notice.clear();
  if (!LoadVoiceFile(name)) {
    StopVoice();
    return false;
  }
  AllocDMABuffer(kBlockSamples);
  {
    InterruptGuard g;
    FillHalf(1, 0);
    FillHalf(2, kBlockSamples);
    VoiceMemory.PlayPos = 2 * kBlockSamples;
  }
  SetBlockCallback(PlayBlockStep);
  SetLeadIn(Settings.PttDelayMs);
  if (!InitSB(VoiceDirection::Playback, kSampleRate)) {
    Fail(std::string("Cannot play voice messages on ") + VoiceDeviceName() + ": " +
         VoiceStreamError());
    StopVoice();
    return false;
  }
  {
    // One guard covers both steps, so a replay from the tick thread cannot come between them.
    InterruptGuard g;
    VoiceMemory.loaded = true;
    StartTransfer(VoiceMemory.SampleCount);
  }
  return true;
}

// Restarts the message from memory without reading the file or opening the device. After
// StopVoice, or during a recording, loaded is false and nothing happens.
void ReplayVoice() {
  InterruptGuard g;
  if (!VoiceMemory.loaded || !SoundCard.initialised.load()) return;
  // The halves hold the message's end (or silence) by now: a repeated
  // message starts with its first words again.
  FillHalf(1, 0);
  FillHalf(2, kBlockSamples);
  VoiceMemory.PlayPos = 2 * kBlockSamples;
  StartTransfer(VoiceMemory.SampleCount);
}

// The transfer can be done while the stream still sounds, so both are asked. A recording never
// counts as playing.
bool IsPlaying() {
  if (SoundCard.Direction.load(std::memory_order_relaxed) != VoiceDirection::Playback) return false;
  return !SoundCard.TransferDone.load(std::memory_order_relaxed) || VoiceStreamSounding();
}

void StopVoice() {
  ShutdownSB();
  SetBlockCallback(nullptr);
  FreeBlock();
  FreeDMABuffer();
}

bool StartRecording(double seconds) {
  SetBlockCallback(nullptr);
  FreeBlock();
  AllocDMABuffer(kBlockSamples);
  // Two seconds give 44100 samples, thus 88200 bytes.
  int32_t samples = static_cast<int32_t>(std::lround(kSampleRate * seconds));
  samples = std::clamp(samples, 0, kMaxMessageSamples);
  int16_t* block = NewBlock(samples);
  if (!block) {
    Fail("Not enough memory for a recording");
    return false;
  }
  {
    InterruptGuard g;
    VoiceMemory.block = block;
    VoiceMemory.capacity = samples;
    VoiceMemory.SampleCount = samples;
    VoiceMemory.RecordBytes = 2 * samples;
    VoiceMemory.RecordPos = 0;
  }
  SetBlockCallback(RecordBlockStep);
  if (!InitSB(VoiceDirection::Capture, kSampleRate)) {
    Fail(std::string("Cannot record on ") + VoiceDeviceName() + ": " + VoiceStreamError());
    SetBlockCallback(nullptr);
    return false;
  }
  StartTransfer(samples);
  return true;
}

// Unlike StopVoice this keeps the block, which SaveRecording needs. Save before the next playback,
// recording or StopVoice, since each frees it.
void EndRecording() {
  SetBlockCallback(nullptr);
  ShutdownSB();
}

// Writes a temporary file, flushes it and renames it over the target, so a failed write leaves an
// earlier recording of that name intact.
bool SaveRecording(std::string_view name) {
  std::string path = ResolveDosName(name);
  std::string tmp = path + ".tmp";
  // RecordPos can be past the end by part of a half, hence the smaller of the two.
  int32_t bytes = std::min(VoiceMemory.RecordPos, VoiceMemory.RecordBytes);
  if (!VoiceMemory.block) bytes = 0;
  int fd = OpenNamedFile(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  int err = errno;
  static uint8_t piece[kPieceBytes];
  for (int32_t at = 0; ok && at < bytes; at += kPieceBytes) {
    int32_t n = std::min(kPieceBytes, bytes - at);
    for (int32_t i = 0; i < n; i += 2) {
      uint16_t s = static_cast<uint16_t>(VoiceMemory.block[(at + i) / 2]);
      piece[i] = static_cast<uint8_t>(s & 0xFF);
      piece[i + 1] = static_cast<uint8_t>(s >> 8);
    }
    ok = WriteAll(fd, piece, static_cast<std::size_t>(n));
    // The error is kept at once, because the later close and unlink can change errno.
    if (!ok) err = errno;
  }
  if (ok && ::fdatasync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    if (fd >= 0) ::unlink(tmp.c_str());
    Fail("Cannot save " + Shown(name) + ": " + std::strerror(err));
    return false;
  }
  // Flushing the directory makes the rename itself last through a power cut. A failure here is
  // ignored, as the file is already in place.
  int dfd = OpenNamedFile(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void ResetVoiceMemory() {
  StopVoice();
  InterruptGuard g;
  VoiceMemory.SampleCount = 0;
  VoiceMemory.PlayPos = 0;
  VoiceMemory.RecordBytes = 0;
  VoiceMemory.RecordPos = 0;
  VoiceMemory.ready = false;
  VoiceMemory.notice.clear();
}
