#pragma once

#include <string>

namespace tavlin::net {

// The name of an HTTP status code as the completion entry of a verification
// writes it ("OK", "TooManyRequests"); a code without a name is written as
// its decimal number.
std::string HttpStatusName(int status_code);

}  // namespace tavlin::net
