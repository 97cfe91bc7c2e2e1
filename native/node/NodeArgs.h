#pragma once
// Reading the arguments of the module's functions. Every reader either fills its
// output and returns true, or raises a JavaScript exception and returns false;
// a function stops at the first false, so a bad argument sends nothing and
// writes nothing.
#include "ReusedMemory.h"
#include "qk_state.h"
#include "qorviWrapper.h"

#include <node_api.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qknode {

using Color = std::array<int, 3>;
using Point = std::array<double, 3>;
// Long lists read for one call: their memory is kept for the next large call.
using kpc::ReusedVector;

// Largest text output a caller may ask for: the scratch area is allocated per call.
constexpr int64_t kMaxTextSize = 64 * 1024 * 1024;

// Most bytes one request's byte form can hold. Every list a function reads claims
// the least its entries take in that form before anything is reserved, so a list
// that could never be sent fails at once instead of being walked or allocated.
constexpr uint64_t kMaxRequestBytes = 0x7FFFFFFF;
// Least byte-form sizes of one list entry.
constexpr uint64_t kWireNumber = 8;    // an int32
constexpr uint64_t kWireText = 6;      // an empty string
constexpr uint64_t kWirePoint = 28;    // a vector3
constexpr uint64_t kWireColor = 32;    // an array of three int32
constexpr uint64_t kWireList = 8;      // an empty array

// Raise the error of the Node-API call that just failed (a TypeError for a value of
// the wrong type, else an Error), or one of the module's own. An exception already
// pending stays the one raised, and none is made over it.
bool ThrowLastError(napi_env env);
bool ThrowTypeError(napi_env env, const std::string& message);
bool ThrowRangeError(napi_env env, const std::string& message);
bool ThrowError(napi_env env, const std::string& message);

// True while a function of this module runs on the calling thread (a callback
// that runs nested in it raises its exception there).
bool InsideModuleCall();

// The handles made while it lives are released when it ends: list readers open one
// per chunk of entries, so a long list does not keep every element alive.
class HandleScope
{
public:
    explicit HandleScope(napi_env env);
    ~HandleScope();
    HandleScope(const HandleScope&) = delete;
    HandleScope& operator=(const HandleScope&) = delete;

private:
    napi_env m_env;
    napi_handle_scope m_scope = nullptr;
};

class Args
{
public:
    Args(napi_env env, napi_callback_info info);
    ~Args();
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    napi_env Env() const { return m_env; }
    napi_value At(size_t i) const;
    bool IsNull(size_t i) const;
    bool IsNullish(size_t i) const;   // null or undefined

    // A BigInt naming a live state of this thread. The state is held until the call
    // returns: reading the other arguments may run JavaScript that deletes it, and
    // that delete then waits for the call, so the address names no other state
    // meanwhile and the call answers as for a deleted state.
    bool State(size_t i, qk_state*& out);
    // Lets the state go early, for the delete that this call itself makes.
    void ReleaseState() { m_pin.Release(); }
    bool Int(size_t i, int& out);
    bool CoercedInt(size_t i, int& out);
    bool Double(size_t i, double& out);
    bool String(size_t i, std::string& out);
    // A point-file path: null, undefined and "" all mean no file.
    bool Path(size_t i, std::string& out, bool& present);
    // The same, but any other value goes through ToString (5 names the file "5").
    bool CoercedPath(size_t i, std::string& out, bool& present);
    bool Count(size_t i, int& out, const char* what);      // an int, 0 or more
    bool Size(size_t i, int64_t& out);                     // an int, 1 to kMaxTextSize
    // A Buffer of at least minLength bytes. Its memory is not handed out: JavaScript run
    // during the request may detach it (see NodeOutputs.h).
    bool Buffer(size_t i, int64_t minLength, const char* what);
    bool OutputArray(size_t i, napi_value& out, const char* what);

    // Arrays of numbers through ToNumber. null or an empty Array is absent;
    // a present one holds at least minLength numbers, of which the first
    // minLength are kept (0 keeps all).
    bool Doubles(size_t i, std::vector<double>& out, size_t minLength, bool absentAllowed, const char* what);
    // IntVector: std::vector<int>, or ReusedVector<int> for a list that may be long.
    template <class IntVector>
    bool Ints(size_t i, IntVector& out, size_t minLength, bool absentAllowed, const char* what);
    // count Strings from element 0; null is absent (allowed only for count 0
    // unless absentAllowed).
    bool StringList(size_t i, int count, std::vector<std::string>& out, bool& present, bool absentAllowed,
                    const char* what);
    bool ColorList(size_t i, int count, ReusedVector<Color>& out, bool& present, bool absentAllowed,
                   const char* what);
    bool PointList(napi_value v, int count, ReusedVector<Point>& out, bool& present, bool absentAllowed,
                   const char* what);
    // The same into room(count) points, asked for once the list's head is checked.
    bool PointList(napi_value v, int count, bool& present, bool absentAllowed, const char* what,
                   const std::function<Point*(size_t)>& room);
    bool ArrayLength(napi_value v, uint32_t& length);
    // Takes entries x bytesEach from what the request can still carry; a RangeError
    // naming what when the request could not hold them.
    bool Claim(uint64_t entries, uint64_t bytesEach, const char* what);

private:
    bool NumberArray(size_t i, ReusedVector<double>& out, size_t minLength, bool absentAllowed, const char* what);
    // Elements 0 .. n - 1 of list through ToNumber into out[0 .. n).
    bool ReadNumbers(napi_value list, uint32_t n, double* out, const char* what);
    // Entries first .. first + n - 1 of list, three numbers each, into out[0 .. 3n).
    bool Triples(napi_value list, uint32_t first, uint32_t n, double* out, const char* what);
    bool ListHead(napi_value v, int count, bool& present, bool absentAllowed, uint64_t bytesEach, const char* what);

    napi_env m_env;
    size_t m_argc = 0;
    napi_value m_argv[12] = {};
    napi_value m_undefined = nullptr;
    uint64_t m_claimed = 0;
    qk::StatePin m_pin;
};

// ECMAScript's ToInt32 of a Number: fractions cut, out of range wraps, NaN and the
// infinities give 0.
int32_t ToInt32(double d);

// Builders of results and outputs; false with an exception raised on failure.
napi_value Number(napi_env env, int value);
bool SetNumber(napi_env env, napi_value array, uint32_t index, double value);
// Bytes of a text output up to its first zero byte, at most size, to the start of
// a Buffer; no terminating zero is written.
void CopyText(const std::vector<char>& scratch, uint8_t* buffer, size_t size);

}  // namespace qknode
