// tavo-board: a live web page of the station's log. Only the process
// set-up is here.
#include "board/program.h"

int main(int argc, char** argv) {
  return BoardMain(argc, argv);
}
