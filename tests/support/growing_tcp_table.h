#pragma once
// Tests that read the machine's real TCP table run beside others that open
// connections all the time, so the table may grow between the two reads of
// GetAllTcpConnections ("bad ret 122", no retry by design). Such a test
// asks again.

#include "base/errors.h"
#include "platform/win32/types.h"

namespace tavlin::testing {

template <class Read>
auto WhileTheTcpTableGrows(Read read) {
  for (int attempt = 1;; ++attempt) {
    try {
      return read();
    } catch (const Win32Error& e) {
      if (e.code() != win32::ERROR_INSUFFICIENT_BUFFER || attempt == 50) throw;
    }
  }
}

}  // namespace tavlin::testing
