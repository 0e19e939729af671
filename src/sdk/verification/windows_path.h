#pragma once
// The Windows path rules the browser-directory lookup relies on, as the
// platform's path functions apply them to a text (no file system access):
// drive, share and device roots; '/' and '\' both separate.

#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// The length of the path's root: "C:\" 3, "C:" 2, "\" 1, "\\server\share"
// its whole length, "\\?\C:\" 7; 0 for a relative path.
std::size_t PathRootLength(std::string_view path);

// The directory part: everything before the last separator, with '/'
// turned into '\' and runs of separators after the first character made
// one. A file directly in a root gives the root (C:\). None for an empty
// text, one of spaces only, and a root itself; the empty text for a bare
// file name.
std::optional<std::string> DirectoryName(std::string_view path);

// True when the path is nothing but its root (C:\, C:, \\server\share).
bool IsPathRoot(std::string_view path);

}  // namespace tavlin
