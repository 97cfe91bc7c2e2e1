/*
 * Loads a list for a command from a JSON or MessagePack file. The file is read whole from disk and
 * decoded into an nlohmann value through a SAX handler that caps the nesting depth. The first
 * element at each level is then checked, and the value is converted element by element into the
 * list type. LoadListResource wraps LoadArrayFile and also fails on an empty result; a macro
 * stamps out both for each list type. ReadFileText applies text-mode rules before JSON parsing,
 * while MessagePack gets the raw bytes, and every failure, including any exception while decoding,
 * ends as false.
 */
#include "PsListFiles.h"

#include "PsDiskFile.h"

#include "JsonConverters.h"
#include "JsonValue.h"
#include "WideText.h"

#include <nlohmann/json.hpp>
#include <windows.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

using nlohmann::json;

// Builds the decoded value like nlohmann's own DOM reader, but refuses nesting
// deeper than the JSON binding allows: the MessagePack reader recurses once per
// level, so a deep file would otherwise exhaust the stack.
class BoundedDomSax
{
public:
    // Decoded values are written into root; the handler keeps only a reference, so root must
    // outlive it.
    explicit BoundedDomSax(json& root) : root_(root) {}

    bool null() { return Put(json(nullptr)) != nullptr; }
    bool boolean(bool b) { return Put(json(b)) != nullptr; }
    bool number_integer(json::number_integer_t n) { return Put(json(n)) != nullptr; }
    bool number_unsigned(json::number_unsigned_t n) { return Put(json(n)) != nullptr; }
    bool number_float(json::number_float_t d, const std::string&) { return Put(json(d)) != nullptr; }
    bool string(json::string_t& s) { return Put(json(std::move(s))) != nullptr; }
    bool binary(json::binary_t& b) { return Put(json::binary(std::move(b))) != nullptr; }
    bool start_object(std::size_t) { return Open(json::value_t::object); }
    bool key(json::string_t& k)
    {
        // operator[] creates the member slot, or returns the existing one on a duplicate key,
        // whose value is then replaced; the next value event fills the slot through Put.
        member_ = &(*stack_.back())[k];
        return true;
    }
    bool end_object()
    {
        // Popping makes the enclosing container, or none, the target of the next value.
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return Open(json::value_t::array); }
    bool end_array()
    {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        // Returning false stops the parse; the flag lets Decode tell this stop from a normal end.
        failed_ = true;
        return false;
    }

    bool failed() const { return failed_; }

private:
    bool Open(json::value_t kind)
    {
        // The stack holds one entry per open container, so once it reaches the limit any further
        // object or array is refused: a limit of N accepts N nested levels and fails at N+1.
        if (stack_.size() >= Json::kMaxNestingDepth)
        {
            failed_ = true;
            return false;
        }
        // The empty container is placed in the tree first and its address pushed, so its members
        // go straight into place.
        json* v = Put(json(kind));
        if (v == nullptr)
            return false;
        stack_.push_back(v);
        return true;
    }
    json* Put(json&& v)
    {
        // With nothing open, the value is the whole document.
        if (stack_.empty())
        {
            root_ = std::move(v);
            return &root_;
        }
        json* top = stack_.back();
        // Only the top container is ever changed, so the containers below it on the stack keep
        // their addresses even when an array grows.
        if (top->is_array())
        {
            top->get_ref<json::array_t&>().push_back(std::move(v));
            return &top->get_ref<json::array_t&>().back();
        }
        *member_ = std::move(v);
        return member_;
    }

    json& root_;
    std::vector<json*> stack_;
    json* member_ = nullptr;
    bool failed_ = false;
};

// Reads the file in 64 KiB pieces until ReadFile reports zero bytes; a failed read gives false and
// leaves in bytes whatever was read so far.
bool ReadAll(const std::string& path, std::string& bytes)
{
    bytes.clear();
    // A null handle means the file was not opened.
    const ScopedHandle h = PsOpenDiskFile(path);
    if (!h)
        return false;
    char buffer[65536];
    bool ok = true;
    for (;;)
    {
        DWORD got = 0;
        if (!ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr))
        {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return ok;
}

// Only the exact strings "JSON" and "MessagePack" are accepted; any other format, an unreadable
// file, a decode error or a depth refusal gives false.
bool Decode(const std::string& path, const std::string& format, json& value)
{
    try
    {
        BoundedDomSax sax(value);
        bool parsed = false;
        if (format == "JSON")
        {
            std::string text;
            if (!ReadFileText(path, text))
                return false;
            // Strict parsing with comments refused, so anything after the value is an error.
            parsed = json::sax_parse(text, &sax, json::input_format_t::json, true, false);
        }
        else if (format == "MessagePack")
        {
            std::vector<std::uint8_t> bytes;
            if (!ReadFileBytes(path, bytes))
                return false;
            // The MessagePack path gets the raw bytes, without the text-mode rewriting.
            parsed = json::sax_parse(bytes, &sax, json::input_format_t::msgpack, true);
        }
        else
            return false;
        // A parse stopped by the depth limit or by a parse error counts as failed.
        return parsed && !sax.failed();
    }
    catch (...)
    {
        // Any exception thrown while reading or decoding becomes a plain false.
        return false;
    }
}

// ---- first-element rules -----------------------------------------------------

bool FirstIs(const json& v, bool (*test)(const json&))
{
    // A non-array is false and an empty array passes; otherwise only the first element is tested,
    // and later elements are left to Convert, which fails the whole load on a wrong one.
    return !v.is_array() ? false : v.empty() ? true : test(v.front());
}
bool IsInteger(const json& v) { return v.is_number_integer(); }
bool IsNumber(const json& v) { return v.is_number(); }
bool IsString(const json& v) { return v.is_string(); }
bool IsIntegerRow(const json& v) { return FirstIs(v, IsInteger); }
bool IsNumberRow(const json& v) { return FirstIs(v, IsNumber); }
// For a list of polylines, [[[0,0,0],[1,0,0]]] passes: its first element is an array whose first
// element [0,0,0] starts with a number.
bool IsPolyline(const json& v) { return FirstIs(v, IsNumberRow); }

// The null pointer only selects the overload by list type; each overload checks one level deeper
// for each level of nesting.
bool FirstElementOk(const json& v, const PsColorList*) { return FirstIs(v, IsIntegerRow); }
bool FirstElementOk(const json& v, const PsNumberRows*) { return FirstIs(v, IsNumberRow); }
bool FirstElementOk(const json& v, const PsIndexList*) { return FirstIs(v, IsInteger); }
bool FirstElementOk(const json& v, const PsPolylineList*) { return FirstIs(v, IsPolyline); }
bool FirstElementOk(const json& v, const PsTextList*) { return FirstIs(v, IsString); }

// ---- element conversion ------------------------------------------------------

// As the JSON binding reads an integer member: truncated toward zero, stopped
// at the 32-bit limits, NaN refused.
bool Convert(const json& v, long& out)
{
    if (v.is_number_unsigned())
    {
        const auto u = v.get<json::number_unsigned_t>();
        // On Windows long is 32 bits, so LONG_MAX is the upper 32-bit limit; an unsigned value
        // needs no lower bound.
        out = u > static_cast<json::number_unsigned_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(u);
        return true;
    }
    if (v.is_number_integer())
    {
        const auto i = v.get<json::number_integer_t>();
        out = i > LONG_MAX ? LONG_MAX : i < LONG_MIN ? LONG_MIN : static_cast<long>(i);
        return true;
    }
    if (v.is_number_float())
    {
        const double d = v.get<double>();
        if (std::isnan(d))
            return false;
        // Following the rule above, 3.9 gives 3, -3.9 gives -3 and 1e20 stops at the 32-bit
        // maximum.
        out = static_cast<long>(Json::detail::SaturatingInt32(d));
        return true;
    }
    return false;
}

bool Convert(const json& v, double& out)
{
    if (!v.is_number())
        return false;
    // Integers are accepted too and widened, so 2 reads as 2.0.
    out = v.get<double>();
    return true;
}

bool Convert(const json& v, std::wstring& out)
{
    if (!v.is_string())
        return false;
    // Strings in the decoded value are UTF-8 and are widened with the UTF-8 code page.
    out = win32::MultiByteToWide(v.get_ref<const std::string&>(), win32::kCodePageUtf8);
    return true;
}

template <class E> bool Convert(const json& v, std::vector<E>& out)
{
    if (!v.is_array())
        return false;
    // If a conversion fails part way, out keeps the elements converted so far; LoadArray discards
    // that list.
    out.clear();
    out.reserve(v.size());
    for (const json& item : v)
    {
        // Each element is value-initialised and converted recursively, so nested vectors convert
        // level by level.
        E e{};
        if (!Convert(item, e))
            return false;
        out.push_back(std::move(e));
    }
    return true;
}

template <class List> bool LoadArray(const std::string& path, const std::string& format, List& out)
{
    json value;
    if (!Decode(path, format, value))
        return false;
    // A null document, an empty array or an empty object is not a list.
    if (value.is_null() || ((value.is_array() || value.is_object()) && value.empty()))
        return false;
    List list;
    // A wrong first-element kind, or a document that is not an array, skips conversion and returns
    // true with an empty list; a right first kind with a bad later element fails. For PsIndexList,
    // [1.5,2] gives an empty list and true, while [1,"x"] gives false.
    if (FirstElementOk(value, static_cast<const List*>(nullptr)) && !Convert(value, list))
        return false;
    // out is replaced only on success.
    out = std::move(list);
    return true;
}

template <class List> bool LoadResource(const std::string& path, const std::string& format, List& out)
{
    // Cleared first, so every failure leaves out empty.
    out.clear();
    List list;
    if (!LoadArrayFile(path, format, list))
        return false;
    out = std::move(list);
    // An empty list, including one left empty by a wrong first kind, counts as not loaded.
    return !out.empty();
}

} // namespace

// An empty file reads without error but gives false.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    std::string raw;
    if (!ReadAll(path, raw))
        return false;
    bytes.assign(raw.begin(), raw.end());
    return !bytes.empty();
}

bool ReadFileText(const std::string& path, std::string& text)
{
    text.clear();
    std::string raw;
    if (!ReadAll(path, raw))
        return false;
    // Text mode: a Ctrl-Z ends the file, a carriage return before a line feed goes.
    const std::size_t eof = raw.find('\x1a');
    if (eof != std::string::npos)
        raw.resize(eof);
    // The mark is looked for only at the very start, after the Ctrl-Z cut.
    const std::size_t start = raw.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // One extra byte for the line feed that may be appended.
    text.reserve(raw.size() + 1);
    for (std::size_t i = start; i < raw.size(); ++i)
    {
        // Only a carriage return directly before a line feed is dropped; a lone one stays, so
        // "a\r\nb\rc" becomes "a\nb\rc\n".
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    // A last line without a line feed gets one; a byte-order mark alone is such a line.
    if (text.empty() ? start != 0 : text.back() != '\n')
        text += '\n';
    // An empty file, or one empty before its Ctrl-Z, gives false; a file holding only the mark
    // gives "\n" and true.
    return !text.empty();
}

// Defines the two public overloads for one list type, both forwarding to the templates above.
#define PS_LIST_FUNCTIONS(List)                                                    \
    bool LoadArrayFile(const std::string& path, const std::string& format, List& out) \
    {                                                                              \
        return LoadArray(path, format, out);                                       \
    }                                                                              \
    bool LoadListResource(const std::string& path, const std::string& format, List& out) \
    {                                                                              \
        return LoadResource(path, format, out);                                    \
    }
PS_LIST_FUNCTIONS(PsColorList)
PS_LIST_FUNCTIONS(PsNumberRows)
PS_LIST_FUNCTIONS(PsIndexList)
PS_LIST_FUNCTIONS(PsPolylineList)
PS_LIST_FUNCTIONS(PsTextList)
#undef PS_LIST_FUNCTIONS
