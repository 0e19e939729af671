// The registry file of the Linux stand-in, read through the registry's own
// calls: each input is written as the file, a fresh registry reads it, and
// the whole tree of every root kept in the file is walked and each value the
// product reads (the default value and "InstallId") is read as the SDK
// reads values. Any answer is fine; a crash, undefined behaviour or an
// exception other than the registry's own error is not.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "platform/linux/file_registry.h"
#include "platform/registry_key.h"
#include "platform/seam.h"

namespace {

namespace platform = tavlin::platform;

std::filesystem::path& File() {
  static auto* const file = new std::filesystem::path;
  return *file;
}

void Walk(const platform::RegistryKey& key, int depth, int& budget) {
  for (const char* name : {"", "InstallId"}) {
    if (const auto value = key.GetValue(name)) {
      (void)value->AsString();
      (void)value->AsInteger();
    }
  }
  if (depth == 0) return;
  for (const std::string& name : key.GetSubKeyNames()) {
    if (--budget < 0) return;
    if (const auto sub = key.OpenSubKey(name)) Walk(*sub, depth - 1, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder of this run's own, in memory where the machine has it.
  const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string dir = (base / "tavlin-fuzz-registry-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  File() = std::filesystem::path(dir) / "registry.json";
  // The machine profile plays no part here.
  ::unsetenv("TAVLIN_LINUX_MACHINE_PROFILE");
  std::atexit([] { std::filesystem::remove_all(File().parent_path()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(File(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::linux_standin::FileRegistry registry(File(), "/nonexistent/machine-id");
  platform::ScopedOverride<platform::Registry> use(registry);
  for (auto root : {tavlin::win32::HKEY_CURRENT_USER(), tavlin::win32::HKEY_CLASSES_ROOT(),
                    tavlin::win32::HKEY_USERS(), tavlin::win32::HKEY_CURRENT_CONFIG()}) {
    int budget = 1000;
    try {
      Walk(platform::RegistryKey::OpenBaseKey(root, platform::RegistryView::Default), 16, budget);
    } catch (const tavlin::Win32Error&) {
      // A file the registry cannot read is its answer for every call.
    }
  }
  return 0;
}
