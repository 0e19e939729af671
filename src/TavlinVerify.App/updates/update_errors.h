#pragma once
// The failures of the update layer. Messages say where and what kind of
// fault; they never quote what was read from the network or a file.

#include <stdexcept>

namespace tavlin::app {

// A feed, a manifest or a package that is not what this layer reads.
class UpdateFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program runs outside an installation (no install layout around its
// executable), so there is nothing to update.
class NotInstalledError : public std::runtime_error {
 public:
  NotInstalledError() : std::runtime_error("The program is not installed: it cannot check for or download updates.") {}
};

// A downloaded package whose size or checksum differs from the feed's.
class ChecksumMismatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavlin::app
