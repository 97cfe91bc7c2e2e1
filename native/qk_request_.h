#pragma once
// The frame of the C interface's viewer requests, shared by their sources:
// argument checks and conversions, one send, the mapping to the results.
#include "qk_state.h"
#include "qk_text.h"
#include "qk_viewer_.h"

#include <cstring>

namespace qk::request_detail {

using Color = KPCZelkViewerCommandInterface::Color;

constexpr int kLinkDown = 1;
constexpr int kFailed = -1;

// An argument the request cannot be built from: -1, nothing sent.
struct BadArgument
{
};

inline int MapAnswer(int answer)
{
    return answer > 0 ? 2 : answer < 0 ? kFailed : 0;
}

inline bool LinkUp(qk_state& s)
{
    return !s.dead && s.viewer->IsConnected();
}

// The frame of every request: a usable state whose link is up, then the body.
// Nothing thrown inside (a garbled reply, a failed allocation, a bad argument)
// leaves the C boundary.
template <class Body>
int Request(qk_state* state, const Body& body)
{
    try {
        qk::StateEntry entry(state, qk::StateEntry::Export);
        if (!entry.Usable() || !LinkUp(*state))
            return kLinkDown;
        return body(*state);
    } catch (...) {
        return kFailed;
    }
}

inline std::wstring Text(const char* utf8)
{
    if (!utf8)
        throw BadArgument();
    return ToWideFromUtf8(utf8);
}

inline int Count(int count)
{
    if (count < 0)
        throw BadArgument();
    return count;
}

template <class T>
void CheckList(const T* list, int count)
{
    if (Count(count) > 0 && !list)
        throw BadArgument();
}

inline Color ColorOf(const int* c)
{
    if (!c)
        throw BadArgument();
    return Color{c[0], c[1], c[2]};
}

inline DataPackVector3 VectorOf(const double* v)
{
    if (!v)
        throw BadArgument();
    DataPackVector3 out;
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
    out.valid = true;
    return out;
}

// A null matrix is the identity marked not valid.
inline DataPackMatrix4 MatrixOf(const double* m)
{
    DataPackMatrix4 out;
    if (m)
        std::memcpy(out.m, m, sizeof(out.m));
    else
        out.valid = false;
    return out;
}

// Requests that send once and write nothing back.
template <class Send>
int Simple(qk_state* state, const Send& send)
{
    return Request(state, [&](qk_state& s) { return MapAnswer(send(*s.viewer)); });
}

} // namespace qk::request_detail
