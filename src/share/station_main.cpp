// tavo-station: the station's one log. Only the process set-up is here.
#include <string>
#include <vector>

#include "share/station.h"

int main(int argc, char** argv) {
  return StationMain(std::vector<std::string>(argv + 1, argv + argc));
}
