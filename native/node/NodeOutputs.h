#pragma once
// Outputs written after a synchronous request. The C call retrieves window messages,
// and console callbacks nested in it run JavaScript on this thread: one may transfer
// an output's ArrayBuffer (detaching it here) and let the new owner free it. So no
// pointer into an output is held across the call: the C function writes into scratch
// memory of ours, and afterwards each output is looked up again through its argument
// handle (which keeps the object itself alive until the function returns) and written
// only when it still holds what the call asked for.
#include <node_api.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace qknode {

struct Output
{
    napi_value value;
    size_t count;       // elements written from index 0 (bytes for a Buffer)
    const char* what;   // the argument's name in messages
};

// True when every output can still take its count: a typed array (a Buffer included)
// must still hold count elements, other objects grow as written. Otherwise raises an
// Error naming the first that cannot, and the caller writes nothing at all.
bool OutputsStillFit(napi_env env, std::initializer_list<Output> outputs);

// Copies a text output (the scratch area up to its first zero byte) to the start of a
// Buffer that OutputsStillFit has just passed.
bool WriteText(napi_env env, napi_value buffer, const std::vector<char>& scratch);

}  // namespace qknode
