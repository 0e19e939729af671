#pragma once
// ProcessExit: the one orderly way out of the process. The registered exit
// handlers run (the error-reporting client's flush among them), newest
// first, the standard streams are flushed, and the process ends with the
// code given. Static destructors and atexit work do not run: threads may
// still be at work (pool tasks, the mouse-hook thread), and the statics
// they touch stay alive to the end.
//
// Thread contract: any thread may register a handler or exit. The first
// exit runs the handlers; a second one that comes meanwhile waits for it
// and never returns either.

#include <functional>

namespace tavlin::app {

class ProcessExit {
 public:
  ProcessExit() = delete;

  // Runs at exit, after the handlers registered later. A handler that
  // throws is skipped; the exit goes on.
  static void AddHandler(std::function<void()> handler);

  [[noreturn]] static void Exit(int code);
};

}  // namespace tavlin::app
