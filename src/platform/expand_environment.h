#pragma once
// The %NAME% expansion rule of ExpandEnvironmentStringsW, for the platforms
// and fakes that have to carry it out themselves: a reference to a defined
// variable becomes its value; a reference to an undefined one, and a lone
// percent sign, stay as written.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin::platform {

std::string ExpandPercentReferences(
    std::string_view text,
    const std::function<std::optional<std::string>(std::string_view)>& lookup);

}  // namespace tavlin::platform
