#pragma once
// Runs another program of the test build as a child process and waits for
// its end, with one implementation per platform (child_process_posix.cpp,
// child_process_windows.cpp). For tests of how a process ends.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin::testing {

struct ChildEnd {
  bool exited = false;  // ended through an exit with a code (else: a signal, abort, or killed)
  int code = 0;         // the exit code, or the signal's number
  bool timed_out = false;  // did not end within the time and was killed
};

// The path of the program `name` in this test program's directory (with
// ".exe" on Windows).
std::string ProgramBesideThisOne(std::string_view name);

// Starts `program` with `arguments` and waits for its end, at most
// `timeout`, after which it is killed.
ChildEnd RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace tavlin::testing
