#include "sdk/verification/windows_path.h"

namespace tavlin {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// \\?\, \\.\ and \??\ start device paths.
bool IsDevicePath(std::string_view p) {
  return p.size() >= 4 && IsSeparator(p[3]) &&
         ((IsSeparator(p[0]) && IsSeparator(p[1]) && (p[2] == '?' || p[2] == '.')) ||
          (p[0] == '\\' && p[1] == '?' && p[2] == '?'));
}

bool IsDeviceUncPath(std::string_view p) {
  return IsDevicePath(p) && p.size() >= 8 && (p[4] == 'U' || p[4] == 'u') &&
         (p[5] == 'N' || p[5] == 'n') && (p[6] == 'C' || p[6] == 'c') && IsSeparator(p[7]);
}

// '/' becomes '\'; a run of separators after the first character becomes one.
std::string NormalizeSeparators(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  std::size_t start = 0;
  if (!p.empty() && IsSeparator(p[0])) {
    out += '\\';
    start = 1;
  }
  for (std::size_t i = start; i < p.size(); ++i) {
    if (IsSeparator(p[i])) {
      if (i + 1 < p.size() && IsSeparator(p[i + 1])) continue;
      out += '\\';
    } else {
      out += p[i];
    }
  }
  return out;
}

}  // namespace

std::size_t PathRootLength(std::string_view p) {
  const bool device = IsDevicePath(p);
  const bool device_unc = IsDeviceUncPath(p);
  std::size_t i = 0;
  if ((!device || device_unc) && !p.empty() && IsSeparator(p[0])) {
    if (device_unc || (p.size() > 1 && IsSeparator(p[1]))) {
      // \\server\share or \\?\UNC\server\share: past the server and the share.
      i = device_unc ? 8 : 2;
      int separators = 2;
      while (i < p.size() && (!IsSeparator(p[i]) || --separators > 0)) ++i;
    } else {
      i = 1;  // \dir: the root of the current drive
    }
  } else if (device) {
    // \\?\C:\ and the like: the prefix and the first component with its separator.
    i = 4;
    while (i < p.size() && !IsSeparator(p[i])) ++i;
    if (i < p.size() && i > 4 && IsSeparator(p[i])) ++i;
  } else if (p.size() >= 2 && p[1] == ':' && IsDriveLetter(p[0])) {
    i = 2;
    if (p.size() > 2 && IsSeparator(p[2])) ++i;
  }
  return i;
}

std::optional<std::string> DirectoryName(std::string_view p) {
  if (p.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
  const std::size_t root = PathRootLength(p);
  std::size_t end = p.size();
  if (end <= root) return std::nullopt;
  while (end > root && !IsSeparator(p[--end])) {
  }
  // C:\dir\\file: no separator left at the end.
  while (end > root && IsSeparator(p[end - 1])) --end;
  return NormalizeSeparators(p.substr(0, end));
}

bool IsPathRoot(std::string_view p) { return !p.empty() && PathRootLength(p) == p.size(); }

}  // namespace tavlin
