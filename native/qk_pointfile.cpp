#include "qk_pointfile.h"

#include "PsDiskFile.h"
#include "ScopedHandle.h"

#include <fcntl.h>
#include <io.h>

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <limits>
#include <memory>

namespace qk {
namespace {

// Collects the numbers of one file kind. Only array depth counts: objects pass
// their members through at the depth of the nearest enclosing array.
class Collector : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Collector>
{
public:
    Collector(PointFileKind kind, PointFileContent& out) : m_kind(kind), m_out(out) {}

    bool Default() { return true; }
    bool Int(int v) { return Number(static_cast<double>(v)); }
    bool Uint(unsigned v) { return Number(static_cast<double>(v)); }
    bool Int64(int64_t v) { return Number(static_cast<double>(v)); }
    bool Uint64(uint64_t v) { return Number(static_cast<double>(v)); }
    bool Double(double v) { return Number(v); }

    bool StartArray()
    {
        ++m_depth;
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        switch (m_kind) {
        case PointFileKind::Color:
            // Fewer than three carry over into the next group.
            if (m_depth == 2 && m_ints.size() >= 3) {
                m_out.colors.push_back(m_ints);
                m_ints.clear();
            }
            break;
        case PointFileKind::Point:
            if (m_depth == 2)
                TakePoint();
            break;
        case PointFileKind::Polygon:
            if (m_depth == 3)
                TakePoint();
            break;
        case PointFileKind::Text:
            break;
        }
        --m_depth;
        return true;
    }

private:
    bool Number(double v)
    {
        switch (m_kind) {
        case PointFileKind::Color:
            if (m_depth == 2)
                m_ints.push_back(SaturateToInt32(v));
            break;
        case PointFileKind::Point:
            if (m_depth == 2)
                m_doubles.push_back(v);
            break;
        case PointFileKind::Text:
            if (m_depth == 1)
                m_out.numbers.push_back(v);
            break;
        case PointFileKind::Polygon:
            if (m_depth == 2)
                m_out.indices.push_back(SaturateToInt32(v));
            else if (m_depth == 3)
                m_doubles.push_back(v);
            break;
        }
        return true;
    }
    // The first three numbers make the point; the rest of the group is dropped.
    void TakePoint()
    {
        if (m_doubles.size() < 3)
            return;
        DataPackVector3 p;
        p.x = m_doubles[0];
        p.y = m_doubles[1];
        p.z = m_doubles[2];
        p.valid = true;
        m_out.points.push_back(p);
        m_doubles.clear();
    }

    PointFileKind m_kind;
    PointFileContent& m_out;
    int m_depth = 0;
    std::vector<int32_t> m_ints;
    std::vector<double> m_doubles;
};

struct FileCloser
{
    void operator()(FILE* f) const { fclose(f); }
};

} // namespace

int32_t SaturateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

std::wstring FormatLabel(double value)
{
    const int n = std::snprintf(nullptr, 0, "%f", value);
    if (n <= 0)
        return std::wstring();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%f", value);
    text.resize(static_cast<size_t>(n));
    return std::wstring(text.begin(), text.end());
}

bool ReadPointFile(FILE* file, PointFileKind kind, PointFileContent& out)
{
    if (!file)
        return false;
    // Streamed through one 64 KiB buffer; the iterative parser keeps deep
    // nesting off the stack. No byte-order mark, comments or trailing commas.
    std::unique_ptr<char[]> buffer(new char[65536]);
    rapidjson::FileReadStream stream(file, buffer.get(), 65536);
    PointFileContent content;
    Collector collector(kind, content);
    rapidjson::Reader reader;
    const rapidjson::ParseResult ok =
        reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag>(stream, collector);
    if (!ok)
        return false;
    // The stream reads a zero byte as its end, so the parser stops there: a real
    // one left in the file is something after the value.
    const size_t end = stream.Tell();
    stream.Take();
    if (stream.Tell() != end)
        return false;
    out = std::move(content);
    return true;
}

bool ReadPointFile(const std::wstring& path, PointFileKind kind, PointFileContent& out)
{
    // Only a disk file: the reader runs on the caller's thread, which a pipe
    // or a device could hold for ever.
    ScopedHandle handle = PsOpenDiskFile(path);
    if (!handle)
        return false;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return false;
    handle.release();   // the descriptor owns it now
    std::unique_ptr<FILE, FileCloser> file(_fdopen(fd, "rb"));
    if (!file) {
        _close(fd);   // closes the handle too
        return false;
    }
    return ReadPointFile(file.get(), kind, out);
}

} // namespace qk
