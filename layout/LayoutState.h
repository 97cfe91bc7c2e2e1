/*
 * Declares LayoutState, which holds the pair's handles as sides 1 and 2, with 0 meaning none and
 * PartnerOf mapping 1 and 2 to each other. Layout and End bound a layout's life and the two
 * message handlers feed it events; the other public calls are the steps those use and accessors
 * the tests read.
 */
#pragma once
// The host's model of the glued pair and every rule that places the two
// windows. Host thread only; each send may run the server's hooks nested, so
// operations read window state afresh instead of keeping it across a send.
#include "LayoutHost.h"
#include "WindowSystem.h"

#include <windows.h>

// Stored in m_mode as a plain int; LayoutNone makes IsPairValid false.
enum LayoutMode : int
{
    LayoutNone = 0,
    LayoutSideBySide = 1,
    LayoutStacked = 2,
};

class LayoutState
{
public:
    LayoutState(LayoutHost& host, WindowSystem& windows);
    ~LayoutState();
    LayoutState(const LayoutState&) = delete;
    LayoutState& operator=(const LayoutState&) = delete;

    // The process's object, handed the process's server (LayoutInstances.cpp).
    static LayoutState& Instance();

    // With attach false the mode argument is not read.
    void Layout(bool attach, int mode);
    bool End();
    void OnFunctionMessage(const MSG& msg);
    void OnSystemMessage(const MSG& msg);

    void MoveWindowTo(int side, const RECT& frame);
    void MoveWindowTo(int side, long left, long top, long width, long height);
    void MapToClientRect(int side, const RECT& windowRect, RECT* out);
    void FollowMove(int side, int follower);
    void FollowSize(int side, int edge, int follower);
    void SyncZOrder(int active, int partner);
    void Restore(int side);
    void Minimize(int side);
    bool IsMinimized(int side);
    bool IsNormalInPlace(int side);
    bool IsMaximized(int side);
    bool IsSnapped(int side);
    void SetPairMaximized(int side, bool maximize);
    void ApplyPairSplit(int side, bool maximize);
    void RestorePairAtPosition(int side);
    bool IsPairValid();
    bool CanLayout();
    bool GetZOrderDistance(int* out);
    bool PartnerOverlaps(int side, int partnerSide);

    HWND GetWindow(int side) const;
    void SetWindow(int side, HWND window);
    bool IsDpiAware(int side) const;
    void SetDpiAware(int side, bool aware);
    int GetMode() const { return m_mode; }
    // Writes the mode alone, without moving anything.
    void SetMode(int mode) { m_mode = mode; }
    int SideOf(HWND window) const;
    static int PartnerOf(int side) { return side == 1 ? 2 : side == 2 ? 1 : 0; }
    bool IsAttached() const { return m_attached; }
    bool IsPairMaximized() const { return m_pairMaximized; }
    RECT SavedPairRect() const { return m_savedPairRect; }
    int DraggingSide() const { return m_draggingSide; }
    int RecordedZOrderDistance() const { return m_zOrderDistance; }

private:
    class SuspendGuard;

    bool Frames(RECT* first, RECT* second);
    void Clear();
    void ReportShowStateChange(HWND window, int expected);

    LayoutHost& m_host;
    WindowSystem& m_windows;
    HWND m_windowA = nullptr;
    HWND m_windowB = nullptr;
    bool m_dpiAwareA = false;
    bool m_dpiAwareB = false;
    int m_mode = LayoutNone;
    bool m_attached = false;
    bool m_pairMaximized = false;
    // Union of both frames taken when the pair is maximised, moved by RestorePairAtPosition and
    // split again on restore.
    RECT m_savedPairRect{};
    // Side currently dragged, 0 for none.
    int m_draggingSide = 0;
    // Distance measured after the last restack, compared by SyncZOrder to skip repeats.
    int m_zOrderDistance = 0;
    // Set while End runs so a nested End returns at once.
    bool m_ending = false;
};
