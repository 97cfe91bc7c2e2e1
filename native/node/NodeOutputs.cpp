/*
 * Runs after a synchronous request, once the C call has filled our scratch memory: it checks that
 * each output argument can still take its count, then copies text from the scratch area into a
 * Buffer.
 */
#include "NodeOutputs.h"

#include "NodeArgs.h"

#include <algorithm>
#include <string>

namespace qknode {

bool OutputsStillFit(napi_env env, std::initializer_list<Output> outputs)
{
    for (const Output& out : outputs) {
        bool typed = false, isBuffer = false;
        if (napi_is_typedarray(env, out.value, &typed) != napi_ok || napi_is_buffer(env, out.value, &isBuffer) != napi_ok)
            return ThrowLastError(env);
        if (!typed)
            continue;
        size_t length = 0;
        if (napi_get_typedarray_info(env, out.value, nullptr, &length, nullptr, nullptr, nullptr) != napi_ok)
            return ThrowLastError(env);
        // Length is in elements, like count: a Uint32Array of length 2 with count 4 fails here.
        if (length < out.count)
            return ThrowError(env, std::string(out.what) + " no longer holds the " + std::to_string(out.count) +
                                       (isBuffer ? " bytes" : " elements") +
                                       " asked for: no output was written (the request itself has been sent)");
    }
    return true;
}

bool WriteText(napi_env env, napi_value buffer, const std::vector<char>& scratch)
{
    void* data = nullptr;
    size_t length = 0;
    if (napi_get_buffer_info(env, buffer, &data, &length) != napi_ok)
        return ThrowLastError(env);
    // The limit is the smaller of the two sizes: a 10-byte Buffer with 64 bytes of scratch gets at
    // most 10.
    CopyText(scratch, static_cast<uint8_t*>(data), std::min(length, scratch.size()));
    return true;
}

}  // namespace qknode
