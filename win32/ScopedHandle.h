#pragma once
// Sole owners of a kernel handle and of a mapped view, so that no early return
// or exception can leak either. Both keep the last-error value across their
// close: a caller that fails after a close can still report why.
#include <windows.h>

#include <utility>

class ScopedHandle
{
public:
    ScopedHandle() noexcept = default;
    // Null and INVALID_HANDLE_VALUE both mean "nothing owned".
    explicit ScopedHandle(HANDLE handle) noexcept : m_handle(Valid(handle) ? handle : nullptr) {}
    ~ScopedHandle() { Close(); }
    ScopedHandle(ScopedHandle&& other) noexcept : m_handle(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    // Gives up ownership: the caller (or the peer it is sent to) closes it.
    HANDLE release() noexcept { return std::exchange(m_handle, nullptr); }
    void reset(HANDLE handle = nullptr) noexcept
    {
        if (handle == m_handle)
            return;
        Close();
        m_handle = Valid(handle) ? handle : nullptr;
    }
    // Closes now and says whether the system accepted the close: false when
    // nothing was owned or the handle was no longer valid (GetLastError says why).
    bool close() noexcept
    {
        const HANDLE handle = std::exchange(m_handle, nullptr);
        return handle != nullptr && CloseHandle(handle) != 0;
    }

private:
    static bool Valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    void Close() noexcept
    {
        if (!m_handle)
            return;
        const DWORD error = GetLastError();
        CloseHandle(m_handle);
        m_handle = nullptr;
        SetLastError(error);
    }

    HANDLE m_handle = nullptr;
};

class ScopedMappedView
{
public:
    ScopedMappedView() noexcept = default;
    // Takes a base address returned by MapViewOfFile (null: nothing owned).
    explicit ScopedMappedView(void* view) noexcept : m_view(view) {}
    ~ScopedMappedView() { Unmap(); }
    ScopedMappedView(ScopedMappedView&& other) noexcept : m_view(other.release()) {}
    ScopedMappedView& operator=(ScopedMappedView&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ScopedMappedView(const ScopedMappedView&) = delete;
    ScopedMappedView& operator=(const ScopedMappedView&) = delete;

    void* get() const noexcept { return m_view; }
    explicit operator bool() const noexcept { return m_view != nullptr; }
    void* release() noexcept { return std::exchange(m_view, nullptr); }
    void reset(void* view = nullptr) noexcept
    {
        if (view == m_view)
            return;
        Unmap();
        m_view = view;
    }

private:
    void Unmap() noexcept
    {
        if (!m_view)
            return;
        const DWORD error = GetLastError();
        UnmapViewOfFile(m_view);
        m_view = nullptr;
        SetLastError(error);
    }

    void* m_view = nullptr;
};
