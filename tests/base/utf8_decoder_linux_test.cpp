// The UTF-8 decoder against an independent one: Debian's Python decodes the
// same byte strings with bytes.decode('utf-8', 'replace'), which replaces
// each maximal ill-formed subpart with one U+FFFD. The inputs: every string
// of one and two bytes, every string of three and four bytes drawn from the
// bytes at the edges of the encoding's ranges, and random strings that mix
// whole, cut and stray sequences.

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/text/strings.h"
#include "base/text/utf.h"

namespace tavlin::text {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

constexpr const char* kDecoder = R"(import sys
with open(sys.argv[1]) as inputs, open(sys.argv[2], 'w') as outputs:
    for line in inputs:
        text = bytes.fromhex(line.strip()).decode('utf-8', 'replace')
        outputs.write(text.encode('utf-8').hex() + '\n')
)";

std::string Hex(std::string_view bytes) {
  return HexDigits(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::string> Inputs() {
  std::vector<std::string> inputs;
  for (int a = 0; a < 256; ++a) {
    inputs.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  static constexpr std::array<unsigned char, 24> kEdges = {
      0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
      0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  for (unsigned char a : kEdges) {
    for (unsigned char b : kEdges) {
      for (unsigned char c : kEdges) {
        inputs.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        for (unsigned char d : kEdges) {
          inputs.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                            static_cast<char>(d)});
        }
      }
    }
  }
  // Pieces of well-formed sequences of every length, cut anywhere.
  std::mt19937 random(4242);
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xED\x9F\xBF", "\xF0\x9F\x98\x80",
                                "\xF4\x8F\xBF\xBF", "\x80", "\xFF", "\xC0", "\xED\xA0", "\xF4\x90"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(1, 8)(random);
    for (int j = 0; j < count; ++j) {
      const std::string& piece = pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
      const std::size_t keep = std::uniform_int_distribution<std::size_t>(1, piece.size())(random);
      text += piece.substr(0, keep);
      if (std::uniform_int_distribution<int>(0, 5)(random) == 0) text += static_cast<char>(random());
    }
    inputs.push_back(std::move(text));
  }
  return inputs;
}

TEST(Utf8DecoderLinuxTest, ReplacesAsPythonsDecoderDoes) {
  ASSERT_EQ(::access(kPython, X_OK), 0) << kPython << " is missing (scripts/install-deps installs it)";
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tavlin-utf8-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto script = dir / "decode.py", in = dir / "in.txt", out = dir / "out.txt";

  const std::vector<std::string> inputs = Inputs();
  std::ofstream(script) << kDecoder;
  {
    std::ofstream lines(in);
    for (const auto& input : inputs) lines << Hex(input) << '\n';
  }
  const std::string command = std::string(kPython) + " " + script.string() + " " + in.string() + " " + out.string();
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;

  std::ifstream decoded(out);
  std::string line;
  std::size_t index = 0, mismatches = 0;
  while (std::getline(decoded, line) && index < inputs.size()) {
    const std::string& input = inputs[index++];
    const std::string ours = Hex(ReplaceInvalidUtf8(input));
    if (ours != line && ++mismatches <= 10) {
      ADD_FAILURE() << "bytes " << Hex(input) << ": ours " << ours << ", Python's " << line;
    }
    // The UTF-16 road reads the same characters.
    if (Hex(Utf16ToUtf8(Utf8ToUtf16(input))) != line && ++mismatches <= 10) {
      ADD_FAILURE() << "bytes " << Hex(input) << " through UTF-16 differ from Python's " << line;
    }
  }
  EXPECT_EQ(index, inputs.size());
  EXPECT_EQ(mismatches, 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavlin::text
