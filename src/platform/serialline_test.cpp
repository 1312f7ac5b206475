// The termios bits of every line format the driver can be given.
#include "platform/serialline.h"

#include <gtest/gtest.h>
#include <termios.h>

namespace {

TEST(SerialLine, LineFormatFlags) {
  struct Case {
    // Mark (5) and space (7) parity both carry CMSPAR; PARODD alone tells them apart.
    int data, parity, stop;
    // Compared for equality with the whole result, so a stray extra flag fails the case too.
    unsigned want;
  } cases[] = {
      {8, 0, 1, CS8},
      {7, 1, 1, CS7 | PARENB | PARODD},
      {7, 3, 2, CS7 | PARENB | CSTOPB},
      {8, 5, 1, CS8 | PARENB | PARODD | CMSPAR},
      {8, 7, 1, CS8 | PARENB | CMSPAR},
      {6, 2, 1, CS6},
      {5, 4, 2, CS5 | CSTOPB},
      {8, 6, 1, CS8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LineFormatFlags(c.data, c.parity, c.stop), c.want)
        << c.data << " bits, parity " << c.parity << ", " << c.stop << " stop";
}

TEST(SerialLine, LinesOutOfRangeAreRefused) {
  std::string why;
  EXPECT_FALSE(LineOpenDevice(0, "/dev/null", why));
  EXPECT_FALSE(LineOpenDevice(3, "/dev/null", why));
  EXPECT_FALSE(LineReady(3));
  EXPECT_FALSE(LineStart(1, nullptr));
}

}  // namespace
