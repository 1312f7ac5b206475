// The hamlib back end of the rig thread: one RIG opened with the model,
// device (or rigctld's host:port) and speed of the settings, its frequency
// and mode read on every poll. hamlib's own messages are silenced, since
// they would land on the contest screen. Everything here runs on the rig
// thread only. Without hamlib at build time every open answers NoHamlib.
#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <mutex>
#include <string>

#include "rig/rig.h"

#if defined(TAVO_HAVE_HAMLIB)
#include <hamlib/rig.h>

namespace {

RIG* rig = nullptr;

int Quiet(enum rig_debug_level_e, rig_ptr_t, const char*, va_list) {
  return 0;
}

RigStatus FromError(int rc) {
  switch (rc < 0 ? -rc : rc) {
    case RIG_ETIMEOUT:
      return RigStatus::NoAnswer;
    case RIG_EPROTO:
    case RIG_ETRUNC:
    case RIG_EINVAL:
      return RigStatus::BadReply;
    case RIG_ECONF:
      return RigStatus::BadSetting;
    default:
      return RigStatus::CannotOpen;
  }
}

RigMode FromHamlibMode(rmode_t m) {
  if (m == RIG_MODE_CW) return RigMode::Cw;
  if (m == RIG_MODE_CWR) return RigMode::Cwr;
  if (m == RIG_MODE_USB) return RigMode::Usb;
  if (m == RIG_MODE_LSB) return RigMode::Lsb;
  if (m == RIG_MODE_FM || m == RIG_MODE_FMN) return RigMode::Fm;
  if (m == RIG_MODE_AM || m == RIG_MODE_AMN) return RigMode::Am;
  if (m == RIG_MODE_RTTY || m == RIG_MODE_RTTYR) return RigMode::Rtty;
  if (m == RIG_MODE_PKTUSB || m == RIG_MODE_PKTLSB || m == RIG_MODE_PKTFM) return RigMode::Data;
  return m == RIG_MODE_NONE ? RigMode::Unknown : RigMode::Other;
}

void SetConf(const char* name, const std::string& value) {
  token_t t = rig_token_lookup(rig, name);
  if (t != RIG_CONF_END) rig_set_conf(rig, t, value.c_str());
}

void Drop() {
  rig_cleanup(rig);
  rig = nullptr;
}

RigStatus HamlibOpen(const RigConfig& c) {
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_set_debug_callback(Quiet, nullptr);
  });
  rig = rig_init(c.model);
  if (!rig) return RigStatus::UnknownModel;
  const bool serial = rig->caps->port_type == RIG_PORT_SERIAL;
  const bool network = rig->caps->port_type == RIG_PORT_NETWORK;
  struct stat st {};
  const bool exists = !c.device.empty() && stat(c.device.c_str(), &st) == 0;
  if (serial && !c.device.empty()) {
    // A relative path would depend on where tavo was started.
    if (c.device[0] != '/') {
      Drop();
      return RigStatus::BadSetting;
    }
    if (exists && !S_ISCHR(st.st_mode)) {
      Drop();
      return RigStatus::NotSerial;
    }
  }
  if (!c.device.empty()) SetConf("rig_pathname", c.device);
  if (serial && c.baud != 0) SetConf("serial_speed", std::to_string(c.baud));
  // A radio or rigctld that stalls holds the rig thread for one timeout,
  // never the screen; keep it short so that a stall is told soon.
  int timeout = rig->caps->timeout;
  if (network || timeout <= 0 || timeout > 1000) timeout = network ? 500 : 1000;
  SetConf("timeout", std::to_string(timeout));
  if (network) SetConf("retry", "0");
  int rc = rig_open(rig);
  if (rc != RIG_OK) {
    Drop();
    if (serial && !exists) return RigStatus::CannotOpen;
    // A character device that is no tty (/dev/null) fails the serial set-up.
    if (serial && (rc == -RIG_ECONF || rc == -RIG_EIO)) return RigStatus::NotSerial;
    RigStatus s = FromError(rc);
    return s == RigStatus::BadSetting ? RigStatus::CannotOpen : s;
  }
  // Every poll asks the radio itself.
  rig_set_cache_timeout_ms(rig, HAMLIB_CACHE_ALL, 0);
  return RigStatus::Online;
}

RigStatus HamlibRead(RigReading& r) {
  freq_t f = 0;
  int rc = rig_get_freq(rig, RIG_VFO_CURR, &f);
  if (rc != RIG_OK) return FromError(rc);
  if (!(f >= 0 && f < 1e12)) return RigStatus::BadReply;
  r.hz = static_cast<uint64_t>(std::llround(f));
  rmode_t m = RIG_MODE_NONE;
  pbwidth_t width = 0;
  rc = rig_get_mode(rig, RIG_VFO_CURR, &m, &width);
  // A radio that cannot tell its mode still tells the band.
  if (rc != RIG_OK && !RIG_IS_SOFT_ERRCODE(-rc)) return FromError(rc);
  r.mode = rc == RIG_OK ? FromHamlibMode(m) : RigMode::Unknown;
  return RigStatus::Online;
}

void HamlibClose() {
  if (!rig) return;
  rig_close(rig);
  Drop();
}

rmode_t ToHamlibMode(RigMode m) {
  switch (m) {
    case RigMode::Cw:
      return RIG_MODE_CW;
    case RigMode::Cwr:
      return RIG_MODE_CWR;
    case RigMode::Usb:
      return RIG_MODE_USB;
    case RigMode::Lsb:
      return RIG_MODE_LSB;
    case RigMode::Fm:
      return RIG_MODE_FM;
    case RigMode::Am:
      return RIG_MODE_AM;
    default:
      return RIG_MODE_NONE;
  }
}

RigStatus HamlibTune(uint64_t hz, RigMode mode) {
  if (!rig) return RigStatus::CannotOpen;
  if (hz != 0) {
    int rc = rig_set_freq(rig, RIG_VFO_CURR, static_cast<freq_t>(hz));
    if (rc != RIG_OK) return FromError(rc);
  }
  const rmode_t m = ToHamlibMode(mode);
  if (m != RIG_MODE_NONE) {
    // The radio's own filter for the mode.
    int rc = rig_set_mode(rig, RIG_VFO_CURR, m, RIG_PASSBAND_NOCHANGE);
    if (rc != RIG_OK && !RIG_IS_SOFT_ERRCODE(-rc)) return FromError(rc);
  }
  return RigStatus::Online;
}

}  // namespace

const RigBackend HamlibRig = {HamlibOpen, HamlibRead, HamlibClose, HamlibTune};

#else

namespace {

RigStatus NoOpen(const RigConfig&) {
  return RigStatus::NoHamlib;
}
RigStatus NoRead(RigReading&) {
  return RigStatus::NoHamlib;
}
void NoClose() {}

}  // namespace

const RigBackend HamlibRig = {NoOpen, NoRead, NoClose};

#endif
