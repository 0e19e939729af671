#pragma once
// Gzip compression (RFC 1952) of the bodies that the error-reporting client
// sends with "Content-Encoding: gzip".

#include <string>
#include <string_view>

namespace tavlin::app {

// Throws std::runtime_error when zlib fails (out of memory).
std::string GzipCompress(std::string_view bytes);

}  // namespace tavlin::app
