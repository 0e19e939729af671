/*
 * Loads the JSON file named by an environment variable and hands out its sections by reference.
 * Load() reads the file once and keeps either the parsed object or an error text; MachineProfile()
 * turns a kept error into an exception, and ProfileSection() looks up one member on top of that.
 */
#include "platform/linux/machine_profile.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/linux/json_reading.h"

namespace tavlin::platform::linux_standin {
namespace {

// An empty error means that profile is usable; the default object stands for no profile.
struct Loaded {
  nlohmann::ordered_json profile = nlohmann::ordered_json::object();
  std::string error;
};

const Loaded& Load() {
  // Failures are stored, not thrown: an exception leaving this initializer would leave the static
  // unset, and the next call would read the file again.
  static const Loaded loaded = [] {
    Loaded result;
    const char* path = std::getenv(kMachineProfileVariable);
    if (path == nullptr || *path == '\0') return result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      result.error = std::string("machine profile ") + path + ": cannot be opened";
      return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
      result.profile = ParseMachineProfile(text.str(), path);
    } catch (const std::exception& e) {
      result.error = e.what();
    }
    return result;
  }();
  return loaded;
}

}  // namespace

nlohmann::ordered_json ParseMachineProfile(const std::string& text, const std::string& origin) {
  nlohmann::ordered_json profile;
  try {
    profile = ParseBoundedJson(text, kMaxProfileDepth);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("machine profile " + origin + ": " + e.what());
  }
  if (!profile.is_object()) {
    throw std::runtime_error("machine profile " + origin + ": the top level must be an object");
  }
  return profile;
}

const nlohmann::ordered_json& MachineProfile() {
  const Loaded& loaded = Load();
  if (!loaded.error.empty()) throw std::runtime_error(loaded.error);
  return loaded.profile;
}

const nlohmann::ordered_json& ProfileSection(const std::string& name) {
  // Static, so that the reference returned for a missing section stays valid.
  static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
  const nlohmann::ordered_json& profile = MachineProfile();
  auto it = profile.find(name);
  if (it == profile.end()) return empty;
  if (!it->is_object()) {
    throw std::runtime_error("machine profile: section \"" + name + "\" must be an object");
  }
  return *it;
}

}  // namespace tavlin::platform::linux_standin
