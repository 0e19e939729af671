// A stand-in of the app for the single-instance test: it ends the older
// instances of itself as the app does at start, then creates the file named
// by its one argument and stays for a minute at most, so that a probe that
// nobody ends goes by itself.
//
//   tavlin-instance-probe READY-FILE

#include <chrono>
#include <fstream>
#include <thread>

#include "TavlinVerify.App/program/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    tavlin::app::EndOlderInstances();
  } catch (...) {
    return 3;
  }
  if (!std::ofstream(argv[1]).put('1')) return 4;
  std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
}
