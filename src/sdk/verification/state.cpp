#include "sdk/verification/state.h"

#include "base/no_destructor.h"
#include "sdk/tavlin.h"

namespace tavlin {
namespace {

std::atomic<Verification::State*> current_state{nullptr};
// Never destroyed (a mutex has a destructor on Windows): a worker may
// still make the first use of Verification while the process exits.
NoDestructor<std::mutex> state_creation;

// Reports what the initialisation of `s` could not read. Called once per
// state, after it is published and outside the creation lock, so that an
// error callback that uses Verification finds it ready.
void ReportInitFailures(std::vector<std::exception_ptr> failures) {
  for (auto& failure : failures) Tavlin::RaiseError(failure);
}

}  // namespace

Verification::State::State()
    : installIdRegistryKey(kDefaultInstallIdRegistryKey),
      mouseHookProc(&Verification::HookCallback) {
  knownScreenSharingApps = {"teamviewer",   "rustdesk",    "anydesk",      "chrome-remote-desktop",
                            "mstsc",        "logmein",     "vncviewer",    "parallels",
                            "srserver",     "tvnserver",   "nxplayer",     "screenconnect",
                            "remmina",      "litemanager", "zassist",      "supremo",
                            "jumpdesktop",  "jumpconnect", "radmin",       "mobaxterm",
                            "winvnc",       "parsecd",     "remote_assistance_host"};
  nonFailingScreenSharingApps = {"ms-teams", "zoom"};

  // A value that cannot be read counts as the answer that fails the check.
  try {
    secureBootEnabled = ReadSecureBootEnabled();
  } catch (...) {
    secureBootEnabled = false;
    initFailures.push_back(std::current_exception());
  }
  try {
    fakeGpsDriverPresent = ReadFakeGpsDriverPresent();
  } catch (...) {
    fakeGpsDriverPresent = true;
    initFailures.push_back(std::current_exception());
  }
}

Verification::State& Verification::state() {
  if (State* s = current_state.load(std::memory_order_acquire)) return *s;
  std::vector<std::exception_ptr> failures;
  State* s = nullptr;
  {
    std::lock_guard lock(*state_creation);
    s = current_state.load(std::memory_order_relaxed);
    if (s == nullptr) {
      // Lives for the process: the hook thread may still use it at exit.
      s = new State();
      failures.swap(s->initFailures);
      current_state.store(s, std::memory_order_release);
    }
  }
  ReportInitFailures(std::move(failures));
  return *s;
}

void Verification::SetLocalServerPort(std::int32_t port) { state().localServerPort.store(port); }

std::int32_t Verification::localServerPort() { return state().localServerPort.load(); }

bool Verification::secureBootEnabled() { return state().secureBootEnabled; }

bool Verification::fakeGpsDriverPresent() { return state().fakeGpsDriverPresent; }

const std::vector<std::string>& Verification::knownScreenSharingApps() {
  return state().knownScreenSharingApps;
}

const std::vector<std::string>& Verification::nonFailingScreenSharingApps() {
  return state().nonFailingScreenSharingApps;
}

void Verification::ResetForTesting() {
  std::vector<std::exception_ptr> failures;
  {
    std::lock_guard lock(*state_creation);
    if (State* old = current_state.load()) {
      StopMouseHookThread(*old);
      delete old;
    }
    auto* s = new State();
    failures.swap(s->initFailures);
    current_state.store(s);
  }
  ReportInitFailures(std::move(failures));
}

}  // namespace tavlin
