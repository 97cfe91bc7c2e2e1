#pragma once
// A C callback bound to the state it was set on.
#include "qk_state.h"

namespace qk {

template <class Fn>
struct Bound
{
    Fn fn = nullptr;
    qk_state* state = nullptr;

    // A null callback clears the binding.
    void Set(qk_state* s, Fn f)
    {
        fn = f;
        state = f ? s : nullptr;
    }
    explicit operator bool() const { return fn != nullptr; }
};

} // namespace qk
