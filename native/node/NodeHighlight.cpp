// Highlight requests: identifier lists with a separate count, and nested lists of
// colours and points turned into arrays of pointers to groups of three.
#include "NodeArgs.h"
#include "NodeFunctions.h"

#include <vector>

namespace qknode {

namespace {

// An empty vector gives nullptr rather than whatever data() returns, so an omitted 16-number
// matrix (read as empty) reaches the C call as null.
template <class T, class A>
const T* OrNull(const std::vector<T, A>& v)
{
    return v.empty() ? nullptr : v.data();
}

// Pointer arrays over lists that outlive the C call.
std::vector<const char*> Pointers(const std::vector<std::string>& texts)
{
    std::vector<const char*> p;
    p.reserve(texts.size());
    for (const auto& t : texts)
        p.push_back(t.c_str());
    return p;
}

// One pointer per colour to its group of three ints; the colour list must outlive the pointer
// list, as the strings must above.
ReusedVector<const int*> Pointers(const ReusedVector<Color>& colors)
{
    ReusedVector<const int*> p;
    p.reserve(colors.size());
    for (const auto& c : colors)
        p.push_back(c.data());
    return p;
}

// One pointer per point to its three doubles, under the same lifetime rule as the colours.
ReusedVector<const double*> Pointers(const ReusedVector<Point>& points)
{
    ReusedVector<const double*> p;
    p.reserve(points.size());
    for (const auto& v : points)
        p.push_back(v.data());
    return p;
}

// Null when the JavaScript argument was absent or the list is empty; an empty list is never passed
// as a non-null pointer.
template <class T, class A>
T* ListOrNull(std::vector<T, A>& v, bool present)
{
    return present && !v.empty() ? v.data() : nullptr;
}

}  // namespace

napi_value ViewerZoomToHl(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    double magnification = 0;
    if (!args.State(0, s) || !args.Double(1, magnification))
        return nullptr;
    // The C result becomes the Number returned to JavaScript, as in every request below.
    return Number(env, qk_viewer_zoomtohl(s, magnification));
}

napi_value ViewerHlElems(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<int> color;
    std::vector<std::string> ids;
    std::vector<double> matrix;
    bool present = false;
    int count = 0, contour = 0, zoomable = 0;
    // The count (argument 3) is read before the identifiers (argument 2) because StringList needs
    // it; the colour must hold 3 ints and the matrix 16 numbers.
    if (!args.State(0, s) || !args.Ints(1, color, 3, false, "colour") || !args.Count(3, count, "count") ||
        !args.StringList(2, count, ids, present, false, "element identifiers") || !args.Int(4, contour) ||
        !args.Int(5, zoomable) || !args.Doubles(6, matrix, 16, true, "arrangement matrix"))
        return nullptr;
    // Built only after ids is complete, so no string moves after its pointer is taken.
    auto p = Pointers(ids);
    return Number(env, qk_viewer_hlelems(s, color.data(), ListOrNull(p, present), count, contour, zoomable,
                                         OrNull(matrix)));
}

napi_value ViewerHlRefElems(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<std::string> ids;
    bool present = false;
    int count = 0, zoomable = 0;
    // As in ViewerHlElems, the count is read before the list it governs.
    if (!args.State(0, s) || !args.Count(2, count, "count") ||
        !args.StringList(1, count, ids, present, false, "element identifiers") || !args.Int(3, zoomable))
        return nullptr;
    auto p = Pointers(ids);
    return Number(env, qk_viewer_hlrefelems(s, ListOrNull(p, present), count, zoomable));
}

napi_value ViewerRemoveHlElems(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<std::string> ids;
    std::vector<double> matrix;
    bool present = false;
    int count = 0;
    // The matrix is optional here, passed as null when omitted.
    if (!args.State(0, s) || !args.Count(2, count, "count") ||
        !args.StringList(1, count, ids, present, false, "element identifiers") ||
        !args.Doubles(3, matrix, 16, true, "arrangement matrix"))
        return nullptr;
    auto p = Pointers(ids);
    return Number(env, qk_viewer_removehlelems(s, ListOrNull(p, present), count, OrNull(matrix)));
}

napi_value ViewerHlArrow(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<int> color;
    std::vector<double> start, end;
    int doubleHeaded = 0, reverseHead = 0, zoomable = 0;
    double headLength = 0;
    // Colour, start and end each need exactly three entries, so their data() pointers are valid
    // for the C call.
    if (!args.State(0, s) || !args.Ints(1, color, 3, false, "colour") || !args.Doubles(2, start, 3, false, "start") ||
        !args.Doubles(3, end, 3, false, "end") || !args.Int(4, doubleHeaded) || !args.Int(5, reverseHead) ||
        !args.Double(6, headLength) || !args.Int(7, zoomable))
        return nullptr;
    return Number(env, qk_viewer_hlarrow(s, color.data(), start.data(), end.data(), doubleHeaded, reverseHead,
                                         headLength, zoomable));
}

napi_value ViewerHlCircle(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<int> color;
    std::vector<double> center, normal;
    double radius = 0;
    int zoomable = 0;
    // The centre and normal follow the same three-entry rule as the colour.
    if (!args.State(0, s) || !args.Ints(1, color, 3, false, "colour") || !args.Doubles(2, center, 3, false, "centre") ||
        !args.Doubles(3, normal, 3, false, "normal") || !args.Double(4, radius) || !args.Int(5, zoomable))
        return nullptr;
    return Number(env, qk_viewer_hlcircle(s, color.data(), center.data(), normal.data(), radius, zoomable));
}

// The position's elements are taken as Numbers as they stand (no ToNumber).
napi_value ViewerHlText(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<int> color;
    std::string text;
    double width = 0, height = 0, position[3] = {};
    int zoomable = 0;
    uint32_t length = 0;
    if (!args.State(0, s) || !args.Ints(1, color, 3, false, "colour"))
        return nullptr;
    // A null position leaves length at 0, so it fails with the same range error as a position that
    // is too short.
    if (!args.IsNull(2) && !args.ArrayLength(args.At(2), length))
        return nullptr;
    // Only the first three elements are read; extra elements are ignored.
    if (length < 3) {
        ThrowRangeError(env, "position needs 3 numbers");
        return nullptr;
    }
    for (uint32_t k = 0; k < 3; ++k) {
        napi_value e;
        // napi_get_value_double fails on any element that is not a Number, and that failure is
        // thrown as the last error.
        if (napi_get_element(env, args.At(2), k, &e) != napi_ok || napi_get_value_double(env, e, &position[k]) != napi_ok) {
            ThrowLastError(env);
            return nullptr;
        }
    }
    if (!args.String(3, text) || !args.Double(4, width) || !args.Double(5, height) || !args.Int(6, zoomable))
        return nullptr;
    return Number(env, qk_viewer_hltext(s, color.data(), position, text.c_str(), width, height, zoomable));
}

napi_value ViewerHlPoints(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    ReusedVector<Color> colors;
    ReusedVector<Point> points;
    std::vector<std::string> texts;
    bool hasColors = false, hasPoints = false, hasTexts = false;
    int count = 0, zoomable = 0;
    // The count (argument 3) is read first, then colours, points and texts are each read against
    // it.
    if (!args.State(0, s) || !args.Count(3, count, "count") ||
        !args.ColorList(1, count, colors, hasColors, false, "colours") ||
        !args.PointList(args.At(2), count, points, hasPoints, false, "points") ||
        !args.StringList(4, count, texts, hasTexts, true, "texts") || !args.Int(5, zoomable))
        return nullptr;
    // The three pointer lists are built after every argument is read, so they point into vectors
    // that no longer change.
    auto c = Pointers(colors);
    auto p = Pointers(points);
    auto t = Pointers(texts);
    return Number(env, qk_viewer_hlpoints(s, ListOrNull(c, hasColors), ListOrNull(p, hasPoints), count,
                                          ListOrNull(t, hasTexts), zoomable));
}

// A path that is null, undefined or "" names no file.
napi_value ViewerHlPointsF(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::string colorPath, pointPath, textPath;
    bool c = false, p = false, t = false;
    int zoomable = 0;
    if (!args.State(0, s) || !args.Path(1, colorPath, c) || !args.Path(2, pointPath, p) ||
        !args.Path(3, textPath, t) || !args.Int(4, zoomable))
        return nullptr;
    // A path that was not given reaches the C call as null instead of an empty string.
    return Number(env, qk_viewer_hlpoints_f(s, c ? colorPath.c_str() : nullptr, p ? pointPath.c_str() : nullptr,
                                            t ? textPath.c_str() : nullptr, zoomable));
}

// The point list has one entry per element of its Array; count of them are sent.
napi_value ViewerHlPolyline(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::vector<int> color;
    ReusedVector<Point> points;
    bool hasPoints = false;
    int count = 0, width = 0, zoomable = 0, ignoreSection = 0;
    // The count is read before the points it limits.
    if (!args.State(0, s) || !args.Ints(1, color, 3, false, "colour") || !args.Count(3, count, "count") ||
        !args.PointList(args.At(2), count, points, hasPoints, false, "points") || !args.Int(4, width) ||
        !args.Int(5, zoomable) || !args.Int(6, ignoreSection))
        return nullptr;
    auto p = Pointers(points);
    return Number(env, qk_viewer_hlpolyline(s, color.data(), ListOrNull(p, hasPoints), count, width, zoomable,
                                            ignoreSection));
}

napi_value ViewerHlPolylines(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    ReusedVector<Color> colors;
    std::vector<int> pointCounts;
    bool hasColors = false;
    int count = 0, width = 0, zoomable = 0, ignoreSection = 0;
    if (!args.State(0, s) || !args.Count(4, count, "count") ||
        !args.ColorList(1, count, colors, hasColors, false, "colours"))
        return nullptr;
    // A null point-counts argument leaves pointCounts empty; that is accepted only when count is
    // 0, because of the check below.
    const bool hasCounts = !args.IsNull(3);
    if (hasCounts && !args.Ints(3, pointCounts, 0, true, "point counts"))
        return nullptr;
    // Worked case: count 3 with counts [2, 4] fails here; count 0 skips the check whatever the
    // counts hold.
    if (count > 0 && pointCounts.size() < static_cast<size_t>(count)) {
        ThrowRangeError(env, "point counts holds fewer than count entries");
        return nullptr;
    }
    // Negative counts are rejected before they are summed and cast to size_t below.
    for (int k = 0; k < count; ++k)
        if (pointCounts[static_cast<size_t>(k)] < 0) {
            ThrowRangeError(env, "a point count must not be negative");
            return nullptr;
        }
    const bool hasLists = !args.IsNull(2);
    if (!hasLists && count > 0) {
        ThrowRangeError(env, "point lists are required when the count is above 0");
        return nullptr;
    }
    kpc::ReusedArena<Point> points;
    kpc::ReusedArena<const double*> rows;
    std::vector<const double**> outer;
    if (hasLists) {
        uint32_t length = 0;
        if (!args.ArrayLength(args.At(2), length))
            return nullptr;
        if (length < static_cast<uint32_t>(count)) {
            ThrowRangeError(env, "point lists holds fewer than count entries");
            return nullptr;
        }
        // stillToCome starts as the total number of points: for counts {2, 3} it is 5, so the
        // first line asks for 2 with 5 still to come, the second for 3 with 3.
        size_t stillToCome = 0;
        for (int k = 0; k < count; ++k)
            stillToCome += static_cast<size_t>(pointCounts[static_cast<size_t>(k)]);
        outer.reserve(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            // Constructed inside the loop, so each list entry is read under a scope of its own.
            HandleScope scope(env);
            napi_value entry;
            if (napi_get_element(env, args.At(2), static_cast<uint32_t>(k), &entry) != napi_ok) {
                ThrowLastError(env);
                return nullptr;
            }
            const size_t n = static_cast<size_t>(pointCounts[static_cast<size_t>(k)]);
            Point* line = nullptr;
            bool present = false;
            // The callback hands PointList room for m points from the shared arena and records
            // where this line's points are; line stays null when no storage was taken.
            if (!args.PointList(entry, static_cast<int>(n), present, false, "point list",
                                [&](size_t m) { return line = points.Take(m, stillToCome); }))
                return nullptr;
            stillToCome -= n;
            // For counts {2, 3} the row requests are 2 with 5 to come, then 3 with 3; each row
            // points at one point's three doubles.
            const double** lineRows = line ? rows.Take(n, n + stillToCome) : nullptr;
            for (size_t j = 0; line && j < n; ++j)
                lineRows[j] = line[j].data();
            // One entry per line, null for a line that has no points, so outer keeps the same
            // order as the counts.
            outer.push_back(lineRows);
        }
    }
    // The scalar arguments are read only after every point list has been taken.
    if (!args.Int(5, width) || !args.Int(6, zoomable) || !args.Int(7, ignoreSection))
        return nullptr;
    auto c = Pointers(colors);
    // With no lists, or a count of 0, outer is empty and both it and the counts reach the C call
    // as null.
    return Number(env, qk_viewer_hlpolylines(s, ListOrNull(c, hasColors), outer.empty() ? nullptr : outer.data(),
                                             hasCounts && !pointCounts.empty() ? pointCounts.data() : nullptr, count,
                                             width, zoomable, ignoreSection));
}

napi_value ViewerHlPolygon(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    ReusedVector<Color> colors;
    ReusedVector<Point> points, normals;
    ReusedVector<int> indices;
    std::vector<std::string> texts;
    std::vector<double> matrix;
    bool hasColors = false, hasPoints = false, hasNormals = false, hasTexts = false;
    int count = 0, indexCount = 0, zoomable = 0;
    // Both counts are read before the lists they govern; the point indices are read against the
    // index count.
    if (!args.State(0, s) || !args.Count(4, count, "count") || !args.Count(6, indexCount, "index count") ||
        !args.ColorList(1, count, colors, hasColors, false, "colours") ||
        !args.PointList(args.At(2), count, points, hasPoints, false, "points") ||
        !args.PointList(args.At(3), count, normals, hasNormals, true, "normals") ||
        !args.Ints(5, indices, 0, indexCount == 0, "point indices"))
        return nullptr;
    // An index list longer than indexCount is accepted; only the first indexCount entries count.
    if (indices.size() < static_cast<size_t>(indexCount)) {
        ThrowRangeError(env, "point indices holds fewer than index count entries");
        return nullptr;
    }
    // Texts, zoom flag and the optional 16-number matrix are read after the index check.
    if (!args.StringList(7, count, texts, hasTexts, true, "texts") || !args.Int(8, zoomable) ||
        !args.Doubles(9, matrix, 16, true, "arrangement matrix"))
        return nullptr;
    auto c = Pointers(colors);
    auto p = Pointers(points);
    auto n = Pointers(normals);
    auto t = Pointers(texts);
    // The indices are passed only when indexCount is above 0; otherwise null.
    return Number(env, qk_viewer_hlpolygon(s, ListOrNull(c, hasColors), ListOrNull(p, hasPoints),
                                           ListOrNull(n, hasNormals), count, indexCount > 0 ? indices.data() : nullptr,
                                           indexCount, ListOrNull(t, hasTexts), zoomable, OrNull(matrix)));
}

// The normal and text files are optional: a path given as another value than a
// String is taken as its text.
napi_value ViewerHlPolygonF(napi_env env, napi_callback_info info)
{
    Args args(env, info);
    qk_state* s = nullptr;
    std::string colorPath, polygonPath, normalPath, textPath;
    bool c = false, p = false, n = false, t = false;
    std::vector<double> matrix;
    int zoomable = 0;
    // Colour and polygon files are read with Path, normal and text files with CoercedPath; the
    // matrix is optional.
    if (!args.State(0, s) || !args.Path(1, colorPath, c) || !args.Path(2, polygonPath, p) ||
        !args.CoercedPath(3, normalPath, n) || !args.CoercedPath(4, textPath, t) || !args.Int(5, zoomable) ||
        !args.Doubles(6, matrix, 16, true, "arrangement matrix"))
        return nullptr;
    // Each path whose flag is false reaches the C call as null.
    return Number(env, qk_viewer_hlpolygon_f(s, c ? colorPath.c_str() : nullptr, p ? polygonPath.c_str() : nullptr,
                                             n ? normalPath.c_str() : nullptr, t ? textPath.c_str() : nullptr,
                                             zoomable, OrNull(matrix)));
}

}  // namespace qknode
