#pragma once
// JSON files of colours, points, labels and polygons for the highlight requests.
// A file is streamed; each kind picks numbers by how many arrays enclose them.
#include "DataPack.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qk {

enum class PointFileKind
{
    Color,     // numbers at depth 2, three or more per colour
    Point,     // numbers at depth 2, the first three of a group make a point
    Text,      // numbers at depth 1
    Polygon,   // indices at depth 2, points from numbers at depth 3
};

struct PointFileContent
{
    std::vector<std::vector<int32_t>> colors;
    std::vector<DataPackVector3> points;
    std::vector<double> numbers;
    std::vector<int32_t> indices;
};

// False when the file cannot be opened or is not one well-formed JSON document.
bool ReadPointFile(const std::wstring& path, PointFileKind kind, PointFileContent& out);
bool ReadPointFile(FILE* file, PointFileKind kind, PointFileContent& out);

// A JSON number as a 32-bit integer: the fraction cut off, out-of-range values clamped.
int32_t SaturateToInt32(double value);
// A label as printf's "%f" makes it, at any length.
std::wstring FormatLabel(double value);

} // namespace qk
