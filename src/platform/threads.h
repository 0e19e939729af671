#pragma once
// Thread naming (SetThreadDescription on Windows, the kernel's comm name on
// Linux, where names are cut to 15 bytes). Not a seam with fakes: naming has
// no behaviour a test needs to script.

#include <string>
#include <string_view>

namespace tavlin::platform {

void SetCurrentThreadName(std::string_view name);
std::string GetCurrentThreadName();

}  // namespace tavlin::platform
