#include "NodeArgs.h"

#include "NodeRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qknode {

namespace {

enum class ErrorKind { Error, TypeError, RangeError };

// An exception already pending is the one the caller gets, left as it is: it may be
// the end of this thread's environment (a worker terminated, or leaving through
// process.exit), which no error may wrap or replace. Once the environment ends
// nothing can be thrown at all, and the failed throw is ignored.
bool Throw(napi_env env, ErrorKind kind, const char* message)
{
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) != napi_ok || pending)
        return false;
    napi_value text, error;
    if (napi_create_string_utf8(env, message, NAPI_AUTO_LENGTH, &text) != napi_ok)
        return false;
    napi_status made = napi_generic_failure;
    switch (kind) {
    case ErrorKind::Error: made = napi_create_error(env, nullptr, text, &error); break;
    case ErrorKind::TypeError: made = napi_create_type_error(env, nullptr, text, &error); break;
    case ErrorKind::RangeError: made = napi_create_range_error(env, nullptr, text, &error); break;
    }
    if (made == napi_ok)
        napi_throw(env, error);
    return false;
}

}  // namespace

bool ThrowLastError(napi_env env)
{
    // Read first: every later Node-API call overwrites it.
    const napi_extended_error_info* info = nullptr;
    napi_status code = napi_generic_failure;
    std::string message = "Error in native callback";
    if (napi_get_last_error_info(env, &info) == napi_ok && info != nullptr) {
        code = info->error_code;
        if (info->error_message != nullptr)
            message = info->error_message;
    }
    switch (code) {
    case napi_object_expected:
    case napi_string_expected:
    case napi_boolean_expected:
    case napi_number_expected:
        return Throw(env, ErrorKind::TypeError, message.c_str());
    default:
        return Throw(env, ErrorKind::Error, message.c_str());
    }
}

bool ThrowTypeError(napi_env env, const std::string& message)
{
    return Throw(env, ErrorKind::TypeError, message.c_str());
}

bool ThrowRangeError(napi_env env, const std::string& message)
{
    return Throw(env, ErrorKind::RangeError, message.c_str());
}

bool ThrowError(napi_env env, const std::string& message)
{
    return Throw(env, ErrorKind::Error, message.c_str());
}

namespace {
thread_local int t_callDepth = 0;
}

bool InsideModuleCall()
{
    return t_callDepth > 0;
}

Args::~Args()
{
    // A delete that waited for this call runs here, still inside the call: what the
    // disconnection serves meanwhile sees a module call below it.
    m_pin.Release();
    --t_callDepth;
}

Args::Args(napi_env env, napi_callback_info info) : m_env(env)
{
    ++t_callDepth;
    m_argc = sizeof m_argv / sizeof m_argv[0];
    if (napi_get_cb_info(env, info, &m_argc, m_argv, nullptr, nullptr) != napi_ok)
        m_argc = 0;
    m_argc = std::min(m_argc, sizeof m_argv / sizeof m_argv[0]);
    napi_get_undefined(env, &m_undefined);
}

napi_value Args::At(size_t i) const
{
    return i < m_argc ? m_argv[i] : m_undefined;
}

bool Args::IsNull(size_t i) const
{
    napi_valuetype t = napi_undefined;
    napi_typeof(m_env, At(i), &t);
    return t == napi_null;
}

bool Args::IsNullish(size_t i) const
{
    napi_valuetype t = napi_undefined;
    napi_typeof(m_env, At(i), &t);
    return t == napi_null || t == napi_undefined;
}

bool Args::State(size_t i, qk_state*& out)
{
    uint64_t address = 0;
    bool lossless = false;
    if (napi_get_value_bigint_uint64(m_env, At(i), &address, &lossless) != napi_ok)
        return ThrowLastError(m_env);
    // Only a handle's own value names it: one that merely agrees with it in the low
    // 64 bits (s + 2n ** 64n, or a negative one) names no state.
    const StateCheck check = lossless ? CheckState(address) : StateCheck::Unknown;
    switch (check) {
    case StateCheck::Live:
        out = reinterpret_cast<qk_state*>(static_cast<uintptr_t>(address));
        if (m_pin.Hold(out))
            return true;
        break;
    case StateCheck::OtherThread:
        return ThrowError(m_env, "the state belongs to another thread");
    case StateCheck::Unknown:
        break;
    }
    return ThrowError(m_env, "not a live state (made by qk_state_new and not deleted)");
}

bool Args::Int(size_t i, int& out)
{
    int32_t v = 0;
    if (napi_get_value_int32(m_env, At(i), &v) != napi_ok)
        return ThrowLastError(m_env);
    out = v;
    return true;
}

bool Args::CoercedInt(size_t i, int& out)
{
    napi_value n;
    int32_t v = 0;
    if (napi_coerce_to_number(m_env, At(i), &n) != napi_ok || napi_get_value_int32(m_env, n, &v) != napi_ok)
        return ThrowLastError(m_env);
    out = v;
    return true;
}

bool Args::Double(size_t i, double& out)
{
    if (napi_get_value_double(m_env, At(i), &out) != napi_ok)
        return ThrowLastError(m_env);
    return true;
}

static bool ReadUtf8(napi_env env, napi_value value, std::string& out)
{
    size_t length = 0;
    if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok)
        return ThrowLastError(env);
    out.assign(length, '\0');
    if (length > 0 && napi_get_value_string_utf8(env, value, &out[0], length + 1, &length) != napi_ok)
        return ThrowLastError(env);
    out.resize(length);
    return true;
}

bool Args::String(size_t i, std::string& out)
{
    return ReadUtf8(m_env, At(i), out);
}

bool Args::Path(size_t i, std::string& out, bool& present)
{
    out.clear();
    present = false;
    if (IsNullish(i))
        return true;
    if (!String(i, out))
        return false;
    present = !out.empty();
    return true;
}

bool Args::CoercedPath(size_t i, std::string& out, bool& present)
{
    out.clear();
    present = false;
    if (IsNullish(i))
        return true;
    napi_value text;
    if (napi_coerce_to_string(m_env, At(i), &text) != napi_ok)
        return ThrowLastError(m_env);
    if (!ReadUtf8(m_env, text, out))
        return false;
    present = !out.empty();
    return true;
}

bool Args::Count(size_t i, int& out, const char* what)
{
    if (!Int(i, out))
        return false;
    if (out < 0)
        return ThrowRangeError(m_env, std::string(what) + " must not be negative");
    return true;
}

bool Args::Size(size_t i, int64_t& out)
{
    int v = 0;
    if (!Int(i, v))
        return false;
    if (v < 1 || v > kMaxTextSize)
        return ThrowRangeError(m_env, "size must lie in 1.." + std::to_string(kMaxTextSize));
    out = v;
    return true;
}

bool Args::Buffer(size_t i, int64_t minLength, const char* what)
{
    bool isBuffer = false;
    if (napi_is_buffer(m_env, At(i), &isBuffer) != napi_ok)
        return ThrowLastError(m_env);
    if (!isBuffer)
        return ThrowTypeError(m_env, std::string(what) + " must be a Buffer");
    size_t length = 0;
    if (napi_get_buffer_info(m_env, At(i), nullptr, &length) != napi_ok)
        return ThrowLastError(m_env);
    if (static_cast<int64_t>(length) < minLength)
        return ThrowRangeError(m_env, std::string(what) + " holds fewer bytes than size");
    return true;
}

bool Args::OutputArray(size_t i, napi_value& out, const char* what)
{
    napi_valuetype t = napi_undefined;
    if (napi_typeof(m_env, At(i), &t) != napi_ok)
        return ThrowLastError(m_env);
    if (t != napi_object)
        return ThrowTypeError(m_env, std::string(what) + " must be an Array to write into");
    out = At(i);
    return true;
}

bool Args::ArrayLength(napi_value v, uint32_t& length)
{
    if (napi_get_array_length(m_env, v, &length) != napi_ok)
        return ThrowLastError(m_env);
    return true;
}

bool Args::Claim(uint64_t entries, uint64_t bytesEach, const char* what)
{
    // entries is at most 2^32 and bytesEach small: the product cannot overflow.
    const uint64_t bytes = entries * bytesEach;
    if (bytes > kMaxRequestBytes - m_claimed)
        return ThrowRangeError(m_env, std::string(what) + ": " + std::to_string(entries) +
                                          " entries cannot fit in one request");
    m_claimed += bytes;
    return true;
}

HandleScope::HandleScope(napi_env env) : m_env(env)
{
    if (napi_open_handle_scope(env, &m_scope) != napi_ok)
        m_scope = nullptr;
}

HandleScope::~HandleScope()
{
    if (m_scope)
        napi_close_handle_scope(m_env, m_scope);
}

namespace {

// Entries read under one handle scope: the values read for them are released per
// chunk, not kept alive until the function returns.
constexpr uint32_t kChunk = 1024;
// Colours read as doubles per run before they are cut to integers.
constexpr uint32_t kColorRun = 65536;

}  // namespace

int32_t ToInt32(double d)
{
    if (!std::isfinite(d))
        return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

bool Args::NumberArray(size_t i, ReusedVector<double>& out, size_t minLength, bool absentAllowed, const char* what)
{
    out.clear();
    uint32_t length = 0;
    if (!IsNull(i) && !ArrayLength(At(i), length))
        return false;
    if (length == 0) {
        if (absentAllowed)
            return true;
        return ThrowRangeError(m_env, std::string(what) + " is required (" + std::to_string(minLength) +
                                          " numbers)");
    }
    if (length < minLength)
        return ThrowRangeError(m_env, std::string(what) + " needs " + std::to_string(minLength) + " numbers, got " +
                                          std::to_string(length));
    const uint32_t kept = minLength > 0 ? static_cast<uint32_t>(minLength) : length;
    if (!Claim(kept, kWireNumber, what))
        return false;
    out.resize(kept);
    return ReadNumbers(At(i), kept, out.data(), what);
}

bool Args::Doubles(size_t i, std::vector<double>& out, size_t minLength, bool absentAllowed, const char* what)
{
    ReusedVector<double> d;
    if (!NumberArray(i, d, minLength, absentAllowed, what))
        return false;
    out.assign(d.begin(), d.end());
    return true;
}

// Integers go through ToNumber, then the int32 reading (fractions cut, out of range wraps).
template <class IntVector>
bool Args::Ints(size_t i, IntVector& out, size_t minLength, bool absentAllowed, const char* what)
{
    ReusedVector<double> d;
    if (!NumberArray(i, d, minLength, absentAllowed, what))
        return false;
    out.resize(d.size());
    std::transform(d.begin(), d.end(), out.begin(), ToInt32);
    return true;
}

template bool Args::Ints(size_t, std::vector<int>&, size_t, bool, const char*);
template bool Args::Ints(size_t, ReusedVector<int>&, size_t, bool, const char*);

bool Args::StringList(size_t i, int count, std::vector<std::string>& out, bool& present, bool absentAllowed,
                      const char* what)
{
    out.clear();
    present = false;
    if (IsNull(i)) {
        if (count > 0 && !absentAllowed)
            return ThrowRangeError(m_env, std::string(what) + " is required when the count is above 0");
        return true;
    }
    uint32_t length = 0;
    if (!ArrayLength(At(i), length))
        return false;
    if (length < static_cast<uint32_t>(count))
        return ThrowRangeError(m_env, std::string(what) + " holds fewer than count entries");
    if (!Claim(static_cast<uint32_t>(count), kWireText, what))
        return false;
    present = true;
    napi_value list = At(i);
    out.resize(static_cast<size_t>(count));
    for (uint32_t first = 0; first < static_cast<uint32_t>(count); first += kChunk) {
        HandleScope scope(m_env);
        const uint32_t last = std::min(static_cast<uint32_t>(count), first + kChunk);
        for (uint32_t k = first; k < last; ++k) {
            napi_value e;
            if (napi_get_element(m_env, list, k, &e) != napi_ok)
                return ThrowLastError(m_env);
            if (!ReadUtf8(m_env, e, out[k]))
                return false;
        }
    }
    return true;
}

namespace {

// Long lists are read in JavaScript, one call per run of entries instead of several
// Node-API calls per element. The readers make the same reads in the same order as
// element access from here would, and raise the same errors at the same element.
// They are strict: a sloppy getter or valueOf that they call cannot reach their
// arguments through Function.prototype.caller.
// Entries first .. first + n - 1 of a list of triples: entry, its length,
// components 0 to 2, each through ToNumber when stored.
constexpr char kTriplesSource[] = R"((function (list, first, n, out, what) {
  'use strict';
  for (let i = 0; i < n; i++) {
    const index = first + i;
    const e = list[index];
    if (!Array.isArray(e)) throw new TypeError(what + ' entry ' + index + ' must be an Array');
    if (e.length < 3) throw new RangeError(what + ' entry ' + index + ' needs 3 numbers');
    out[3 * i] = e[0];
    out[3 * i + 1] = e[1];
    out[3 * i + 2] = e[2];
  }
}))";
// Elements first .. first + n - 1, each through ToNumber when stored.
constexpr char kNumbersSource[] = R"((function (list, first, n, out) {
  'use strict';
  for (let i = 0; i < n; i++) out[i] = list[first + i];
}))";

enum Reader { kTriples, kNumbers, kReaders };
constexpr const char* kReaderSources[kReaders] = {kTriplesSource, kNumbersSource};

// Numbers a reader stores per run: its buffer stays in the cache while it is
// copied out.
constexpr uint32_t kReadRun = 24576;

struct ModuleData
{
    napi_ref readers[kReaders] = {};
};

// The reader, compiled once per environment.
bool GetReader(napi_env env, Reader which, napi_value& fn)
{
    void* data = nullptr;
    if (napi_get_instance_data(env, &data) != napi_ok)
        return false;
    auto* module = static_cast<ModuleData*>(data);
    if (module && module->readers[which])
        return napi_get_reference_value(env, module->readers[which], &fn) == napi_ok && fn;
    napi_value source;
    if (napi_create_string_utf8(env, kReaderSources[which], NAPI_AUTO_LENGTH, &source) != napi_ok ||
        napi_run_script(env, source, &fn) != napi_ok)
        return false;
    if (!module) {
        module = new ModuleData;
        if (napi_set_instance_data(
                env, module, [](napi_env, void* d, void*) { delete static_cast<ModuleData*>(d); }, nullptr) !=
            napi_ok) {
            delete module;
            return true;   // still usable for this call
        }
    }
    napi_create_reference(env, fn, 1, &module->readers[which]);
    return true;
}

// Reads entries first .. first + n - 1 of list, width numbers each, into
// out[0 .. width * n). The reader stores into a Float64Array over an ArrayBuffer of
// JavaScript's own, made for this read and detached once the list is read; each run
// is copied out from here. No JavaScript value ever views out, so none can keep, move
// or write the module's memory; a buffer taken from under the reader fails the read.
bool ReadInto(napi_env env, Reader which, napi_value list, uint32_t first, uint32_t n, uint32_t width,
              const char* what, double* out)
{
    if (n == 0)
        return true;
    HandleScope scope(env);
    const uint32_t run = std::min(n, kReadRun / width);
    napi_value fn, buffer, argv[5] = {list};
    void* data = nullptr;
    if (!GetReader(env, which, fn) ||
        napi_create_arraybuffer(env, static_cast<size_t>(run) * width * sizeof(double), &data, &buffer) != napi_ok ||
        napi_create_typedarray(env, napi_float64_array, static_cast<size_t>(run) * width, buffer, 0, &argv[3]) !=
            napi_ok ||
        napi_create_string_utf8(env, what, NAPI_AUTO_LENGTH, &argv[4]) != napi_ok)
        return ThrowLastError(env);
    napi_value undefined;
    napi_get_undefined(env, &undefined);
    bool ok = true;
    for (uint32_t done = 0; ok && done < n; done += run) {
        HandleScope runScope(env);
        const uint32_t k = std::min(run, n - done);
        const size_t bytes = static_cast<size_t>(k) * width * sizeof(double);
        napi_value ignored;
        if (napi_create_uint32(env, first + done, &argv[1]) != napi_ok ||
            napi_create_uint32(env, k, &argv[2]) != napi_ok ||
            napi_call_function(env, undefined, fn, 5, argv, &ignored) != napi_ok) {
            ok = ThrowLastError(env);
            break;
        }
        // Asked again after every run: JavaScript may have moved the memory away.
        size_t held = 0;
        if (napi_get_arraybuffer_info(env, buffer, &data, &held) != napi_ok || held < bytes || !data) {
            ok = ThrowError(env, std::string(what) + ": the list reader's buffer was taken while it read");
            break;
        }
        std::memcpy(out + static_cast<size_t>(done) * width, data, bytes);
    }
    // A failed read leaves the buffer to the collector: the failure may be this
    // environment's end, and detaching then ends the whole process.
    if (ok)
        napi_detach_arraybuffer(env, buffer);
    return ok;
}

}  // namespace

bool Args::Triples(napi_value list, uint32_t first, uint32_t n, double* out, const char* what)
{
    return ReadInto(m_env, kTriples, list, first, n, 3, what, out);
}

bool Args::ReadNumbers(napi_value list, uint32_t n, double* out, const char* what)
{
    return ReadInto(m_env, kNumbers, list, 0, n, 1, what, out);
}

bool Args::ListHead(napi_value v, int count, bool& present, bool absentAllowed, uint64_t bytesEach,
                    const char* what)
{
    present = false;
    napi_valuetype t = napi_undefined;
    napi_typeof(m_env, v, &t);
    if (t == napi_null) {
        if (count > 0 && !absentAllowed)
            return ThrowRangeError(m_env, std::string(what) + " is required when the count is above 0");
        return true;
    }
    uint32_t length = 0;
    if (!ArrayLength(v, length))
        return false;
    if (length < static_cast<uint32_t>(count))
        return ThrowRangeError(m_env, std::string(what) + " holds fewer than count entries");
    if (!Claim(static_cast<uint32_t>(count), bytesEach, what))
        return false;
    present = true;
    return true;
}

bool Args::ColorList(size_t i, int count, ReusedVector<Color>& out, bool& present, bool absentAllowed,
                     const char* what)
{
    out.clear();
    if (!ListHead(At(i), count, present, absentAllowed, kWireColor, what))
        return false;
    if (!present)
        return true;
    out.resize(static_cast<size_t>(count));
    // Read as doubles a run at a time, then cut to int32.
    std::vector<double> run(3 * std::min(static_cast<size_t>(count), static_cast<size_t>(kColorRun)));
    for (uint32_t first = 0; first < static_cast<uint32_t>(count); first += kColorRun) {
        const uint32_t n = std::min(static_cast<uint32_t>(count) - first, kColorRun);
        if (!Triples(At(i), first, n, run.data(), what))
            return false;
        for (uint32_t k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c)
                out[first + k][static_cast<size_t>(c)] = ToInt32(run[3 * k + static_cast<uint32_t>(c)]);
    }
    return true;
}

static_assert(sizeof(Point) == 3 * sizeof(double), "a point list is one buffer of doubles");

bool Args::PointList(napi_value v, int count, ReusedVector<Point>& out, bool& present, bool absentAllowed,
                     const char* what)
{
    out.clear();
    return PointList(v, count, present, absentAllowed, what, [&out](size_t n) {
        out.resize(n);
        return out.data();
    });
}

bool Args::PointList(napi_value v, int count, bool& present, bool absentAllowed, const char* what,
                     const std::function<Point*(size_t)>& room)
{
    if (!ListHead(v, count, present, absentAllowed, kWirePoint, what))
        return false;
    if (!present || count == 0)
        return true;
    Point* out = room(static_cast<size_t>(count));
    return Triples(v, 0, static_cast<uint32_t>(count), out[0].data(), what);
}

napi_value Number(napi_env env, int value)
{
    napi_value n = nullptr;
    napi_create_int32(env, value, &n);
    return n;
}

bool SetNumber(napi_env env, napi_value array, uint32_t index, double value)
{
    napi_value n;
    if (napi_create_double(env, value, &n) != napi_ok || napi_set_element(env, array, index, n) != napi_ok)
        return ThrowLastError(env);
    return true;
}

void CopyText(const std::vector<char>& scratch, uint8_t* buffer, size_t size)
{
    const size_t limit = std::min(size, scratch.size());
    const void* zero = std::memchr(scratch.data(), 0, limit);
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - scratch.data()) : limit;
    if (n > 0)
        std::memcpy(buffer, scratch.data(), n);
}

}  // namespace qknode
