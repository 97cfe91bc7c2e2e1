/*
 * Finds where each entry's local header and stored data lie in a ZIP archive by reading the
 * archive's own records, and refuses layouts whose records disagree. findDirectory scans the
 * file's last bytes for end records and keeps the single one that directoryOf can tie, through an
 * optional 64-bit record, to a directory ending exactly where those records begin. readZipLayout
 * reads that directory whole, walks each fixed header and its extra fields through the
 * bounds-checked Fields view, and reads each local header to learn where the entry's data ends.
 * entriesOverlap then compares the resulting spans. All stream reads go through readAt, which
 * clears the stream state before seeking.
 */
#include "ZipLayout.h"

#include <algorithm>
#include <fstream>

namespace kelt::analytics {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;

// Fixed lengths of the records without their variable parts. The end record can sit at most a full
// 16-bit comment before the file's end, with a locator before it, so 22 + 65535 + 20 = 65577 bytes
// of tail hold every candidate.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;

// Little-endian fields of a byte range; reads past the end give false.
class Fields {
public:
    // Keeps a reference, so the string must outlive the view. The get family checks nothing
    // itself: callers first prove the range with fits, or by the fixed size of what they read.
    Fields(const std::string& bytes, std::size_t at, std::size_t size) : bytes_(bytes), at_(at), end_(at + size) {}

    bool fits(std::size_t offset, std::size_t count) const
    {
        // Two comparisons against the view's length, so no sum can overflow. With a 22-byte view,
        // fits(20, 2) holds, while fits(20, 3) and fits(23, 0) do not.
        return offset <= end_ - at_ && count <= end_ - at_ - offset;
    }
    std::uint64_t get(std::size_t offset, std::size_t width) const
    {
        std::uint64_t value = 0;
        // Builds the value from the last byte down, so the first byte ends lowest: bytes 01 02
        // read with width 2 give 0x0201.
        for (std::size_t i = width; i-- > 0;) {
            value = value << 8 | static_cast<unsigned char>(bytes_[at_ + offset + i]);
        }
        return value;
    }
    std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(get(offset, 2)); }
    std::uint32_t u32(std::size_t offset) const { return static_cast<std::uint32_t>(get(offset, 4)); }
    std::uint64_t u64(std::size_t offset) const { return get(offset, 8); }

private:
    const std::string& bytes_;
    std::size_t at_;
    std::size_t end_;
};

bool readAt(std::istream& in, std::uint64_t offset, std::size_t size, std::string& out)
{
    out.assign(size, '\0');
    // A read that hit the end leaves fail set, which makes seekg fail. Clearing first lets one
    // stream serve many reads.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) return false;
    in.read(out.data(), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
};

// The directory that the end record at `at` (an offset into the tail) describes,
// when it is consistent: the directory ends exactly where the end records begin.
std::optional<Directory> directoryOf(std::istream& in, const std::string& tail, std::uint64_t tailStart,
                                     std::size_t at)
{
    const Fields end(tail, at, tail.size() - at);
    if (!end.fits(0, kEndRecordSize)) return std::nullopt;
    // Offsets 4 and 6 hold disk numbers, and 8 and 10 hold the entry counts on this disk and in
    // all. Any disk but the first, or counts that differ, is refused.
    if (end.u16(4) != 0 || end.u16(6) != 0 || end.u16(8) != end.u16(10)) return std::nullopt;  // one disk only
    if (!end.fits(kEndRecordSize, end.u16(20))) return std::nullopt;                             // comment

    const std::uint64_t endAt = tailStart + at;
    Directory dir{end.u32(16), end.u32(12), end.u16(10)};
    std::uint64_t dirEnd = endAt;
    // A field at its all-ones maximum means the real value lives in the 64-bit record, and that
    // record cannot be found without a locator.
    const bool maxed = dir.count == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF;
    // Writers may add the 64-bit records even when the values would fit.
    const bool located = at >= kLocatorSize && Fields(tail, at - kLocatorSize, 4).u32(0) == kZip64Locator;
    if (maxed && !located) return std::nullopt;
    if (located) {
        const Fields locator(tail, at - kLocatorSize, kLocatorSize);
        // The locator's field at offset 8 is the absolute position of the 64-bit end record, which
        // must lie before the locator. It is read from the stream because it may lie outside the
        // tail.
        const std::uint64_t recordAt = locator.u64(8);
        std::string record;
        if (recordAt > endAt - kLocatorSize || !readAt(in, recordAt, kZip64EndRecordSize, record)) return std::nullopt;
        const Fields z(record, 0, record.size());
        if (z.u32(0) != kZip64EndRecord || z.u64(24) != z.u64(32)) return std::nullopt;
        const Directory wide{z.u64(48), z.u64(40), z.u64(32)};
        // A value that fits the short record must agree with the long one.
        if ((dir.count != 0xFFFF && dir.count != wide.count) || (dir.size != 0xFFFFFFFF && dir.size != wide.size) ||
            (dir.offset != 0xFFFFFFFF && dir.offset != wide.offset)) {
            return std::nullopt;
        }
        dir = wide;
        dirEnd = recordAt;
    }
    // The directory must end exactly where the end records (or the 64-bit one) begin. Example:
    // with the end record at 1000 and the offset at 900, only size 100 passes; 90 leaves a gap and
    // 110 runs into the record.
    if (dir.offset > dirEnd || dir.size != dirEnd - dir.offset) return std::nullopt;
    // Each entry takes at least a fixed header: a count beyond that is a lie.
    if (dir.count > dir.size / kCentralHeaderSize) return std::nullopt;
    return dir;
}

std::optional<Directory> findDirectory(std::istream& in, std::uint64_t fileSize)
{
    const std::uint64_t tailSize =
        std::min<std::uint64_t>(fileSize, kEndRecordSize + kMaxComment + kLocatorSize);
    const std::uint64_t tailStart = fileSize - tailSize;
    std::string tail;
    if (!readAt(in, tailStart, static_cast<std::size_t>(tailSize), tail)) return std::nullopt;

    std::optional<Directory> found;
    // Starts at the last offset where a whole end record fits and walks back to 0. For a 100-byte
    // file the candidates are 78 down to 0; a tail under 22 bytes yields no candidate and so no
    // directory.
    for (std::size_t at = tail.size() >= kEndRecordSize ? tail.size() - kEndRecordSize + 1 : 0; at-- > 0;) {
        // The four signature bytes may also occur inside a comment or data, so a hit counts only
        // once directoryOf accepts it.
        if (Fields(tail, at, 4).u32(0) != kEndRecord) continue;
        const std::optional<Directory> dir = directoryOf(in, tail, tailStart, at);
        if (!dir) continue;
        // Two end records that both describe a directory: readers may pick
        // either, so what is checked here might not be what gets unpacked.
        if (found) return std::nullopt;
        found = dir;
    }
    return found;
}

// The Info-ZIP Unicode path field and the 64-bit sizes, from an entry's extra fields.
bool readExtraFields(const Fields& extra, std::size_t length, ZipEntryLayout& entry, bool& sawZip64)
{
    std::size_t at = 0;
    while (at + 4 <= length) {
        const std::uint16_t id = extra.u16(at);
        const std::uint16_t size = extra.u16(at + 2);
        at += 4;
        // A field claiming more bytes than remain makes the whole entry unreadable rather than
        // being cut short.
        if (!extra.fits(at, size) || at + size > length) return false;
        if (id == kZip64Field && !sawZip64) {
            sawZip64 = true;
            std::size_t field = at;
            // Replaces only values the fixed header left at all ones, each by the next 8 bytes, in
            // the order size, compressed size, header offset. With only the compressed size at all
            // ones, it takes the field's first 8 bytes. A field too short for what it must supply
            // fails.
            const auto take = [&](std::uint64_t& value) {
                if (value != 0xFFFFFFFF) return true;
                if (field + 8 > at + size) return false;
                value = extra.u64(field);
                field += 8;
                return true;
            };
            if (!take(entry.size) || !take(entry.compressedSize) || !take(entry.headerOffset)) return false;
        } else if (id == kUnicodePathField && size >= 5) {
            // The name is the field's bytes after its first five. A later field of this id
            // replaces an earlier one.
            std::string name(size - 5, '\0');
            for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>(extra.get(at + 5 + i, 1));
            entry.unicodeName = std::move(name);
        }
        at += size;
    }
    return true;
}

}  // namespace

bool ZipEntryLayout::nameHoldsNul() const
{
    return name.find('\0') != std::string::npos || unicodeName.find('\0') != std::string::npos;
}

std::optional<std::vector<ZipEntryLayout>> readZipLayout(std::istream& in)
{
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (!in || end < 0) return std::nullopt;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(end);

    const std::optional<Directory> dir = findDirectory(in, fileSize);
    if (!dir) return std::nullopt;
    std::string records;
    // Comparing with SIZE_MAX first keeps a 64-bit size from being cut when converted.
    if (dir->size > SIZE_MAX || !readAt(in, dir->offset, static_cast<std::size_t>(dir->size), records)) {
        return std::nullopt;
    }

    std::vector<ZipEntryLayout> entries;
    entries.reserve(static_cast<std::size_t>(dir->count));
    std::size_t at = 0;
    std::string local;
    for (std::uint64_t index = 0; index < dir->count; ++index) {
        const Fields header(records, at, records.size() - at);
        if (!header.fits(0, kCentralHeaderSize) || header.u32(0) != kCentralHeader) return std::nullopt;
        ZipEntryLayout entry;
        entry.method = header.u16(10);
        entry.crc = header.u32(16);
        entry.compressedSize = header.u32(20);
        entry.size = header.u32(24);
        entry.headerOffset = header.u32(42);
        const std::size_t nameLength = header.u16(28);
        const std::size_t extraLength = header.u16(30);
        const std::size_t commentLength = header.u16(32);
        if (!header.fits(kCentralHeaderSize, nameLength + extraLength + commentLength)) return std::nullopt;
        entry.name = records.substr(at + kCentralHeaderSize, nameLength);
        bool sawZip64 = false;
        const Fields extra(records, at + kCentralHeaderSize + nameLength, extraLength);
        if (!readExtraFields(extra, extraLength, entry, sawZip64)) return std::nullopt;
        at += kCentralHeaderSize + nameLength + extraLength + commentLength;

        // The local header says where the data starts; the data must end before the directory.
        if (entry.headerOffset > dir->offset || dir->offset - entry.headerOffset < kLocalHeaderSize) return std::nullopt;
        if (!readAt(in, entry.headerOffset, kLocalHeaderSize, local)) return std::nullopt;
        const Fields localHeader(local, 0, local.size());
        if (localHeader.u32(0) != kLocalHeader) return std::nullopt;
        const std::uint64_t dataStart =
            entry.headerOffset + kLocalHeaderSize + localHeader.u16(26) + localHeader.u16(28);
        if (dataStart > dir->offset || entry.compressedSize > dir->offset - dataStart) return std::nullopt;
        entry.dataEnd = dataStart + entry.compressedSize;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::vector<ZipEntryLayout>> readZipLayout(const std::filesystem::path& archive)
{
    std::ifstream in(archive, std::ios::binary);
    if (!in) return std::nullopt;
    return readZipLayout(in);
}

bool entriesOverlap(const std::vector<ZipEntryLayout>& entries)
{
    // Each span runs from the local header to one past the data. After sorting by start, any
    // overlap shows up between neighbours: a span overlapping an earlier one either overlaps its
    // predecessor, or that predecessor overlaps the earlier span. Spans that merely touch do not
    // count, and fewer than two entries never overlap.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(entries.size());
    for (const ZipEntryLayout& entry : entries) spans.emplace_back(entry.headerOffset, entry.dataEnd);
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) return true;
    }
    return false;
}

}  // namespace kelt::analytics
