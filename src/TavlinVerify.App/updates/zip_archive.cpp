/*
 * Reads a package's zip archive through a ZipSource and refuses whatever falls outside a narrow,
 * plain form of zip by throwing UpdateFormatError. Open works from the end of the archive
 * backwards: end record, central directory, then each local header, which yields the place of the
 * entry's data. It reads no entry content; Extract goes back to the source for that, so the source
 * has to stay readable for as long as the archive is used. ReadAll and VerifyAll run through
 * Extract, where the recorded size and CRC-32 are checked against the real bytes.
 */
#include "TavlinVerify.App/updates/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <set>

#include "base/text/strings.h"
#include "base/text/utf.h"

namespace tavlin::app {
namespace {

constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kDirectoryHeaderSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// The comment length is a 16-bit field, so an end record starts at most 22 + 65535 = 65557 bytes
// before the end of the archive. Open reads no more than that to find it.
constexpr std::size_t kMaxCommentSize = 0xFFFF;
// Bounds the buffer Open allocates for the directory, whose 32-bit size field could otherwise ask
// for almost 4 GiB.
constexpr std::uint64_t kMaxDirectorySize = 16u << 20;
constexpr std::size_t kMaxNameSize = 1024;
// Counted in UTF-8 bytes. A name never has more UTF-16 units than UTF-8 bytes, so this is at least
// as strict as 255 units.
constexpr std::size_t kMaxSegmentSize = 255;

// Flags: 1 and 2 tune deflate, 3 puts the sizes after the data, 11 marks a
// UTF-8 name. Every other bit (encryption among them) is refused.
constexpr std::uint16_t kKnownFlags = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 11);
constexpr std::uint16_t kUtf8Flag = 1u << 11;
constexpr std::uint16_t kEncryptedFlag = 1u << 0;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// The highest "version needed to extract" of plain deflate archives (2.0).
constexpr std::uint16_t kMaxVersionNeeded = 20;
// Compared with the upper byte of "version made by". With this host the upper 16 bits of the
// external attributes are read as a Unix file mode.
constexpr std::uint8_t kUnixHost = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegular = 0100000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::size_t kChunk = 64 * 1024;

// `what` continues the sentence, so callers pass a phrase such as "spans several disks".
[[noreturn]] void Fail(const std::string& what) { throw UpdateFormatError("The package archive " + what); }

// Little-endian on any host and at any alignment: the bytes 50 4B give 0x4B50. The casts keep a
// byte of 0x80 or more from being sign-extended where char is signed. The caller makes sure that
// two bytes are there.
std::uint16_t U16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
// The lower half comes first: 50 4B 05 06 gives 0x4B50 and 0x0605, together 0x06054B50, the end
// record's signature.
std::uint32_t U32(const char* p) {
  return static_cast<std::uint32_t>(U16(p)) | (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}

// Takes one path segment, not a whole path. The part before the first dot decides, so "NUL.tar.gz"
// is reduced to "nul" and matches.
bool IsDeviceName(std::string_view segment) {
  // Windows gives these names to devices whatever the extension.
  const std::string base = text::ToLowerAscii(segment.substr(0, segment.find('.')));
  static constexpr std::string_view kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
  for (std::string_view device : kDevices) {
    if (base == device) return true;
  }
  // Exactly one digit must follow: "com1.txt" matches, while "com10" and "common" do not.
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '0' &&
         base[3] <= '9';
}

// Names compared as Windows compares file names: letter case ignored.
std::string Folded(std::string_view name) { return text::ToLowerInvariant(name); }

// Counts from one for messages: index 0 is "entry 1".
std::string EntryLabel(std::size_t index) { return "entry " + std::to_string(index + 1); }

}  // namespace

void MemoryZipSource::ReadAt(std::uint64_t offset, char* into, std::size_t count) const {
  // Comparing `count` with what is left, rather than adding it to `offset`, cannot overflow; the
  // first test keeps the subtraction from wrapping. With 100 bytes, offset 90 and count 20, 20 >
  // 10 fails.
  if (offset > bytes_.size() || count > bytes_.size() - offset) Fail("ends before a record it refers to");
  std::copy_n(bytes_.data() + offset, count, into);
}

// The size is taken once, here, and every later bounds check relies on it. The error_code overload
// turns a file system failure into UpdateFormatError instead of a filesystem_error.
FileZipSource::FileZipSource(const std::filesystem::path& file) {
  std::error_code error;
  size_ = std::filesystem::file_size(file, error);
  if (error) throw UpdateFormatError("The package file cannot be read");
  in_.open(file, std::ios::binary);
  if (!in_) throw UpdateFormatError("The package file cannot be opened");
}

void FileZipSource::ReadAt(std::uint64_t offset, char* into, std::size_t count) const {
  if (offset > size_ || count > size_ - offset) Fail("ends before a record it refers to");
  // An earlier short read leaves the stream's failure bits set, and the seek would then fail as
  // well. Seek and read share one stream position, so two threads must not read through the same
  // object at once.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(into, static_cast<std::streamsize>(count));
  // The range lay within the size taken at construction, so a short count means that the file
  // shrank or the read failed.
  if (static_cast<std::size_t>(in_.gcount()) != count) throw UpdateFormatError("The package file cannot be read");
}

// Returns none for an acceptable name, otherwise a phrase that Open puts after "whose name". Bytes
// of 0x80 and above pass the character loop, as the UTF-8 check before it has already judged them.
std::optional<std::string> CheckEntryName(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.size() > kMaxNameSize) return "is too long";
  if (!text::IsValidUtf8(name)) return "is not valid UTF-8";
  if (name.front() == '/') return "is an absolute path";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (c == '\\') return "holds a backslash";
    if (c == ':') return "holds a drive or stream colon";
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return "holds a character Windows refuses in names";
  }
  // One trailing slash marks a folder and is taken off, so that it does not count as an empty
  // segment. "lib/" becomes "lib" and passes; "lib//" becomes "lib/", whose second segment is
  // empty, and is refused.
  std::string_view rest = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty()) return "has an empty path segment";
    if (segment == "." || segment == "..") return "has a \".\" or \"..\" segment";
    if (segment.size() > kMaxSegmentSize) return "has a path segment that is too long";
    // Windows drops trailing dots and spaces, so "a.txt." would land on the file "a.txt" although
    // the duplicate check in Open sees two different names.
    if (segment.back() == '.' || segment.back() == ' ') return "has a segment ending in a dot or a space";
    if (IsDeviceName(segment)) return "names a Windows device";
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
}

// Either returns an archive whose entries all passed the checks below or throws; no partly read
// archive gets out. Damage within an entry's data is not noticed here, only by Extract.
ZipArchive ZipArchive::Open(const ZipSource& source, ZipLimits limits) {
  ZipArchive archive(source);
  const std::uint64_t size = source.Size();
  if (size < kEndOfDirectorySize) Fail("is too short to be a zip archive");

  // The end record is the last one whose comment runs exactly to the end.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndOfDirectorySize + kMaxCommentSize));
  std::string tail(tail_size, '\0');
  source.ReadAt(size - tail_size, tail.data(), tail_size);
  std::optional<std::size_t> end_at;
  // Starts at the last position where a whole record fits and runs down to 0; testing before the
  // decrement lets the unsigned index stop there. For a 100-byte archive without a comment the
  // first p is 78, and 78 + 22 + 0 = 100 matches. The size check above keeps the subtraction from
  // wrapping.
  for (std::size_t p = tail_size - kEndOfDirectorySize + 1; p-- > 0;) {
    if (U32(&tail[p]) == kEndOfDirectorySignature && p + kEndOfDirectorySize + U16(&tail[p + 20]) == tail_size) {
      end_at = p;
      break;
    }
  }
  if (!end_at) Fail("has no end-of-directory record");
  const char* end = &tail[*end_at];
  // Turns the position in `tail` into one in the archive, since `tail` begins at size - tail_size.
  const std::uint64_t end_offset = size - tail_size + *end_at;
  const std::uint16_t disk = U16(end + 4);
  const std::uint16_t directory_disk = U16(end + 6);
  const std::uint16_t entries_here = U16(end + 8);
  const std::uint16_t entry_count = U16(end + 10);
  const std::uint32_t directory_size = U32(end + 12);
  const std::uint32_t directory_offset = U32(end + 16);
  if (disk != 0 || directory_disk != 0 || entries_here != entry_count) Fail("spans several disks");
  // These all-ones values are zip64's marks for "the real value is in another record", so they
  // must not be used as counts or offsets.
  if (entry_count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    Fail("uses zip64 records, which packages do not");
  }
  if (entry_count > limits.max_entries) Fail("has more entries than a package may");
  // Added in 64 bits so that the sum cannot wrap. A directory at 1000 with 200 bytes needs its end
  // record at 1200; data put in front of the archive without adjusting the offsets breaks this
  // equality. It also places the whole directory within the source before it is read.
  if (static_cast<std::uint64_t>(directory_offset) + directory_size != end_offset) {
    Fail("has a central directory that does not end where its end record begins");
  }
  if (directory_size > kMaxDirectorySize) Fail("has a central directory that is too large");

  std::string directory(directory_size, '\0');
  source.ReadAt(directory_offset, directory.data(), directory.size());
  std::size_t at = 0;
  std::uint64_t total_size = 0;
  // All three sets hold folded names without a trailing slash. `folder_entries` is kept apart from
  // `folders` because "lib/" may properly follow "lib/a.dll", which has already put "lib" into
  // `folders`, while a second "lib/" may not.
  std::set<std::string> files;
  std::set<std::string> folders;           // named by an entry, or holding one
  std::set<std::string> folder_entries;    // named by an entry
  for (std::size_t i = 0; i < entry_count; ++i) {
    const std::string label = EntryLabel(i);
    // `at` never passes the directory's end, so the subtraction cannot wrap. The fixed part is
    // checked before its length fields are read, and the whole record again once they are known.
    if (directory.size() - at < kDirectoryHeaderSize) Fail("has a central directory cut short");
    const char* h = directory.data() + at;
    if (U32(h) != kDirectoryHeaderSignature) Fail("has a damaged central directory");
    const std::uint16_t made_by = U16(h + 4);
    const std::uint16_t needed = U16(h + 6);
    const std::uint16_t flags = U16(h + 8);
    ZipEntry entry;
    entry.method = U16(h + 10);
    entry.crc32 = U32(h + 16);
    entry.compressed_size = U32(h + 20);
    entry.size = U32(h + 24);
    const std::size_t name_size = U16(h + 28);
    const std::size_t extra_size = U16(h + 30);
    const std::size_t comment_size = U16(h + 32);
    const std::uint16_t start_disk = U16(h + 34);
    const std::uint32_t external = U32(h + 38);
    entry.local_header_offset = U32(h + 42);
    const std::size_t record_size = kDirectoryHeaderSize + name_size + extra_size + comment_size;
    if (directory.size() - at < record_size) Fail("has a central directory cut short");
    const std::string_view raw_name(h + kDirectoryHeaderSize, name_size);
    at += record_size;

    if ((flags & kEncryptedFlag) != 0) Fail("has an encrypted " + label);
    if ((flags & ~kKnownFlags) != 0) Fail("has an " + label + " with flags this reader does not know");
    if (needed > kMaxVersionNeeded) Fail("has an " + label + " that needs a newer zip reader");
    if (entry.method != kStored && entry.method != kDeflated) Fail("has an " + label + " with an unknown compression method");
    // Extract copies `compressed_size` bytes of a stored entry as they are, so the two sizes have
    // to be the same number.
    if (entry.method == kStored && entry.compressed_size != entry.size) Fail("has a stored " + label + " whose sizes differ");
    if (start_disk != 0) Fail("spans several disks");
    if ((flags & kUtf8Flag) == 0) {
      // Without the flag a name is in an old DOS code page: only ASCII reads the same.
      for (unsigned char c : raw_name) {
        if (c >= 0x80) Fail("has an " + label + " whose name is in no known encoding");
      }
    }
    if (auto fault = CheckEntryName(raw_name)) Fail("has an " + label + " whose name " + *fault);
    entry.name = std::string(raw_name);
    entry.is_directory = entry.name.ends_with('/');
    if (static_cast<std::uint8_t>(made_by >> 8) == kUnixHost) {
      // For example, external attributes of 0x81ED0000 give the mode 0100755: a regular file with
      // execute bits, so `executable` becomes true.
      const std::uint32_t mode = external >> 16;
      const std::uint32_t type = mode & kUnixTypeMask;
      // Type 0 means that the writer recorded no kind, and the trailing slash of the name alone
      // decides. A symbolic link (0120000) is refused here.
      if (type != 0 && type != kUnixRegular && type != kUnixDirectory) Fail("has an " + label + " that is a link or a special file");
      if ((type == kUnixDirectory) != entry.is_directory && type != 0) Fail("has an " + label + " whose kind differs from its name");
      entry.executable = !entry.is_directory && (mode & 0111) != 0;
    }
    if (entry.is_directory && entry.size != 0) Fail("has a folder " + label + " with content");
    // Adds up recorded sizes, before anything is inflated. The limit holds for the real output
    // too, because Extract stops an entry that exceeds its recorded size.
    total_size += entry.size;
    if (total_size > limits.max_total_size) Fail("holds more bytes than a package may");

    // One name per file in any letter case, and no file where a folder is.
    const std::string folded = Folded(entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name);
    // "Lib/A.dll" and "lib/a.dll" fold to the same name and collide. The test on `folders` catches
    // a file "lib" that comes after "lib/a.dll"; the parent loop below catches the opposite order.
    if (files.count(folded) != 0 || (!entry.is_directory && folders.count(folded) != 0)) {
      Fail("has an " + label + " whose name another entry has too");
    }
    if (entry.is_directory) {
      if (!folder_entries.insert(folded).second) Fail("has an " + label + " whose name another entry has too");
      folders.insert(folded);
    } else {
      files.insert(folded);
    }
    // Walks the parents from the top: "a/b/c.txt" gives "a" and then "a/b". They are recorded even
    // when no entry names them, so that a later file cannot take their place.
    for (std::size_t slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1)) {
      const std::string parent = folded.substr(0, slash);
      if (files.count(parent) != 0) Fail("has an " + label + " inside another entry that is a file");
      folders.insert(parent);
    }
    archive.entries_.push_back(std::move(entry));
  }
  // Bytes left over mean that the end record counts fewer entries than the directory has room for.
  if (at != directory.size()) Fail("has bytes in its central directory that belong to no entry");

  // Each entry's local header must agree with the directory, and the
  // entries must lie one after the other before the directory.
  for (std::size_t i = 0; i < archive.entries_.size(); ++i) {
    ZipEntry& entry = archive.entries_[i];
    const std::string label = EntryLabel(i);
    char local[kLocalHeaderSize];
    if (entry.local_header_offset + kLocalHeaderSize > directory_offset) Fail("has an " + label + " that reaches into the directory");
    source.ReadAt(entry.local_header_offset, local, sizeof local);
    if (U32(local) != kLocalHeaderSignature) Fail("has an " + label + " without its local header");
    const std::size_t name_size = U16(local + 26);
    const std::size_t extra_size = U16(local + 28);
    // Sizes and CRC-32 are left out of the comparison: with flag bit 3 they follow the data
    // instead of standing in the local header. Extract goes by the directory's values.
    if (U16(local + 8) != entry.method || name_size != entry.name.size()) {
      Fail("has an " + label + " whose local header differs from the directory");
    }
    std::string local_name(name_size, '\0');
    source.ReadAt(entry.local_header_offset + kLocalHeaderSize, local_name.data(), name_size);
    if (local_name != entry.name) Fail("has an " + label + " whose local header differs from the directory");
    // The extra field's length must come from the local header, since it may differ from the one
    // in the directory. A header at 0 with a 5-byte name and no extra field puts the data at 30 +
    // 5 = 35.
    entry.data_offset = entry.local_header_offset + kLocalHeaderSize + name_size + extra_size;
    if (entry.data_offset + entry.compressed_size > directory_offset) Fail("has an " + label + " that reaches into the directory");
  }
  // The directory need not list entries in the order they lie in the archive, hence the sort. The
  // pointers stay valid because `entries_` no longer grows.
  std::vector<const ZipEntry*> by_offset;
  for (const ZipEntry& entry : archive.entries_) by_offset.push_back(&entry);
  std::sort(by_offset.begin(), by_offset.end(),
            [](const ZipEntry* a, const ZipEntry* b) { return a->local_header_offset < b->local_header_offset; });
  for (std::size_t i = 1; i < by_offset.size(); ++i) {
    // Once sorted, comparing neighbours is enough. Gaps are allowed, as sizes stored after the
    // data leave one; two entries sharing a local header are refused.
    if (by_offset[i - 1]->data_offset + by_offset[i - 1]->compressed_size > by_offset[i]->local_header_offset) {
      Fail("has entries that overlap");
    }
  }
  return archive;
}

// Matches the exact spelling, letter case included, and returns null when there is no such entry.
// The pointer refers into the archive's own list.
const ZipEntry* ZipArchive::Find(std::string_view name) const {
  for (const ZipEntry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Hands the content to `sink` in pieces of at most 64 KiB, each valid only during the call because
// the buffers are reused. The final size and CRC-32 are known only after the last piece, so a
// caller must discard what it received when this throws.
void ZipArchive::Extract(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const {
  std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
  std::uint64_t produced = 0;
  const auto emit = [&](const char* bytes, std::size_t count) {
    produced += count;
    // Checked before the piece is passed on, so the sink never receives more than the recorded
    // size.
    if (produced > entry.size) Fail("has an entry that inflates beyond its recorded size");
    crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
    if (count > 0) sink(std::string_view(bytes, count));
  };
  std::string in(kChunk, '\0');
  std::uint64_t offset = entry.data_offset;
  std::uint64_t left = entry.compressed_size;
  if (entry.method == kStored) {
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      source_->ReadAt(offset, in.data(), n);
      emit(in.data(), n);
      offset += n;
      left -= n;
    }
  } else {
    z_stream stream{};
    // Negative window bits select raw deflate data, which is how zip stores it, without zlib's own
    // header and checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw UpdateFormatError("The package archive cannot be inflated: zlib failed to start");
    // Frees zlib's state on every way out, including exceptions from Fail, the source or the sink.
    struct End {
      z_stream* s;
      ~End() { inflateEnd(s); }
    } end{&stream};
    std::array<char, kChunk> out;
    bool finished = false;
    while (!finished) {
      if (stream.avail_in == 0) {
        if (left == 0) Fail("has an entry whose compressed data ends too early");
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        source_->ReadAt(offset, in.data(), n);
        offset += n;
        left -= n;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(n);
      }
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      const int result = inflate(&stream, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        finished = true;
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        Fail("has an entry whose compressed data is damaged");
      }
      // What inflate took from `avail_out` is what it produced. That may be nothing, and then emit
      // does not call the sink.
      emit(out.data(), out.size() - stream.avail_out);
    }
    // The deflate stream marks its own end, which has to fall exactly on the recorded compressed
    // size.
    if (stream.avail_in != 0 || left != 0) Fail("has an entry with bytes after its compressed data");
  }
  if (produced != entry.size) Fail("has an entry that inflates to less than its recorded size");
  if (crc != entry.crc32) Fail("has an entry whose CRC-32 does not match");
}

// The limit is tested against the recorded size before memory is reserved, and Extract keeps the
// real content from exceeding that size.
std::string ZipArchive::ReadAll(const ZipEntry& entry, std::uint64_t max_size) const {
  if (entry.size > max_size) Fail("has an entry that is too large to read");
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(entry.size));
  Extract(entry, [&](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

// Inflates each entry into a sink that drops the bytes, for the sake of Extract's checks alone.
// The first damaged entry ends it with an exception.
void ZipArchive::VerifyAll() const {
  for (const ZipEntry& entry : entries_) Extract(entry, [](std::string_view) {});
}

}  // namespace tavlin::app
