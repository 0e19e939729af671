/*
 * Translates an ApplyCommand into the helper's argument list and back, and joins a program and its
 * arguments into one Windows command line. ApplyArguments and ParseApplyArguments must agree on
 * the option names and on the meaning of "--", so change them together. Paths travel as UTF-8
 * text. The parser reports bad input through its error text and an empty result, while
 * QuotedCommandLine throws.
 */
#include "TavlinVerify.App/updates/apply_command.h"

#include <charconv>

#include "TavlinVerify.App/updates/release_package.h"
#include "base/errors.h"

namespace tavlin::app {

std::vector<std::string> ApplyArguments(const ApplyCommand& command) {
  std::vector<std::string> arguments;
  if (command.silent) arguments.emplace_back("--silent");
  arguments.insert(arguments.end(), {"apply", "--package", Utf8OfPath(command.package), "--waitPid",
                                     std::to_string(command.wait_pid), "--rootDir", Utf8OfPath(command.root),
                                     "--packageDir", Utf8OfPath(command.package_dir)});
  if (!command.restart) arguments.emplace_back("--norestart");
  // Left out when there is nothing to pass on; the parser then leaves the list empty, which gives
  // the same command.
  if (!command.restart_arguments.empty()) {
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), command.restart_arguments.begin(), command.restart_arguments.end());
  }
  return arguments;
}

std::optional<ApplyCommand> ParseApplyArguments(std::span<const std::string> arguments, std::string* error) {
  ApplyCommand command;
  std::size_t i = 0;
  if (i < arguments.size() && arguments[i] == "--silent") {
    command.silent = true;
    ++i;
  }
  if (i >= arguments.size() || arguments[i] != "apply") {
    *error = "the only command is \"apply\"";
    return std::nullopt;
  }
  ++i;
  // Kept as optionals until the loop ends, so that a repeated option and a missing one can both be
  // told from a given one.
  std::optional<std::string> package, root, package_dir, wait_pid;
  for (; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--") {
      // Everything after the mark is taken as it stands, so a "--silent" there goes to the
      // restarted program and does not change this command.
      command.restart_arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    if (option == "--silent") {
      command.silent = true;
      continue;
    }
    if (option == "--norestart") {
      command.restart = false;
      continue;
    }
    std::optional<std::string>* slot = option == "--package"      ? &package
                                       : option == "--rootDir"    ? &root
                                       : option == "--packageDir" ? &package_dir
                                       : option == "--waitPid"    ? &wait_pid
                                                                  : nullptr;
    if (slot == nullptr) {
      *error = "an unknown option was given";
      return std::nullopt;
    }
    if (slot->has_value() || i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      *error = "the option " + option + " needs one value, once";
      return std::nullopt;
    }
    *slot = arguments[++i];
  }
  if (!package || !root || !package_dir || !wait_pid) {
    *error = "--package, --waitPid, --rootDir and --packageDir are all required";
    return std::nullopt;
  }
  const char* end = wait_pid->data() + wait_pid->size();
  // The end check refuses trailing text such as "12x", and the error code refuses a sign or a
  // number too large for the field. Zero is refused as well, being the field's value when unset.
  const auto parsed = std::from_chars(wait_pid->data(), end, command.wait_pid);
  if (parsed.ec != std::errc() || parsed.ptr != end || command.wait_pid == 0) {
    *error = "--waitPid needs a process id";
    return std::nullopt;
  }
  command.package = PathFromUtf8(*package);
  command.root = PathFromUtf8(*root);
  command.package_dir = PathFromUtf8(*package_dir);
  return command;
}

std::string QuoteArgument(std::string_view argument) {
  // An empty argument needs the marks, or it would vanish from the line. Backslashes alone need
  // none: C:\a\b passes unchanged.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted(1, '"');
  // Length of the current run of backslashes, held back because their number in the output depends
  // on what follows. One backslash before a quotation mark becomes 1 * 2 + 1 = 3; before a letter
  // it stays one.
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quotation mark are doubled, and the mark escaped.
    if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
    else quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Before the closing mark, too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string QuotedCommandLine(const std::filesystem::path& program, std::span<const std::string> arguments) {
  const std::string name = Utf8OfPath(program);
  if (name.empty() || name.find('"') != std::string::npos) {
    throw InvalidArgumentError("A program to start needs a name without quotation marks");
  }
  // The program's name does not go through QuoteArgument: the C runtime reads it up to the next
  // quotation mark and does not treat backslashes as escapes there.
  std::string line = "\"" + name + "\"";
  for (const std::string& argument : arguments) line.append(1, ' ').append(QuoteArgument(argument));
  return line;
}

}  // namespace tavlin::app
