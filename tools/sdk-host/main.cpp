// A small host of the SDK: sets it up the way the companion app does and
// prints what set-up found. It stands in for the app until the app exists.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "sdk/tavlin.h"

namespace {

std::mutex print_mutex;

std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

int main() {
  tavlin::Tavlin::OnError = [](std::exception_ptr error) {
    std::lock_guard lock(print_mutex);
    std::fprintf(stderr, "reported: %s\n", Describe(error).c_str());
  };

  constexpr std::int32_t kHttpsPort = 52517;
  const tavlin::TavlinStatus status = tavlin::Tavlin::Setup(kHttpsPort, "TavlinVerify").Get();

  std::lock_guard lock(print_mutex);
  const auto install_id = tavlin::Tavlin::CachedInstallId();
  const auto device_id = tavlin::Tavlin::CachedDeviceId();
  std::printf("install id: %s\n", install_id ? install_id->c_str() : "(none)");
  std::printf("device id: %s\n", device_id ? device_id->c_str() : "(none)");
  std::printf("set-up status: %s\n", tavlin::ToString(status));
  std::fflush(stdout);
  // The mouse-hook thread runs for the life of the process; leave without
  // waiting for it.
  std::_Exit(0);
}
