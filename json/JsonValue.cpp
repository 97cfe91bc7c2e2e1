#include "JsonValue.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

namespace Json {

namespace {

// True when the decimal text, which std::from_chars found out of range, is too
// large rather than too small: its leading significant digit stands at 10^0 or
// above. Text is a JSON-like number: [-]digits[.digits][(e|E)[+|-]digits].
bool IsTooLarge(const char* first, const char* last)
{
    const char* p = first;
    if (p != last && *p == '-')
        ++p;
    std::int64_t lead = 0;  // decimal exponent of the leading significant digit
    bool seen = false;
    std::int64_t intDigits = 0;
    for (; p != last && *p >= '0' && *p <= '9'; ++p) {
        if (seen)
            ++intDigits;
        else if (*p != '0') {
            seen = true;
            intDigits = 1;
        }
    }
    if (seen)
        lead = intDigits - 1;
    if (p != last && *p == '.') {
        ++p;
        std::int64_t position = 0;
        for (; p != last && *p >= '0' && *p <= '9'; ++p) {
            ++position;
            if (!seen && *p != '0') {
                seen = true;
                lead = -position;
            }
        }
    }
    std::int64_t exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        for (; p != last && *p >= '0' && *p <= '9'; ++p) {
            if (exponent < 1000000000)  // far beyond any double either way
                exponent = exponent * 10 + (*p - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    return lead + exponent >= 0;
}

// Converts the number text picojson's grammar collects. strtod is not used:
// some C runtimes misread long mantissas. A number too large for a double fails;
// one too small becomes zero of its sign, as strtod would give.
bool ConvertNumber(const std::string& text, double& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    const std::from_chars_result result = std::from_chars(first, last, out);
    if (result.ptr != last)
        return false;
    if (result.ec == std::errc::result_out_of_range) {
        if (IsTooLarge(first, last))
            return false;
        out = (*first == '-') ? -0.0 : 0.0;
        return true;
    }
    return result.ec == std::errc();
}

template <typename Context, typename Iter>
bool ParseAny(Context& ctx, picojson::input<Iter>& in);

// picojson's own context limits only arrays and throws for an infinite number;
// this one counts objects too, and numbers are converted in ParseAny.
class BoundedParseContext
{
public:
    BoundedParseContext(picojson::value* out, std::size_t depthLeft)
        : out_(out), depthLeft_(depthLeft)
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
        picojson::array& a = out_->get<picojson::array>();
        a.push_back(picojson::value());
        BoundedParseContext inner(&a.back(), depthLeft_);
        return ParseAny(inner, in);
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
        picojson::object& o = out_->get<picojson::object>();
        BoundedParseContext inner(&o[key], depthLeft_);
        return ParseAny(inner, in);
    }
    bool parse_object_stop()
    {
        ++depthLeft_;
        return true;
    }

private:
    picojson::value* out_;
    std::size_t depthLeft_;
};

// One value: numbers here, everything else through picojson, whose arrays and
// objects call back into the context for their items.
template <typename Context, typename Iter>
bool ParseAny(Context& ctx, picojson::input<Iter>& in)
{
    in.skip_ws();
    const int ch = in.getc();
    in.ungetc();
    if (ch != '-' && (ch < '0' || ch > '9'))
        return picojson::_parse(ctx, in);
    // The characters picojson's grammar takes for a number; '.' stays '.' whatever the locale.
    std::string text;
    for (int c = in.getc();; c = in.getc()) {
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.') {
            text.push_back(static_cast<char>(c));
        } else {
            in.ungetc();
            break;
        }
    }
    double number = 0;
    if (!ConvertNumber(text, number))
        return false;
    return ctx.set_number(number);
}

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
    BoundedParseContext context(&parsed, kMaxNestingDepth);
    // No error text: nobody reads it, and picojson would copy the rest of the line into it.
    picojson::input<std::string::const_iterator> in(text.begin(), text.end());
    if (!ParseAny(context, in))
        return false;
    out.swap(parsed);
    return true;
}

}  // namespace Json
