#include "TavlinVerify.App/program/single_instance.h"

#include <vector>

#include "base/text/strings.h"
#include "platform/environment.h"
#include "platform/processes.h"
#include "platform/win32/process_types.h"

namespace tavlin::app {

ProcessIdentity CurrentProcessIdentity() {
  platform::Environment& environment = platform::Get<platform::Environment>();
  return ProcessIdentity{environment.GetCurrentProcessId(),
                         ProcessNameOfImageFile(environment.GetModuleFileNameW())};
}

bool IsOtherInstance(const RunningProcess& process, const ProcessIdentity& current) {
  return process.id != current.id;
}

void EndOlderInstances() {
  const ProcessIdentity current = CurrentProcessIdentity();
  std::vector<RunningProcess> older;
  for (RunningProcess& process : ListRunningProcesses()) {
    if (text::EqualsIgnoreCase(process.name, current.name) && IsOtherInstance(process, current)) {
      older.push_back(std::move(process));
    }
  }

  platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
  for (const RunningProcess& process : older) {
    // Each failure here is expected (the process is gone, or another user's)
    // and not worth a report: the loop goes on with the next.
    const platform::OwnedHandle handle(
        api.OpenProcess(win32::PROCESS_TERMINATE | win32::SYNCHRONIZE, 0, process.id));
    if (!handle) continue;
    // One that could not be told to end is not waited for.
    if (!api.TerminateProcess(handle.get(), kEndedInstanceExitCode)) continue;
    api.WaitForSingleObject(handle.get(), static_cast<win32::DWORD>(kOlderInstanceExitWait.count()));
  }
}

}  // namespace tavlin::app
