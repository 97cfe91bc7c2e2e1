// Highlight requests of the C interface: the large lists are written into the
// request's byte form straight from the caller's rows during the send; the
// point-file forms read the caller's files first.
#include "qk_pointfile.h"
#include "qk_request_.h"
#include "qk_rowlists_.h"

#include <utility>

using namespace qk::request_detail;
using StringList = KPCZelkViewerCommandInterface::StringList;

namespace {

// Turns C arrays of colours, points, element ids, texts and matrices into highlight requests on
// the viewer proxy. The in-memory exports run inside Simple with a lambda that receives the proxy.
// Single values are converted with ColorOf, VectorOf, MatrixOf and Text, while whole lists are
// wrapped in row objects and passed through DataPackValue::Borrow. Those wrappers are locals of
// the lambda, so whatever reads them must finish before the proxy call returns. The point-file
// exports run inside Request instead, read each file into a PointFileContent, and give each
// failing step its own return code before the viewer is asked.
StringList TextsOf(const char** texts, int count)
{
    // The list is checked before reserve, whose size_t cast would turn a negative count into an
    // enormous size; the tests expect a negative count, a null list with a nonzero count, or a
    // null entry to end the request with -1 and nothing sent.
    CheckList(texts, count);
    StringList out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back(Text(texts[i]));
    return out;
}

} // namespace

extern "C" {

// ---- Highlights ----

int qk_viewer_hlelems(qk_state* state, const int* color, const char** elemIds, int count, int contour,
                      int zoomable, const double* arrangement)
{
    return Simple(state, [&](qk_viewer_& v) {
        // The matrix is a local passed by address, so it outlives the proxy call; the tests show a
        // null arrangement sent as the identity matrix.
        const DataPackMatrix4 m = MatrixOf(arrangement);
        // The int flags become bools by comparison with zero, so any nonzero value means true.
        return v.AppendHighlightElements(ColorOf(color), TextsOf(elemIds, count), contour != 0, zoomable != 0, &m);
    });
}

int qk_viewer_hlrefelems(qk_state* state, const char** elemIds, int count, int zoomable)
{
    return Simple(state,
                  [&](qk_viewer_& v) { return v.AppendHighlightRefElements(TextsOf(elemIds, count), zoomable != 0); });
}

// A null id list with count 0 is accepted and sends an empty ElemIDs array, as the tests show.
int qk_viewer_removehlelems(qk_state* state, const char** elemIds, int count, const double* arrangement)
{
    return Simple(state, [&](qk_viewer_& v) {
        const DataPackMatrix4 m = MatrixOf(arrangement);
        return v.RemoveHighlightElements(TextsOf(elemIds, count), &m);
    });
}

int qk_viewer_hlarrow(qk_state* state, const int* color, const double* start, const double* end, int doubleHeaded,
                      int reverseHead, double headLength, int zoomable)
{
    return Simple(state, [&](qk_viewer_& v) {
        // Start and end go through VectorOf; a null colour makes the request return -1 without
        // sending.
        return v.AppendHighlightArrow(ColorOf(color), VectorOf(start), VectorOf(end), doubleHeaded != 0,
                                      reverseHead != 0, headLength, zoomable != 0);
    });
}

int qk_viewer_hlcircle(qk_state* state, const int* color, const double* center, const double* normal, double radius,
                       int zoomable)
{
    return Simple(state, [&](qk_viewer_& v) {
        return v.AppendHighlightCircle(ColorOf(color), VectorOf(center), VectorOf(normal), radius, zoomable != 0);
    });
}

int qk_viewer_hltext(qk_state* state, const int* color, const double* position, const char* text, double width,
                     double height, int zoomable)
{
    return Simple(state, [&](qk_viewer_& v) {
        return v.AppendHighlightText(ColorOf(color), VectorOf(position), Text(text), width, height, zoomable != 0);
    });
}

int qk_viewer_hlpoints(qk_state* state, const int** colors, const double** points, int count, const char** texts,
                       int zoomable)
{
    return Simple(state, [&](qk_viewer_& v) {
        // All three row wrappers take the same count, so each non-null list must hold count
        // entries; the tests show a null texts list sent as count empty strings, and a null entry
        // among the colours failing the request with -1.
        const qk::ColorRows colorRows(colors, count);
        const qk::PointRows pointRows(points, count);
        const qk::TextRows textRows(texts, count);
        return v.SendHighlightPoints(DataPackValue::Borrow(colorRows), DataPackValue::Borrow(pointRows),
                                     DataPackValue::Borrow(textRows), zoomable != 0);
    });
}

int qk_viewer_hlpolyline(qk_state* state, const int* color, const double** points, int count, int width,
                         int zoomable, int ignoreSection)
{
    return Simple(state, [&](qk_viewer_& v) {
        // The single colour is converted to a plain Color up front, while the points stay borrowed
        // from the caller's array.
        const Color c = ColorOf(color);
        const qk::PointRows pointRows(points, count);
        return v.SendHighlightPolyline(c, DataPackValue::Borrow(pointRows), width, zoomable != 0,
                                       ignoreSection != 0);
    });
}

int qk_viewer_hlpolylines(qk_state* state, const int** colors, const double*** pointLists, const int* pointCounts,
                          int count, int width, int zoomable, int ignoreSection)
{
    return Simple(state, [&](qk_viewer_& v) {
        const qk::ColorRows colorRows(colors, count);
        // Line i takes pointCounts[i] points from pointLists[i]: with counts {2, 1} and both lists
        // holding P1, P2, the pack carries [[P1, P2], [P1]]. A negative point count fails the
        // request with -1.
        const qk::PointRowLists lines(pointLists, pointCounts, count);
        // A single colour travels as a plain colour: the proxy picks its key from an array of one.
        DataPackValue colorList = count == 1 ? colorRows.Materialize() : DataPackValue::Borrow(colorRows);
        return v.SendHighlightPolylines(std::move(colorList), DataPackValue::Borrow(lines), width, zoomable != 0,
                                        ignoreSection != 0);
    });
}

int qk_viewer_hlpolygon(qk_state* state, const int** colors, const double** points, const double** normals,
                        int count, const int* pointIndices, int indexCount, const char** texts, int zoomable,
                        const double* arrangement)
{
    return Simple(state, [&](qk_viewer_& v) {
        const qk::ColorRows colorRows(colors, count);
        const qk::PointRows pointRows(points, count);
        // With no normals the wrapper gets zero rows rather than count null rows, so the pack
        // carries an empty Normals array.
        const qk::PointRows normalRows(normals, normals ? count : 0);
        // The index list has its own count, independent of count: the indices {0, 1, 0} over two
        // points are sent as given, and a null list with a nonzero count, or a negative count,
        // fails with -1.
        const qk::IntRow indices(pointIndices, indexCount);
        const qk::TextRows textRows(texts, count);
        const DataPackMatrix4 m = MatrixOf(arrangement);
        return v.SendHighlightPolygon(DataPackValue::Borrow(colorRows), DataPackValue::Borrow(pointRows),
                                      DataPackValue::Borrow(normalRows), DataPackValue::Borrow(indices),
                                      DataPackValue::Borrow(textRows), zoomable != 0, &m);
    });
}

} // extern "C"

// ---- Highlights from point files ----

namespace {

bool ReadKind(const char* path, qk::PointFileKind kind, qk::PointFileContent& out)
{
    // A null path fails at once without any conversion; a present one is converted from UTF-8 to a
    // wide path before reading.
    return path && qk::ReadPointFile(ToWideFromUtf8(path), kind, out);
}

// The labels of a text file, or count empty labels when there is none.
bool ReadLabels(const char* textPath, size_t count, StringList& labels)
{
    // Without a text file the labels are count empty strings; with one, their number comes from
    // the file and count is not used.
    if (!textPath) {
        labels.resize(count);
        return true;
    }
    qk::PointFileContent texts;
    if (!ReadKind(textPath, qk::PointFileKind::Text, texts))
        return false;
    labels.reserve(texts.numbers.size());
    // Each number in the file becomes one label through FormatLabel.
    for (double n : texts.numbers)
        labels.push_back(qk::FormatLabel(n));
    return true;
}

} // namespace

extern "C" {

int qk_viewer_hlpoints_f(qk_state* state, const char* colorPath, const char* pointPath, const char* textPath,
                         int zoomable)
{
    // Files are read in the order colours, points, labels, and the first failure decides the code:
    // 2, 3 or 4. The labels are sized by the points read, not by the colours.
    return Request(state, [&](qk_state& s) {
        qk::PointFileContent colors, points;
        if (!ReadKind(colorPath, qk::PointFileKind::Color, colors))
            return 2;
        if (!ReadKind(pointPath, qk::PointFileKind::Point, points))
            return 3;
        StringList labels;
        if (!ReadLabels(textPath, points.points.size(), labels))
            return 4;
        const int answer = s.viewer->AppendHighlightPoints(colors.colors, points.points, labels, zoomable != 0);
        // A positive viewer answer becomes 5 and a negative one kFailed; only zero gives 0.
        return answer > 0 ? 5 : answer < 0 ? kFailed : 0;
    });
}

int qk_viewer_hlpolygon_f(qk_state* state, const char* colorPath, const char* polygonPath, const char* normalPath,
                          const char* textPath, int zoomable, const double* arrangement)
{
    // Files are read in the order colours, polygon, labels, normals, and the first failure decides
    // the code: 2, 3, 4 or 5.
    return Request(state, [&](qk_state& s) {
        qk::PointFileContent colors, polygon, normals;
        if (!ReadKind(colorPath, qk::PointFileKind::Color, colors))
            return 2;
        if (!ReadKind(polygonPath, qk::PointFileKind::Polygon, polygon))
            return 3;
        StringList labels;
        if (!ReadLabels(textPath, polygon.points.size(), labels))
            return 4;
        // Normals are optional: with no path nothing is read and normals.points stays empty when
        // passed to the viewer.
        if (normalPath && !ReadKind(normalPath, qk::PointFileKind::Point, normals))
            return 5;
        const DataPackMatrix4 m = MatrixOf(arrangement);
        const int answer = s.viewer->AppendHighlightPolygon(colors.colors, polygon.points, normals.points,
                                                            polygon.indices, labels, zoomable != 0, &m);
        // Here a positive viewer answer becomes 4 and a negative one kFailed.
        return answer > 0 ? 4 : answer < 0 ? kFailed : 0;
    });
}

} // extern "C"
