// The update layer's readers: semantic versions, the feed, the zip reader
// and the package checks, with archives built by the release tool's writer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TavlinVerify.App/updates/release_feed.h"
#include "TavlinVerify.App/updates/release_package.h"
#include "TavlinVerify.App/updates/zip_archive.h"
#include "app/update_test_support.h"
#include "package_writer.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using tools::ZipWriterEntry;

// Checks the parsers that stand between a downloaded update and the disk: version text, feed JSON,
// zip structure and entry names, and finally the whole package with its manifest. Most cases start
// from valid input and change one thing, so that a refusal can be traced to that change. Archives
// come from the release tool's writer, whose entries can record false sizes, checksums, flags and
// modes. Refusals are expected as UpdateFormatError, except that version parsing and the entry
// name check answer through an optional. This helper reports unparsable text as a test failure and
// goes on with a default version.
SemanticVersion V(const std::string& text) {
  auto version = SemanticVersion::Parse(text);
  EXPECT_TRUE(version) << text;
  return version.value_or(SemanticVersion());
}

TEST(SemanticVersionTest, ReadsOnlyStrictSemanticVersions) {
  // 18446744073709551615 is the largest 64-bit unsigned number. The label 0A may begin with a zero
  // because its letter makes it text, not a number.
  for (const char* good : {"0.0.0", "1.0.18", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                           "1.0.0-x.7.z.92", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                           "18446744073709551615.0.0", "1.0.0-0A.is.legal"}) {
    const auto version = SemanticVersion::Parse(good);
    ASSERT_TRUE(version) << good;
    // The round trip has to keep the build metadata too, although comparison ignores it.
    EXPECT_EQ(version->ToString(), good);
  }
  // The refused label 01 is purely numeric, so its leading zero counts. 18446744073709551616 is
  // one too many for 64 bits and must fail instead of wrapping to 0.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", " 1.2.3", "1.2.3 ",
                          "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", "-1.2.3",
                          "18446744073709551616.0.0", "1.2.x", "1.2.3-\xC3\xA9"}) {
    EXPECT_FALSE(SemanticVersion::Parse(bad)) << bad;
  }
}

TEST(SemanticVersionTest, OrdersByNumbersThenPrereleaseLabelsAndIgnoresBuildMetadata) {
  // Each below the next (the order of the semantic versioning rules' own example, and more).
  const std::vector<std::string> ascending = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                              "1.0.1",        "1.0.18",        "1.2.0",            "2.0.0-0",
                                              "2.0.0",        "10.0.0"};
  // Comparing neighbours in both directions covers 13 pairs for the 14 versions. Writing i + 1 <
  // size() avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(V(ascending[i]), V(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(V(ascending[i + 1]), V(ascending[i]));
  }
  EXPECT_EQ(V("1.0.0+build.1"), V("1.0.0+other"));
  EXPECT_EQ(V("1.0.0-rc.1+a").ToComparableString(), "1.0.0-rc.1");
  // Numeric labels compare as numbers: as text, "10" would sort before "9".
  EXPECT_LT(V("1.0.0-9"), V("1.0.0-10"));
  EXPECT_LT(V("1.0.0-99"), V("1.0.0-a"));
}

// Builds an otherwise valid asset and appends members before the closing brace, so the argument
// must start with a comma. A refusal is then due to the appended member.
std::string Asset(const std::string& members) {
  return "{\"PackageId\":\"tavlin-verify\",\"Version\":\"1.0.19\",\"Type\":\"Full\",\"FileName\":\"p.zip\","
         "\"Size\":10" + members + "}";
}

TEST(ReleaseFeedTest, ReadsTheAssetsWithPropertyNamesInAnyLetterCase) {
  const std::string sha256(64, 'a');
  // The text starts with a UTF-8 byte order mark, which must be skipped. Unknown members such as
  // Extra and Other are ignored even when nested, and a null NotesHTML is accepted.
  const auto assets = ReadReleaseFeed(
      "\xEF\xBB\xBF{\"assets\":[{\"packageid\":\"tavlin-verify\",\"VERSION\":\"2.0.0-beta.1\",\"type\":\"Delta\","
      "\"fileName\":\"d.zip\",\"size\":1,\"Extra\":{\"nested\":[1,2]}},"
      "{\"PackageId\":\"tavlin-verify\",\"Version\":\"1.0.19\",\"Type\":\"full\",\"FileName\":\"https://cdn.example/p.zip\","
      "\"SHA1\":\"00112233445566778899aabbccddeeff00112233\",\"SHA256\":\"" + sha256 + "\",\"Size\":9007199254740993,"
      "\"NotesMarkdown\":\"# notes\",\"NotesHTML\":null}],\"Other\":true}");
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].Version, V("2.0.0-beta.1"));
  EXPECT_FALSE(assets[0].IsFull());
  // An absent checksum reads as an empty string, not as an error.
  EXPECT_EQ(assets[0].SHA256, "");
  EXPECT_TRUE(assets[1].IsFull());
  EXPECT_EQ(assets[1].FileName, "https://cdn.example/p.zip");
  // Checksums are normalised to upper case, so later comparisons need not care how the feed spells
  // them.
  EXPECT_EQ(assets[1].SHA1, "00112233445566778899AABBCCDDEEFF00112233");
  EXPECT_EQ(assets[1].SHA256, std::string(64, 'A'));
  // This is 2^53 + 1, which a double cannot hold: a reader going through floating point would
  // return 9007199254740992.
  EXPECT_EQ(assets[1].Size, 9007199254740993u);
  EXPECT_EQ(assets[1].NotesMarkdown, "# notes");
  // A missing or null list means no releases, whereas a list of the wrong type is refused in the
  // next test.
  EXPECT_TRUE(ReadReleaseFeed("{}").empty());
  EXPECT_TRUE(ReadReleaseFeed("{\"Assets\":null}").empty());
}

TEST(ReleaseFeedTest, RefusesAFeedThatIsNotJsonOrHasAFaultyAsset) {
  // Property names match in any letter case, so Assets beside assets counts as a duplicate. Sizes
  // must be written as plain integers: 1e3 is refused although it equals 1000, and
  // 9223372036854775808 is 2^63, one above the signed 64-bit maximum.
  const std::vector<std::string> faulty = {
      "", "<html>502 Bad Gateway</html>", "null", "[]", "\"Assets\"", "{\"Assets\":[]} trailing", "{\"Assets\":[],}",
      "{\"Assets\":{}}", "{\"Assets\":[1]}", "{\"Assets\":[], \"assets\":[]}", "{\"Assets\":[\"\xFF\"]}",
      "{\"Assets\":[" + Asset(",\"version\":\"1.0.20\"") + "]}",             // given twice
      "{\"Assets\":[" + Asset(",\"SHA256\":\"ABC\"") + "]}",                  // not 64 digits
      "{\"Assets\":[" + Asset(",\"SHA1\":\"" + std::string(40, 'G') + "\"") + "]}",
      "{\"Assets\":[{\"PackageId\":\"x\",\"Version\":\"1.0\",\"Type\":\"Full\",\"FileName\":\"p\",\"Size\":1}]}",
      "{\"Assets\":[{\"PackageId\":\"x\",\"Version\":\"1.0.0\",\"Type\":\"Full\",\"FileName\":\"p\",\"Size\":-1}]}",
      "{\"Assets\":[{\"PackageId\":\"x\",\"Version\":\"1.0.0\",\"Type\":\"Full\",\"FileName\":\"p\",\"Size\":1.5}]}",
      "{\"Assets\":[{\"PackageId\":\"x\",\"Version\":\"1.0.0\",\"Type\":\"Full\",\"FileName\":\"p\",\"Size\":1e3}]}",
      "{\"Assets\":[{\"PackageId\":\"x\",\"Version\":\"1.0.0\",\"Type\":\"Full\",\"FileName\":\"p\","
      "\"Size\":9223372036854775808}]}",
      "{\"Assets\":[{\"PackageId\":\"x\",\"Version\":\"1.0.0\",\"Type\":\"Full\",\"FileName\":\"p\",\"Size\":\"1\"}]}",
      "{\"Assets\":[{\"PackageId\":\"x\",\"Version\":\"1.0.0\",\"Type\":\"Full\",\"Size\":1}]}",
      "{\"Assets\":[{\"PackageId\":7,\"Version\":\"1.0.0\",\"Type\":\"Full\",\"FileName\":\"p\",\"Size\":1}]}",
  };
  for (const std::string& text : faulty) {
    try {
      ReadReleaseFeed(text);
      ADD_FAILURE() << "read: " << text;
    } catch (const UpdateFormatError& error) {
      // Where and what, never the text served.
      const std::string message = error.what();
      // Bad Gateway and trailing occur in two of the samples above, so finding either in a message
      // would mean that served text leaked into it.
      EXPECT_TRUE(message.starts_with("The update feed")) << message;
      EXPECT_EQ(message.find("Bad Gateway"), std::string::npos) << message;
      EXPECT_EQ(message.find("trailing"), std::string::npos) << message;
    }
  }
}

TEST(ZipEntryNameTest, AcceptsPlainRelativePathsOnly) {
  // The last three are near misses of reserved Windows device names: console is not con, and com10
  // and COMA are not COM followed by a single digit.
  for (const char* safe : {"tavlin-verify.exe", "assets/tray.ico", "a/b/c.txt", "folder/", "name with space.txt",
                           ".hidden", "caf\xC3\xA9.txt", "console/x", "com10", "COMA"}) {
    // An empty optional means the name is accepted; a refusal carries a value.
    EXPECT_EQ(CheckEntryName(safe), std::nullopt) << safe;
  }
  // Device names are refused in any letter case, in any path segment and with an extension, as in
  // dir/COM1.log. The literal "a\x01" "b" is split because \x01b would be read as the single
  // character 0x1B.
  for (const char* unsafe : {"", "/etc/passwd", "../evil.exe", "a/../../evil", "a/./b", "./a", "a//b", "a\\..\\b",
                             "C:evil.exe", "C:/Windows/evil.exe", "file.txt:stream", "//server/share/x", "a/b.", "a/b ",
                             "NUL", "con", "aux.txt", "dir/COM1.log", "LPT9", "CONOUT$", "a\x01" "b", "a|b", "a*b",
                             "a?b", "a<b", "a\"b", "\xFF\xFE", "dir//"}) {
    EXPECT_NE(CheckEntryName(unsafe), std::nullopt) << unsafe;
  }
}

// Leaves the mode, flags and recorded values at the writer's defaults; tests change those fields
// on the returned entry to plant a single fault.
ZipWriterEntry File(std::string name, std::string data, bool deflate = true) {
  ZipWriterEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.deflate = deflate;
  return entry;
}

std::string Inflated(const ZipArchive& archive, const ZipEntry& entry) { return archive.ReadAll(entry, 1u << 30); }

TEST(ZipArchiveTest, ReadsStoredAndDeflatedEntriesWithTheirModes) {
  std::string big;
  // Gives letters from a to i, since the two remainders add up to at most 6 + 2. The repetition
  // makes the entry compress well, which the size comparison below relies on.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i % 7 + (i / 1000) % 3);
  ZipWriterEntry program = File("bin/run", "#!/bin/sh\n");
  // Octal Unix mode: 0100000 marks a regular file and 0755 includes the execute bits. The folder
  // below uses 0040000, the directory type.
  program.unix_mode = 0100755;
  ZipWriterEntry folder = File("empty/", "", false);
  folder.unix_mode = 0040755;
  const std::string bytes = tools::WriteZip({File("a.txt", "alpha", false), File("big.bin", big), program, folder,
                                             File("zero", "")});
  const MemoryZipSource source(bytes);
  const ZipArchive archive = ZipArchive::Open(source);
  ASSERT_EQ(archive.entries().size(), 5u);
  EXPECT_EQ(Inflated(archive, archive.entries()[0]), "alpha");
  EXPECT_EQ(Inflated(archive, archive.entries()[1]), big);
  EXPECT_LT(archive.entries()[1].compressed_size, big.size());
  EXPECT_TRUE(archive.entries()[2].executable);
  EXPECT_FALSE(archive.entries()[0].executable);
  EXPECT_TRUE(archive.entries()[3].is_directory);
  EXPECT_EQ(Inflated(archive, archive.entries()[4]), "");
  EXPECT_NO_THROW(archive.VerifyAll());
  // Find returns a pointer into entries() itself, so the addresses are compared. Lookup is
  // case-sensitive, although names that differ only in case may not share an archive.
  EXPECT_EQ(archive.Find("bin/run"), &archive.entries()[2]);
  EXPECT_EQ(archive.Find("BIN/RUN"), nullptr);
}

// Open and VerifyAll share one try block because some faults show in the structure and others only
// once the data is inflated. A case passes whichever of the two refuses it; why only labels the
// failure output.
void ExpectRefused(const std::string& bytes, const std::string& why) {
  const MemoryZipSource source(bytes);
  try {
    const ZipArchive archive = ZipArchive::Open(source);
    archive.VerifyAll();
    ADD_FAILURE() << "accepted: " << why;
  } catch (const UpdateFormatError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("The package archive")) << why << ": " << error.what();
  }
}

TEST(ZipArchiveTest, RefusesArchivesThatAreDamagedOrPlayTricks) {
  const std::string good = tools::WriteZip({File("a.txt", std::string(5000, 'x')), File("b.txt", "bee")});
  ExpectRefused("", "empty");
  // These four bytes are the signature of the end record, which needs at least 22 bytes.
  ExpectRefused("PK\x05\x06", "too short");
  ExpectRefused(good.substr(0, good.size() / 2), "cut in half");
  ExpectRefused(good.substr(0, good.size() - 1), "end record cut");
  ExpectRefused(good + "junk", "bytes after the end record");
  // Six bytes in front shift everything, so each recorded offset points six bytes too early.
  ExpectRefused("prefix" + good, "offsets that do not match");
  std::string damaged = good;
  // A local header has 30 fixed bytes followed by the name, here 5 bytes long, so index 40 lies
  // past both. XOR with a nonzero value is certain to change the byte.
  damaged[40] ^= 0x55;  // inside a.txt's compressed data
  ExpectRefused(damaged, "damaged data");

  // A single entry per archive keeps the planted fault the only reason for a refusal.
  const auto with = [](ZipWriterEntry entry) { return tools::WriteZip({entry}); };
  ZipWriterEntry crc = File("a.txt", "alpha");
  crc.recorded_crc32 = 0x12345678;
  ExpectRefused(with(crc), "a wrong CRC-32");
  ZipWriterEntry longer = File("a.txt", "alpha");
  // alpha inflates to 5 bytes, so 6 here and 4 below miss the true size by one in each direction.
  longer.recorded_size = 6;
  ExpectRefused(with(longer), "a recorded size larger than the data");
  ZipWriterEntry shorter = File("a.txt", "alpha");
  shorter.recorded_size = 4;
  ExpectRefused(with(shorter), "a recorded size smaller than the data");
  ZipWriterEntry stored = File("a.txt", "alpha", false);
  // A stored entry is not compressed, so both its sizes must agree; here 3 is recorded for 5
  // bytes.
  stored.recorded_size = 3;
  ExpectRefused(with(stored), "a stored entry whose sizes differ");
  ZipWriterEntry encrypted = File("a.txt", "alpha");
  // Bit 0 of the zip flags marks an encrypted entry.
  encrypted.extra_flags = 1;
  ExpectRefused(with(encrypted), "encryption");
  ZipWriterEntry unknown_flag = File("a.txt", "alpha");
  unknown_flag.extra_flags = 1u << 13;
  ExpectRefused(with(unknown_flag), "an unknown flag");
  ZipWriterEntry link = File("link", "/etc/passwd");
  // Type 0120000 is a symbolic link, whose data would be its target path. Type 0020000 below is a
  // character device.
  link.unix_mode = 0120777;
  ExpectRefused(with(link), "a symbolic link");
  ZipWriterEntry device = File("dev", "");
  device.unix_mode = 0020644;
  ExpectRefused(with(device), "a device file");
  for (const char* name : {"../evil", "/abs", "C:/x", "a\\b", "NUL.txt", "a/./b"}) ExpectRefused(with(File(name, "x")), name);

  // On a file system that ignores case, the second entry would overwrite the first.
  ExpectRefused(tools::WriteZip({File("Tray.ico", "1"), File("tray.ICO", "2")}), "a name repeated in another case");
  ExpectRefused(tools::WriteZip({File("a", "1"), File("a/b", "2")}), "a file that is a folder of another entry");
  // The folder a is never listed, only implied by a/b, and still collides with the file A
  // regardless of case or order.
  ExpectRefused(tools::WriteZip({File("a/b", "1"), File("A", "2")}), "a folder that is also a file");
  ExpectRefused(tools::WriteZip({File("d/", "", false), File("d/", "", false)}), "a folder given twice");
  // A folder implied by an earlier file may still be listed once itself; only a second listing is
  // a duplicate.
  EXPECT_NO_THROW(ZipArchive::Open(MemoryZipSource(tools::WriteZip({File("d/x", "1"), File("d/", "", false)}))));

  // One entry's local header read twice through two directory records.
  std::string overlapping = tools::WriteZip({File("a", "1"), File("b", "2")});
  // Searching from the end finds the directory record of b. The explicit length builds the
  // four-byte signature.
  const std::size_t second_record = overlapping.rfind(std::string("PK\x01\x02", 4));
  // The offset field is four bytes, little-endian, at position 42 of the record. Clearing the
  // lowest byte gives 0 because the tiny first entry puts b's header below offset 256.
  overlapping[second_record + 42] = 0;  // its local header offset: the first entry's
  ExpectRefused(overlapping, "a directory record pointing at another entry");
}

TEST(ZipArchiveTest, LimitsTheEntriesAndTheirInflatedSize) {
  const std::string bytes = tools::WriteZip({File("a", std::string(3000, 'a')), File("b", std::string(3000, 'b'))});
  // The limits are the number of entries and their total inflated size, both inclusive: 2 entries
  // of 3000 bytes just fit 6000. Open alone refuses the rest, before VerifyAll inflates anything.
  EXPECT_NO_THROW(ZipArchive::Open(MemoryZipSource(bytes), ZipLimits{2, 6000}));
  EXPECT_THROW(ZipArchive::Open(MemoryZipSource(bytes), ZipLimits{1, 6000}), UpdateFormatError);
  EXPECT_THROW(ZipArchive::Open(MemoryZipSource(bytes), ZipLimits{2, 5999}), UpdateFormatError);
}

TEST(ReleasePackageTest, VerifiesAPackageAndExtractsItWithItsExecutables) {
  const ScratchFolder scratch("update-package");
  const auto manifest = testing::Manifest("1.0.19+build.7", "tavlin-verify.exe");
  const std::vector<tools::PackageFile> files = {
      {"tavlin-verify.exe", "program", true}, {"tray.ico", "icon", false}, {"assets/deep/readme.txt", "hello", false}};
  testing::WriteFileText(scratch.path() / "p.zip", tools::BuildPackage(manifest, files));
  const ReleasePackage package = ReleasePackage::Verify(scratch.path() / "p.zip");
  EXPECT_EQ(package.manifest().PackageId, "tavlin-verify");
  EXPECT_EQ(package.manifest().Version.ToString(), "1.0.19+build.7");
  EXPECT_EQ(package.manifest().MainExe, "tavlin-verify.exe");

  package.ExtractTo(scratch.path() / "out");
  const auto contents = testing::FolderContents(scratch.path() / "out");
  // Three files plus the release.json that BuildPackage adds. The indexes below rely on
  // FolderContents returning the paths in sorted order.
  ASSERT_EQ(contents.size(), 4u);
  EXPECT_EQ(contents[0], (std::pair<std::string, std::string>("assets/deep/readme.txt", "hello")));
  EXPECT_EQ(contents[1].first, "release.json");
  EXPECT_EQ(contents[2], (std::pair<std::string, std::string>("tavlin-verify.exe", "program")));
  // Version equality ignores build metadata, so this would hold without +build.7; the ToString
  // check above covers the full text.
  EXPECT_EQ(ReadInstalledManifest(scratch.path() / "out").Version, manifest.Version);
#ifndef _WIN32
  // Windows has no execute permission bit, so the modes are checked on other systems only.
  const auto perms = fs::status(scratch.path() / "out" / "tavlin-verify.exe").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(scratch.path() / "out" / "tray.ico").permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
}

TEST(ReleasePackageTest, RefusesAPackageWithoutAGoodManifestOrItsProgram) {
  const ScratchFolder scratch("update-package");
  const auto manifest = testing::Manifest("1.0.19");
  // Each call overwrites the same p.zip, so the cases do not build on one another.
  const auto refused = [&](const std::string& bytes, const std::string& why) {
    testing::WriteFileText(scratch.path() / "p.zip", bytes);
    EXPECT_THROW(ReleasePackage::Verify(scratch.path() / "p.zip"), UpdateFormatError) << why;
  };
  refused(tools::WriteZip({File("tavlin-verify.exe", "x")}), "no manifest");
  refused(tools::BuildPackage(manifest, {{"other.exe", "x", true}}), "no program");
  // The entry has the program's name, but its trailing slash makes it a folder, so finding the
  // name is not enough.
  refused(tools::BuildPackage(manifest, {{"tavlin-verify.exe/", "", false}}), "the program is a folder");
  // Writes the manifest as raw text, since BuildPackage would produce a valid one. The program is
  // included so that its absence cannot cause the refusal.
  const auto with_manifest = [&](const std::string& json) {
    return tools::WriteZip({File("release.json", json), File("tavlin-verify.exe", "x")});
  };
  refused(with_manifest("not json"), "not JSON");
  refused(with_manifest("{\"PackageId\":\"tavlin-verify\",\"Version\":\"1.0\",\"MainExe\":\"tavlin-verify.exe\"}"),
          "a bad version");
  refused(with_manifest("{\"PackageId\":\"../x\",\"Version\":\"1.0.0\",\"MainExe\":\"tavlin-verify.exe\"}"), "a bad id");
  refused(with_manifest("{\"PackageId\":\"x\",\"Version\":\"1.0.0\",\"MainExe\":\"../tavlin-verify.exe\"}"),
          "a program outside");
  refused(with_manifest("{\"PackageId\":\"x\",\"Version\":\"1.0.0\",\"MainExe\":\"sub/tavlin-verify.exe\"}"),
          "a program in a folder");
  // Manifest property names match in any letter case, as in the feed.
  EXPECT_NO_THROW(ReadPackageManifest(
      "{\"packageid\":\"x\",\"version\":\"1.0.0\",\"mainexe\":\"tavlin-verify.exe\"}", "The manifest"));
  // A file that does not exist is reported with the same exception type as a faulty one, so
  // callers need a single handler.
  EXPECT_THROW(ReleasePackage::Verify(scratch.path() / "missing.zip"), UpdateFormatError);
}

}  // namespace
}  // namespace tavlin::app
