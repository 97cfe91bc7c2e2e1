#pragma once
// Key paths over the picojson document model and the bounded text parser.
// A key path is a dotted key: "PointListResource.Path" names the member "Path"
// of the object stored under "PointListResource".
#include <picojson.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Json {

// Deepest nesting of arrays and objects together that a text may have; deeper
// text is refused as unparsable instead of recursing without bound.
constexpr std::size_t kMaxNestingDepth = 100;

// Appends the segments of `text` split at every `delimiter`; empty segments stay,
// so the result always has at least one segment.
void SplitString(const std::string& text, std::vector<std::string>& out,
                 const std::string& delimiter);

// Copies the value named by `key` into `out`; false (and `out` untouched) when a
// segment is missing or something on the way is not an object.
bool GetValueAtPath(const picojson::value& root, const std::string& key, picojson::value& out);

// The value named by `key`, or null; the lookup of GetValueAtPath without the copy.
const picojson::value* FindValueAtPath(const picojson::value& root, const std::string& key);

// Places a copy of `value` at `key` below `root`, creating the objects on the way.
// False, with nothing changed, for an empty leaf, a non-object on the way or a
// member already present at the leaf.
bool SetValueAtPath(picojson::object& root, const std::string& key, const picojson::value& value);
bool SetValueAtPath(picojson::object& root, const std::string& key, picojson::value&& value);

// Parses the first JSON value of `text` (leading white space skipped, trailing text
// ignored) into `out`. False, with `out` untouched, for a syntax error, nesting deeper
// than kMaxNestingDepth or a number out of the range of a double.
bool ParseValue(const std::string& text, picojson::value& out);

}  // namespace Json
