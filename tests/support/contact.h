// Contact records for tests, built in one place. Qso() starts from a blank
// record (every byte 0, call and exchange all spaces, as the entry line
// starts a contact) and each call sets one field; it converts to the
// QsoRecord it holds:
//   QsoRecord r = Qso().Call("JA1ABC").Rcvd("TK").Band(3).Mode(1);
// Contact() is a whole logged contact; Qso(Contact(...)) changes one of it.
// BandContact() is a contact as the log core's tests store it, on a band.
#pragma once

#include <cstdint>
#include <string_view>

#include "record/record.h"

struct Qso {
  QsoRecord r = BlankRecord();

  Qso() = default;
  explicit Qso(const QsoRecord& from) : r(from) {}

  Qso& Call(std::string_view call) {
    SetCall(r, call);
    return *this;
  }
  Qso& Rcvd(std::string_view rcvd) {
    SetRcvd(r, rcvd);
    return *this;
  }
  Qso& Date(int month, int day) {
    r.month = static_cast<uint8_t>(month);
    r.day = static_cast<uint8_t>(day);
    return *this;
  }
  Qso& Time(int time) {
    r.time = static_cast<int16_t>(time);
    return *this;
  }
  Qso& Rst(int rst) {
    r.rst = static_cast<uint8_t>(rst);
    return *this;
  }
  Qso& Band(int band) {
    r.band = static_cast<uint8_t>(band);
    return *this;
  }
  Qso& Mode(int mode) {
    r.mode = static_cast<uint8_t>(mode);
    return *this;
  }
  Qso& Power(int power) {
    r.power = static_cast<uint8_t>(power);
    return *this;
  }
  Qso& NewMulti(int mark) {
    r.newMulti = static_cast<uint8_t>(mark);
    return *this;
  }
  Qso& Points(int points) {
    r.points = static_cast<uint8_t>(points);
    return *this;
  }
  Qso& Memo(int memoNo) {
    r.memoNo = static_cast<uint16_t>(memoNo);
    return *this;
  }
  Qso& Cq(int mark) {
    r.cq = static_cast<uint8_t>(mark);
    return *this;
  }
  operator QsoRecord() const { return r; }
};

// A logged contact of 21 August with the given time, call and exchange:
// 14 MHz CW, 59, power 7, 1 point.
inline QsoRecord Contact(int time, std::string_view call, std::string_view rcvd,
                         uint16_t memoNo = 0) {
  return Qso()
      .Date(8, 21)
      .Time(time)
      .Call(call)
      .Rst(59)
      .Rcvd(rcvd)
      .Band(3)
      .Mode(1)
      .Power(7)
      .Points(1)
      .Memo(memoNo);
}

// A contact of 1 August at 12:00 on the given band: CW, 59, power 7, no
// marks or points yet (the log core gives them when it is logged).
inline QsoRecord BandContact(std::string_view call, std::string_view rcvd, int band,
                             uint16_t memoNo = 0) {
  return Qso().Date(8, 1).Time(1200).Call(call).Rst(59).Rcvd(rcvd).Band(band).Mode(1).Power(7).Memo(
      memoNo);
}
