// The large highlights written from the caller's rows carry exactly the bytes of
// the same request built as values through the proxy's list methods.
#include "BridgeTestSupport.h"
#include "qk_rowlists_.h"
#include "qk_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace btest;

namespace {

// count colours and points, their C row pointers and the proxy's lists of the same.
struct Rows
{
    // Edge values: integers near the int32 maximum, -1e300 multiples, a NaN in row 1 and -0.0;
    // comparing bytes, not values, sees the NaN and the zero's sign.
    explicit Rows(int count, double shift = 0)
    {
        for (int i = 0; i < count; ++i) {
            colors.push_back({i, -i, 0x7FFFFFFF - i});
            points.push_back({i * 0.5 + shift, -1e300 * i, i == 1 ? std::numeric_limits<double>::quiet_NaN() : -0.0});
        }
        for (const auto& c : colors) {
            colorRows.push_back(c.data());
            colorList.push_back({c[0], c[1], c[2]});
        }
        for (const auto& p : points) {
            pointRows.push_back(p.data());
            pointList.push_back({p[0], p[1], p[2], true});
        }
    }
    // An empty list gives a null pointer, as a C caller with count 0 would pass.
    const int** C() { return colorRows.empty() ? nullptr : colorRows.data(); }
    const double** P() { return pointRows.empty() ? nullptr : pointRows.data(); }

    std::vector<std::array<int, 3>> colors;
    std::vector<std::array<double, 3>> points;
    std::vector<const int*> colorRows;
    std::vector<const double*> pointRows;
    KPCZelkViewerCommandInterface::ColorList colorList;
    KPCZelkViewerCommandInterface::PointList pointList;
};

// Texts as the C caller gives them and as the proxy takes them; none gives count empty ones.
struct Texts
{
    // Without texts the C side passes null and the value side gets count empty strings, the same
    // as a null TextRows.
    Texts(const std::vector<std::string>& utf8, size_t count) : present(!utf8.empty())
    {
        for (const auto& t : utf8) {
            pointers.push_back(t.c_str());
            wide.push_back(ToWideFromUtf8(t));
        }
        if (!present)
            wide.resize(count);
        keep = utf8;
    }
    const char** C() { return present ? pointers.data() : nullptr; }

    bool present;
    std::vector<std::string> keep;
    std::vector<const char*> pointers;
    KPCZelkViewerCommandInterface::StringList wide;
};

// An empty text, plain ASCII and multi-byte UTF-8 texts, so the converted lengths differ from the
// byte lengths.
const std::vector<std::string> kMixedTexts = {"", "caf\xc3\xa9", "\xf0\x9f\x98\x80 \xe7\x82\xb9", "a"};

// Sends twice, by rows and by values; both must be sent and give the same bytes.
template <class ByRows, class ByValues>
void ExpectSameBytes(const std::string& name, ByRows byRows, ByValues byValues)
{
    LoopbackState b;
    ASSERT_EQ(byRows(b.state), 0) << name;
    // Copied before the second send replaces lastBytes.
    const std::vector<uint8_t> rowBytes = b.loop.lastBytes;
    ASSERT_EQ(byValues(*b.state->viewer), 0) << name;
    // Two sends prove neither path was refused before sending.
    EXPECT_EQ(b.loop.sent, 2) << name;
    EXPECT_EQ(rowBytes, b.loop.lastBytes) << name;
}

} // namespace

TEST(HighlightRows, PointsMatchTheValuePath)
{
    for (int count : {0, 1, 4}) {
        for (bool withTexts : {false, true}) {
            Rows r(count);
            // Without texts the list is empty, so Texts hands the C side null.
            const std::vector<std::string> utf8(kMixedTexts.begin(), kMixedTexts.begin() + (withTexts ? count : 0));
            Texts t(utf8, static_cast<size_t>(count));
            ExpectSameBytes(
                "points " + std::to_string(count) + (withTexts ? " texts" : ""),
                [&](qk_state* s) { return qk_viewer_hlpoints(s, r.C(), r.P(), count, t.C(), 1); },
                [&](qk_viewer_& v) { return v.AppendHighlightPoints(r.colorList, r.pointList, t.wide, true); });
        }
    }
}

TEST(HighlightRows, PolylineMatchesTheValuePath)
{
    // A negative component checks that colour integers are written as they are.
    const int red[3] = {255, 0, -1};
    for (int count : {0, 1, 5}) {
        Rows r(count);
        ExpectSameBytes(
            "polyline " + std::to_string(count),
            [&](qk_state* s) { return qk_viewer_hlpolyline(s, red, r.P(), count, 3, 0, 1); },
            [&](qk_viewer_& v) { return v.AppendHighlightPolyline({255, 0, -1}, r.pointList, 3, false, true); });
    }
}

// One colour travels under its own key; an empty polyline among others.
TEST(HighlightRows, PolylinesMatchTheValuePath)
{
    // No polylines, one of three points, one empty one, and an empty one between two others.
    const std::vector<std::vector<int>> shapes = {{}, {3}, {0}, {2, 0, 4}};
    for (const auto& shape : shapes) {
        const int count = static_cast<int>(shape.size());
        Rows colors(count);
        std::vector<Rows> lines;
        for (int n : shape)
            lines.emplace_back(n, static_cast<double>(lines.size()));
        std::vector<const double**> lineRows;
        std::vector<KPCZelkViewerCommandInterface::PointList> lineLists;
        for (Rows& l : lines) {
            lineRows.push_back(l.P());
            lineLists.push_back(l.pointList);
        }
        ExpectSameBytes(
            "polylines of " + std::to_string(count),
            [&](qk_state* s) {
                // Count 0 passes null lists and counts, allowed when nothing is to be read.
                return qk_viewer_hlpolylines(s, colors.C(), count ? lineRows.data() : nullptr,
                                             count ? shape.data() : nullptr, count, 2, 1, 0);
            },
            [&](qk_viewer_& v) { return v.AppendHighlightPolylines(colors.colorList, lineLists, 2, true, false); });
    }
}

TEST(HighlightRows, PolygonMatchesTheValuePath)
{
    const double arrangement[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    struct Case
    {
        int count;
        bool normals;
        std::vector<int> indices;
        bool texts;
        const double* arrangement;
    };
    // Index lists with a duplicate and -7, passed through unchecked on both paths; a non-identity
    // arrangement with a translation in one case.
    const std::vector<Case> cases = {
        {0, false, {}, false, nullptr},
        {1, true, {0}, true, arrangement},
        {3, false, {0, 1, 2, 2, -7}, false, nullptr},
        {4, true, {3, 2, 1, 0}, true, nullptr},
    };
    for (const Case& c : cases) {
        Rows r(c.count);
        // Normals are shifted by 0.25 so they cannot be confused with the points; without normals
        // the list is empty.
        Rows n(c.normals ? c.count : 0, 0.25);
        const std::vector<std::string> utf8(kMixedTexts.begin(), kMixedTexts.begin() + (c.texts ? c.count : 0));
        Texts t(utf8, static_cast<size_t>(c.count));
        // The value path's counterpart of a null arrangement: a matrix marked not valid.
        DataPackMatrix4 m;
        if (c.arrangement)
            std::copy(c.arrangement, c.arrangement + 16, m.m);
        else
            m.valid = false;
        const int indexCount = static_cast<int>(c.indices.size());
        ExpectSameBytes(
            "polygon " + std::to_string(c.count),
            [&](qk_state* s) {
                return qk_viewer_hlpolygon(s, r.C(), r.P(), c.normals ? n.P() : nullptr, c.count,
                                           indexCount ? c.indices.data() : nullptr, indexCount, t.C(), 1,
                                           c.arrangement);
            },
            [&](qk_viewer_& v) {
                return v.AppendHighlightPolygon(r.colorList, r.pointList, n.pointList, c.indices, t.wide, true, &m);
            });
    }
}

// A missing row is found before anything is sent.
TEST(HighlightRows, AMissingRowSendsNothing)
{
    Rows r(3);
    r.colorRows[2] = nullptr;
    Rows p(3);
    p.pointRows[1] = nullptr;
    // One missing entry per call: colour row 2, text 1, point row 1, the second polyline's list,
    // and normal row 1.
    const char* texts[3] = {"a", nullptr, "c"};
    const int counts[2] = {3, 3};
    const double** lines[2] = {p.P(), nullptr};
    LoopbackState b;
    EXPECT_EQ(qk_viewer_hlpoints(b.state, r.C(), Rows(3).P(), 3, nullptr, 0), -1);
    EXPECT_EQ(qk_viewer_hlpoints(b.state, Rows(3).C(), Rows(3).P(), 3, texts, 0), -1);
    EXPECT_EQ(qk_viewer_hlpolyline(b.state, Rows(1).colors[0].data(), p.P(), 3, 1, 0, 0), -1);
    // lines[1] is null while counts[1] is 3, so PointRowLists throws.
    EXPECT_EQ(qk_viewer_hlpolylines(b.state, Rows(2).C(), lines, counts, 2, 1, 0, 0), -1);
    EXPECT_EQ(qk_viewer_hlpolygon(b.state, Rows(3).C(), Rows(3).P(), p.P(), 3, nullptr, 0, nullptr, 0, nullptr),
              -1);
    // None of the five calls sent anything.
    EXPECT_EQ(b.loop.sent, 0);
}
