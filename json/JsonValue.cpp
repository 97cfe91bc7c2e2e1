#include "JsonValue.h"

#include <cmath>
#include <utility>

namespace Json {

namespace {

// picojson's own context limits only arrays and throws for an infinite number;
// this one counts objects too and refuses a number that overflowed to infinity.
// picojson ignores what set_number answers, so an overflow is kept in a flag
// shared by the whole parse, which also stops the parse at the next item.
class BoundedParseContext
{
public:
    BoundedParseContext(picojson::value* out, std::size_t depthLeft, bool* overflow)
        : out_(out), depthLeft_(depthLeft), overflow_(overflow)
    {
    }
    BoundedParseContext(const BoundedParseContext&) = delete;
    BoundedParseContext& operator=(const BoundedParseContext&) = delete;

    bool set_null()
    {
        *out_ = picojson::value();
        return true;
    }
    bool set_bool(bool b)
    {
        *out_ = picojson::value(b);
        return true;
    }
    bool set_number(double f)
    {
        if (!std::isfinite(f)) {
            *overflow_ = true;
            return false;
        }
        *out_ = picojson::value(f);
        return true;
    }
    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in)
    {
        *out_ = picojson::value(picojson::string_type, false);
        return picojson::_parse_string(out_->get<std::string>(), in);
    }
    bool parse_array_start()
    {
        if (depthLeft_ == 0)
            return false;
        --depthLeft_;
        *out_ = picojson::value(picojson::array_type, false);
        return true;
    }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, std::size_t)
    {
        if (*overflow_)
            return false;
        picojson::array& a = out_->get<picojson::array>();
        a.push_back(picojson::value());
        BoundedParseContext inner(&a.back(), depthLeft_, overflow_);
        return picojson::_parse(inner, in);
    }
    bool parse_array_stop(std::size_t)
    {
        ++depthLeft_;
        return true;
    }
    bool parse_object_start()
    {
        if (depthLeft_ == 0)
            return false;
        --depthLeft_;
        *out_ = picojson::value(picojson::object_type, false);
        return true;
    }
    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key)
    {
        // A repeated name parses into the same slot: the later occurrence wins.
        if (*overflow_)
            return false;
        picojson::object& o = out_->get<picojson::object>();
        BoundedParseContext inner(&o[key], depthLeft_, overflow_);
        return picojson::_parse(inner, in);
    }
    bool parse_object_stop()
    {
        ++depthLeft_;
        return true;
    }

private:
    picojson::value* out_;
    std::size_t depthLeft_;
    bool* overflow_;
};

// Walks the segments of a dotted key without building a vector of them.
class SegmentWalker
{
public:
    explicit SegmentWalker(const std::string& key) : key_(key) {}

    // The next segment; false after the last one.
    bool Next(std::string& segment, bool& isLast)
    {
        if (done_)
            return false;
        const std::size_t dot = key_.find('.', pos_);
        if (dot == std::string::npos) {
            segment.assign(key_, pos_, std::string::npos);
            done_ = true;
            isLast = true;
        } else {
            segment.assign(key_, pos_, dot - pos_);
            pos_ = dot + 1;
            isLast = false;
        }
        return true;
    }

private:
    const std::string& key_;
    std::size_t pos_ = 0;
    bool done_ = false;
};

}  // namespace

void SplitString(const std::string& text, std::vector<std::string>& out,
                 const std::string& delimiter)
{
    // An empty delimiter would match at the same place for ever.
    if (delimiter.empty()) {
        out.push_back(text);
        return;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = text.find(delimiter, start);
        if (found == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
}

const picojson::value* FindValueAtPath(const picojson::value& root, const std::string& key)
{
    const picojson::value* current = &root;
    if (key.find('.') == std::string::npos) {
        // The common case: a member of the root, looked up by the key itself.
        if (!current->is<picojson::object>())
            return nullptr;
        const picojson::object& o = current->get<picojson::object>();
        const auto it = o.find(key);
        return it == o.end() ? nullptr : &it->second;
    }
    SegmentWalker walker(key);
    std::string segment;
    bool isLast = false;
    while (walker.Next(segment, isLast)) {
        if (!current->is<picojson::object>())
            return nullptr;
        const picojson::object& o = current->get<picojson::object>();
        const auto it = o.find(segment);
        if (it == o.end())
            return nullptr;
        current = &it->second;
    }
    return current;
}

bool GetValueAtPath(const picojson::value& root, const std::string& key, picojson::value& out)
{
    const picojson::value* found = FindValueAtPath(root, key);
    if (found == nullptr)
        return false;
    out = *found;
    return true;
}

bool SetValueAtPath(picojson::object& root, const std::string& key, picojson::value&& value)
{
    const std::size_t lastDot = key.rfind('.');
    if (lastDot == std::string::npos) {
        if (key.empty())
            return false;
        return root.try_emplace(key, std::move(value)).second;
    }
    if (lastDot + 1 == key.size())
        return false;  // empty leaf
    picojson::object* current = &root;
    SegmentWalker walker(key);
    std::string segment;
    bool isLast = false;
    while (walker.Next(segment, isLast)) {
        if (isLast)
            return current->try_emplace(segment, std::move(value)).second;
        auto it = current->find(segment);
        if (it == current->end())
            it = current->emplace(segment, picojson::value(picojson::object_type, false)).first;
        else if (!it->second.is<picojson::object>())
            return false;
        current = &it->second.get<picojson::object>();
    }
    return false;
}

bool SetValueAtPath(picojson::object& root, const std::string& key, const picojson::value& value)
{
    return SetValueAtPath(root, key, picojson::value(value));
}

bool ParseValue(const std::string& text, picojson::value& out)
{
    picojson::value parsed;
    bool overflow = false;
    BoundedParseContext context(&parsed, kMaxNestingDepth, &overflow);
    std::string error;
    picojson::_parse(context, text.begin(), text.end(), &error);
    if (!error.empty() || overflow)
        return false;
    out.swap(parsed);
    return true;
}

}  // namespace Json
