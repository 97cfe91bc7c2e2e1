/*
 * Keeps two windows glued: Layout attaches by fitting the pair into a work area and docking the
 * second window to the first, or detaches, and OnFunctionMessage turns client reports about a
 * glued window into a follow, a restack, a show-state change or a pair maximise. Every change to a
 * window runs inside a SuspendGuard, which brackets it with the client's suspend and resume sends,
 * skips it when the client does not answer and reports a show state that changed under it.
 * OnSystemMessage records DPI awareness or calls End, which detaches, disconnects both clients,
 * clears the state and stops the host.
 */
#include "LayoutState.h"

#include "LayoutMessages.h"
#include "WindowGeometry.h"

namespace {

// True only for an edge from 1 to 8 whose bit is set in mask; out-of-range values are refused
// before the shift, so a value such as 40 never shifts past the 32-bit word. For example 0x124 has
// bits 2, 5 and 8 set, so edge 2 passes and edge 1 does not.
bool EdgeIn(int edge, unsigned mask)
{
    return edge >= 1 && edge <= 8 && (mask & (1u << edge)) != 0;
}

}  // namespace

// System messages 4 and 5 around one change to a glued window. A client that
// does not answer is hung: changing its window would wait on it, so callers skip
// the change. The client is silent in between, so a show state that someone
// else (the window's own program, the system) changes meanwhile would go
// unreported: once the change is done, a show state other than the one it
// leaves is reported as the client would have.
class LayoutState::SuspendGuard
{
public:
    // Member order matters here: m_before is declared ahead of m_answered, so the show state is
    // read before the suspend send; swapping the two declarations would read it after the client
    // was told to suspend.
    SuspendGuard(LayoutState& state, HWND window)
        : m_state(state), m_window(window), m_before(GetShowState(state.m_windows, window)),
          m_answered(state.m_host.SendSuspend(window))
    {
    }
    // Resume is sent even when suspend went unanswered. The show-state check runs after resume and
    // compares against the state the change recorded with Leaves, or against the state read before
    // when none was recorded.
    ~SuspendGuard()
    {
        m_state.m_host.SendResume(m_window);
        m_state.ReportShowStateChange(m_window, m_leaves ? m_leaves : m_before);
    }
    SuspendGuard(const SuspendGuard&) = delete;
    SuspendGuard& operator=(const SuspendGuard&) = delete;
    bool Answered() const { return m_answered; }
    // The change itself gave the window this show state.
    void Leaves(int show) { m_leaves = show; }

private:
    LayoutState& m_state;
    HWND m_window;
    // Read before message 4: a change the client still reports may then be
    // reported twice, which the rules absorb, but none is lost.
    int m_before;
    // Result of the suspend send; every caller skips its change when this is false.
    bool m_answered;
    // Zero means no change recorded a show state, so the destructor falls back to m_before.
    int m_leaves = 0;
};

LayoutState::LayoutState(LayoutHost& host, WindowSystem& windows) : m_host(host), m_windows(windows) {}

// Exceptions are swallowed because one leaving a destructor, which is noexcept by default, would
// end the program.
LayoutState::~LayoutState()
{
    try {
        End();
    } catch (...) {
    }
}

// Sides are 1 and 2; any other value gives null, which every caller treats as no window.
HWND LayoutState::GetWindow(int side) const
{
    return side == 1 ? m_windowA : side == 2 ? m_windowB : nullptr;
}

void LayoutState::SetWindow(int side, HWND window)
{
    if (side == 1)
        m_windowA = window;
    else if (side == 2)
        m_windowB = window;
}

bool LayoutState::IsDpiAware(int side) const
{
    return side == 1 ? m_dpiAwareA : side == 2 ? m_dpiAwareB : false;
}

void LayoutState::SetDpiAware(int side, bool aware)
{
    if (side == 1)
        m_dpiAwareA = aware;
    else if (side == 2)
        m_dpiAwareB = aware;
}

// Null is refused first so a null handle never matches a side that is unset and therefore also
// null.
int LayoutState::SideOf(HWND window) const
{
    if (!window)
        return 0;
    return window == m_windowA ? 1 : window == m_windowB ? 2 : 0;
}

// Equal handles fail, including two nulls, so a cleared pair or a window glued to itself is never
// laid out; LayoutNone also fails.
bool LayoutState::IsPairValid()
{
    return m_mode != LayoutNone && m_windowA != m_windowB && m_windows.IsWindow(m_windowA) &&
           m_windows.IsWindow(m_windowB);
}

// Every follow and restack checks this first, and Layout and ApplyPairSplit check it again after
// sends, since a nested message may have ended the pair or changed a show state in between.
bool LayoutState::CanLayout()
{
    if (!IsPairValid())
        return false;
    // Normal show state, in its place or snapped.
    return GetShowState(m_windows, m_windowA) == SW_SHOWNORMAL && GetShowState(m_windows, m_windowB) == SW_SHOWNORMAL;
}

// These four answer false for an empty side before asking the window system.
bool LayoutState::IsMinimized(int side)
{
    return GetWindow(side) && IsWindowMinimized(m_windows, GetWindow(side));
}

bool LayoutState::IsNormalInPlace(int side)
{
    return GetWindow(side) && IsWindowNormalInPlace(m_windows, GetWindow(side));
}

bool LayoutState::IsMaximized(int side)
{
    return GetWindow(side) && IsWindowMaximized(m_windows, GetWindow(side));
}

bool LayoutState::IsSnapped(int side)
{
    return GetWindow(side) && ::IsSnapped(m_windows, GetWindow(side));
}

// The output is zeroed first, so a caller reads 0 when either handle is null or the measurement
// fails.
bool LayoutState::GetZOrderDistance(int* out)
{
    *out = 0;
    return m_windowA && m_windowB && m_windows.GetZOrderDistance(m_windowA, m_windowB, out);
}

bool LayoutState::PartnerOverlaps(int side, int partnerSide)
{
    const HWND window = GetWindow(side);
    const HWND partner = GetWindow(partnerSide);
    return window && partner && m_windows.PartnerOverlaps(window, partner);
}

// The second frame is read only if the first succeeds; any failure returns false and every caller
// then gives up.
bool LayoutState::Frames(RECT* first, RECT* second)
{
    return m_windows.GetFrameRect(m_windowA, first) && m_windows.GetFrameRect(m_windowB, second);
}

void LayoutState::Layout(bool attach, int mode)
{
    // Repeated attaches or detaches are ignored because the flag already matches.
    if (!m_host.IsRunning() || attach == m_attached)
        return;
    m_attached = attach;
    if (attach) {
        if (mode == LayoutNone)
            return;
        // The mode is stored before restoring because Restore refuses while the mode is
        // LayoutNone.
        m_mode = mode;
        Restore(1);
        Restore(2);
        // Frames are read after both restores so the fitting uses the normal-state frames.
        RECT fa{}, fb{};
        if (!Frames(&fa, &fb))
            return;
        // The pair spans the first frame plus the second's width to the right, or its height
        // downward: frames 800,100,1000,300 and 0,0,300,50 side by side give 800,100,1300,300.
        RECT pair = fa;
        if (m_mode == LayoutSideBySide) {
            pair.right = fa.right + RectWidth(fb);
        } else {
            pair.bottom = fa.bottom + RectHeight(fb);
        }
        // The monitor under the first frame's centre is preferred; the pair's centre is the
        // fallback.
        HMONITOR monitor = m_windows.MonitorFromPoint(RectCenter(fa));
        if (!monitor)
            monitor = m_windows.MonitorFromPoint(RectCenter(pair));
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        POINT topLeft{fa.left, fa.top};
        // Only the first window is moved to the fitted corner; without monitor information it
        // stays where it is. With the example above and a work area 0,0,1024,728 the tests expect
        // the first at 524,100,724,300.
        if (monitor && m_windows.ReadMonitorInfo(monitor, &mi)) {
            const RECT fitted = ClampRectToArea(pair, mi.rcWork);
            topLeft = POINT{fitted.left, fitted.top};
        }
        MoveWindowTo(1, MoveRectTo(fa, topLeft));
        // Frames are read again so the second docks to where the first actually is, taking its top
        // and bottom (left and right when stacked): 724,100,1024,300 in the example.
        if (CanLayout() && Frames(&fa, &fb)) {
            if (m_mode == LayoutSideBySide)
                MoveWindowTo(2, RECT{fa.right, fa.top, fa.right + RectWidth(fb), fa.bottom});
            else
                MoveWindowTo(2, RECT{fa.left, fa.bottom, fa.right, fa.bottom + RectHeight(fb)});
        }
        // Two syncs in turn; the second, with side 2 active, leaves the first window directly
        // behind the second, which the attach test reads as a distance of -1.
        if (CanLayout())
            SyncZOrder(1, 2);
        if (CanLayout())
            SyncZOrder(2, 1);
        return;
    }
    // Detaching only undoes a pair maximise; an unmaximised pair keeps its place and m_mode is
    // left as it was.
    if (!m_pairMaximized || !IsPairValid())
        return;
    // A first window that is not normal in its place is brought back and the second docked to it
    // before the saved split is applied.
    if (!IsNormalInPlace(1)) {
        Restore(1);
        FollowMove(1, 2);
    }
    ApplyPairSplit(1, false);
    m_pairMaximized = false;
    // Handles are copied before the sends because a nested End during the first send clears the
    // members; the second send still names the second window.
    const HWND a = m_windowA;
    const HWND b = m_windowB;
    m_host.SendPairState(a, false);
    m_host.SendPairState(b, false);
}

void LayoutState::MoveWindowTo(int side, long left, long top, long width, long height)
{
    MoveWindowTo(side, MakeRect(left, top, width, height));
}

// The output starts as an unscaled copy, so every early return (no window, no monitor, no client
// view of the monitor, no monitor information) sends the rectangle as it is.
void LayoutState::MapToClientRect(int side, const RECT& windowRect, RECT* out)
{
    *out = windowRect;
    const HWND window = GetWindow(side);
    const HMONITOR monitor = m_windows.MonitorFromRect(windowRect);
    if (!window || !monitor)
        return;
    RECT seen{};
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!m_host.GetClientMonitorRect(window, monitor, &seen) || !m_windows.ReadMonitorInfo(monitor, &mi))
        return;
    // The scale is the client's view over the monitor's full rectangle, not its work area.
    const RECT& physical = mi.rcMonitor;
    // A monitor that is not positive on either side cannot give a scale: move unscaled.
    if (RectWidth(seen) <= 0 || RectHeight(seen) <= 0 || RectWidth(physical) <= 0 || RectHeight(physical) <= 0)
        return;
    // A view 0,0,512,384 of a 1024 by 768 monitor gives 0.5 on each axis, so the rectangle
    // 400,100,600,300 maps to 200,50,300,150.
    const double sx = static_cast<double>(RectWidth(seen)) / RectWidth(physical);
    const double sy = static_cast<double>(RectHeight(seen)) / RectHeight(physical);
    // Truncated after adding the view's origin, so a view left of or above the
    // origin lands on the same pixel as the scaled offset says.
    out->left = static_cast<long>((windowRect.left - physical.left) * sx + seen.left);
    out->top = static_cast<long>((windowRect.top - physical.top) * sy + seen.top);
    // Width and height are scaled on their own and added to the truncated corner: with a view
    // -1024,0,-341,768 the scale is 683/1024, left is 266.8 - 1024 = -757.2, truncated to -757,
    // and the width 133.4 becomes 133, so right is -624.
    out->right = out->left + static_cast<long>(RectWidth(windowRect) * sx);
    out->bottom = out->top + static_cast<long>(RectHeight(windowRect) * sy);
}

void LayoutState::MoveWindowTo(int side, const RECT& frame)
{
    const HWND window = GetWindow(side);
    if (!window)
        return;
    // A window of a DPI-aware process is moved by the host itself inside its client's bracket;
    // when the frame read back is not nearly the one asked for it is moved once more, and no
    // further.
    if (IsDpiAware(side)) {
        SuspendGuard guard(*this, window);
        if (!guard.Answered())
            return;
        MoveWindowFrame(m_windows, window, frame);
        if (!FrameNearlyEquals(m_windows, window, frame))
            MoveWindowFrame(m_windows, window, frame);
        return;
    }
    // The client moves its own window, in its own process's coordinates.
    RECT wanted{};
    // The frame becomes a full window rectangle and then client coordinates before the bracket
    // opens, so only the send sits between suspend and resume.
    if (!WindowRectForFrame(m_windows, window, frame, &wanted))
        return;
    RECT send{};
    MapToClientRect(side, wanted, &send);
    SuspendGuard guard(*this, window);
    if (!guard.Answered())
        return;
    m_host.SendMoveSize(window, send);
    // The check compares frames, while the repeat resends the same mapped rectangle.
    if (!FrameNearlyEquals(m_windows, window, frame))
        m_host.SendMoveSize(window, send);
}

// The follower keeps its own width (height when stacked) but takes the mover's top and bottom
// (left and right); follower 2 goes right of or below the mover, follower 1 left of or above it.
// The mover at 500,200,700,400 puts a 300-wide first window at 200,200,500,400.
void LayoutState::FollowMove(int side, int follower)
{
    if (side == 0 || follower == 0 || !CanLayout())
        return;
    RECT r{}, p{};
    if (!m_windows.GetFrameRect(GetWindow(side), &r) || !m_windows.GetFrameRect(GetWindow(follower), &p))
        return;
    RECT target{};
    if (m_mode == LayoutSideBySide) {
        const long left = follower == 2 ? r.right : r.left - RectWidth(p);
        target = RECT{left, r.top, left + RectWidth(p), r.bottom};
    } else {
        const long top = follower == 2 ? r.bottom : r.top - RectHeight(p);
        target = RECT{r.left, top, r.right, top + RectHeight(p)};
    }
    MoveWindowTo(follower, target);
}

// The follower's shared edge tracks the dragged edge while its far edge stays put; a dragged edge
// not on the shared side falls back to FollowMove.
void LayoutState::FollowSize(int side, int edge, int follower)
{
    if (side == 0 || follower == 0 || !CanLayout())
        return;
    RECT r{}, p{};
    if (!m_windows.GetFrameRect(GetWindow(side), &r) || !m_windows.GetFrameRect(GetWindow(follower), &p))
        return;
    bool edgeFollowed = false;
    RECT target{};
    // Masks by bit: 0x124 holds 2, 5 and 8, 0x92 holds 1, 4 and 7, 0x1C0 holds 6, 7 and 8, and
    // 0x38 holds 3, 4 and 5.
    if (m_mode == LayoutSideBySide && side == 1 && EdgeIn(edge, 0x124)) {
        target = RECT{r.right, r.top, p.right, r.bottom};
        edgeFollowed = true;
    } else if (m_mode == LayoutSideBySide && side == 2 && EdgeIn(edge, 0x92)) {
        target = RECT{p.left, r.top, r.left, r.bottom};
        edgeFollowed = true;
    } else if (m_mode == LayoutStacked && side == 1 && EdgeIn(edge, 0x1C0)) {
        target = RECT{r.left, r.bottom, r.right, p.bottom};
        edgeFollowed = true;
    } else if (m_mode == LayoutStacked && side == 2 && EdgeIn(edge, 0x38)) {
        target = RECT{r.left, p.top, r.right, r.top};
        edgeFollowed = true;
    }
    // A partner squeezed below one pixel would be inverted: follow as a move instead.
    if (edgeFollowed && RectWidth(target) >= 1 && RectHeight(target) >= 1)
        MoveWindowTo(follower, target);
    else
        FollowMove(side, follower);
}

// The partner goes directly behind the active window, or to the top of the z-order when
// PartnerOverlaps reports an overlap.
void LayoutState::SyncZOrder(int active, int partner)
{
    if (partner == 0 || !CanLayout())
        return;
    const bool overlap = PartnerOverlaps(active, partner);
    const HWND place = overlap ? nullptr : GetWindow(active);
    // sign is the sign a measured distance has once the stacking is as wanted; with side 1 active
    // and no overlap, the second behind the first measures positive.
    const int sign = (active == 1 ? 1 : -1) * (overlap ? -1 : 1);
    int distance = 0;
    // Skipped only when the distance has the wanted sign and equals the one recorded after the
    // last restack. After attach -1 is recorded, so the first activation of side 1 restacks and
    // records 1, and later activations change nothing.
    if (GetZOrderDistance(&distance) && distance * sign > 0 && distance == m_zOrderDistance)
        return;
    const HWND window = GetWindow(partner);
    {
        SuspendGuard guard(*this, window);
        if (guard.Answered())
            m_windows.SetZOrderBehind(window, place, false);
    }
    // Refreshed even when the client did not answer; a recorded 0 never equals a distance that
    // passes the sign test, so the next sync restacks.
    if (!GetZOrderDistance(&m_zOrderDistance))
        m_zOrderDistance = 0;
}

// Only the show command changes, so the stored normal rectangle is kept; Leaves is called only
// when the placement call succeeds, so a refused change is judged against the state read before.
void LayoutState::Restore(int side)
{
    const HWND window = GetWindow(side);
    if (!window || m_mode == LayoutNone || !IsPairValid())
        return;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!m_windows.GetPlacement(window, &wp))
        return;
    wp.showCmd = SW_SHOWNORMAL;
    SuspendGuard guard(*this, window);
    if (guard.Answered() && m_windows.SetPlacement(window, wp))
        guard.Leaves(SW_SHOWNORMAL);
}

// As Restore, with the minimise command; the recorded minimised state keeps the host's own
// minimise from being reported back.
void LayoutState::Minimize(int side)
{
    const HWND window = GetWindow(side);
    if (!window || m_mode == LayoutNone || !IsPairValid())
        return;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!m_windows.GetPlacement(window, &wp))
        return;
    wp.showCmd = SW_MINIMIZE;
    SuspendGuard guard(*this, window);
    if (guard.Answered() && m_windows.SetPlacement(window, wp))
        guard.Leaves(SW_SHOWMINIMIZED);
}

void LayoutState::SetPairMaximized(int side, bool maximize)
{
    // A request matching the current flag is ignored, so a second maximise report does not
    // overwrite the saved rectangle.
    if (maximize == m_pairMaximized || !IsPairValid())
        return;
    // A side not normal in its place is made normal and its partner docked first, so the saved
    // rectangle below is the union of normal frames; side 0 skips this.
    if ((side == 1 || side == 2) && !IsNormalInPlace(side)) {
        Restore(side);
        FollowMove(side, PartnerOf(side));
    }
    if (maximize) {
        RECT fa{}, fb{};
        // When the frames cannot be read the previously saved rectangle stays.
        if (Frames(&fa, &fb))
            m_savedPairRect = UnionOf(fa, fb);
    }
    ApplyPairSplit(side, maximize);
    m_pairMaximized = maximize;
    const HWND a = m_windowA;
    const HWND b = m_windowB;
    m_host.SendPairState(a, maximize);
    m_host.SendPairState(b, maximize);
}

// Splits an area at the first window's share of the pair's combined width (height when stacked):
// the work area of the monitor holding the side's window when maximising, else m_savedPairRect.
void LayoutState::ApplyPairSplit(int side, bool maximize)
{
    RECT fa{}, fb{};
    if (!Frames(&fa, &fb))
        return;
    const bool sideBySide = m_mode != LayoutStacked;
    const long sizeA = sideBySide ? RectWidth(fa) : RectHeight(fa);
    const long sizeB = sideBySide ? RectWidth(fb) : RectHeight(fb);
    // A zero sum is raised to 1 so two empty windows give a share of 0 instead of a division by
    // zero, leaving the first window an empty strip.
    long sum = sizeA + sizeB;
    if (sum < 1)
        sum = 1;
    const double share = static_cast<double>(sizeA) / sum;
    RECT area{};
    if (maximize) {
        const HWND window = GetWindow(side);
        RECT w{};
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (!window || !m_windows.GetWindowRect(window, &w))
            return;
        const HMONITOR monitor = m_windows.MonitorFromRect(w);
        if (!monitor || !m_windows.ReadMonitorInfo(monitor, &mi))
            return;
        area = mi.rcWork;
    } else {
        area = m_savedPairRect;
    }
    RECT a = area;
    RECT b = area;
    if (sideBySide) {
        // Widths 300 and 200 give 0.6; over 0..1024 the split is 614.4 truncated to 614. Restoring
        // splits the saved 100..600 at 614/1024 of 500, 299.8, so at 399.
        const long split = area.left + static_cast<long>(RectWidth(area) * share);
        a.right = split;
        b.left = split;
    } else {
        const long split = area.top + static_cast<long>(RectHeight(area) * share);
        a.bottom = split;
        b.top = split;
    }
    MoveWindowTo(1, a);
    MoveWindowTo(2, b);
    if (CanLayout())
        SyncZOrder(1, 2);
}

// The saved rectangle keeps its size but is centred horizontally on the current union and aligned
// to its top: union 200..1024 (824 wide) and a saved width of 500 give left 200 + 162 = 362.
void LayoutState::RestorePairAtPosition(int side)
{
    if (!m_pairMaximized || !IsPairValid())
        return;
    RECT fa{}, fb{};
    if (!Frames(&fa, &fb))
        return;
    const RECT u = UnionOf(fa, fb);
    const long left = u.left + (RectWidth(u) - RectWidth(m_savedPairRect)) / 2;
    m_savedPairRect = MoveRectTo(m_savedPairRect, POINT{left, u.top});
    SetPairMaximized(side, false);
}

void LayoutState::OnFunctionMessage(const MSG& msg)
{
    // Ignored unless the host runs, the pair is attached and the id is the function message.
    if (!m_host.IsRunning() || !m_attached || !IsFunctionMessage(msg.message))
        return;
    const int side = SideOf(reinterpret_cast<HWND>(msg.lParam));
    if (side == 0)
        return;  // names no glued window
    const int partner = PartnerOf(side);
    switch (GetFunctionMessageCode(msg)) {
    case Moved:
        FollowMove(side, partner);
        break;
    case Sizing:
        FollowSize(side, GetFunctionMessageExtra(msg), partner);
        break;
    case Activated:
        SyncZOrder(side, partner);
        break;
    // The reporting side is set normal only when minimised or normal in place; a minimised or
    // normal partner is restored, docked, stacked and, in a maximised pair, split over the work
    // area again.
    case Restored:
        if (IsMinimized(side) || IsNormalInPlace(side))
            Restore(side);
        if (IsMinimized(partner) || IsNormalInPlace(partner)) {
            Restore(partner);
            FollowMove(side, partner);
            SyncZOrder(side, partner);
            if (m_pairMaximized)
                ApplyPairSplit(side, true);
        }
        break;
    case Minimized:
        // While the partner is dragged, a side that went minimised is brought back at once and
        // docked to the dragged partner, and a maximised pair is restored where it now is;
        // otherwise a real minimise is passed to a partner not already minimised.
        if (m_draggingSide == partner) {
            if (IsMinimized(side)) {
                Restore(side);
                FollowMove(partner, side);
                SyncZOrder(partner, side);
            }
            if (m_pairMaximized)
                RestorePairAtPosition(side);
        } else if (IsMinimized(side) && !IsMinimized(partner) && IsPairValid()) {
            Minimize(partner);
        }
        break;
    case Maximized:
        SetPairMaximized(side, true);
        break;
    case RestorePair:
        SetPairMaximized(side, false);
        break;
    // Qualified because the member function of the same name hides the enumerator inside the
    // class.
    case FunctionMessageCode::RestorePairAtPosition:
        RestorePairAtPosition(side);
        break;
    // Drag codes only record which side is dragged, for the Minimized case above.
    case DragStarted:
        m_draggingSide = side;
        break;
    case DragEnded:
        m_draggingSide = 0;
        break;
    default:
        break;
    }
}

// Called from SuspendGuard's destructor. Silent when either state is 0, when the state is the
// expected one, when detached, or when the window is no longer glued because a nested End cleared
// the pair.
void LayoutState::ReportShowStateChange(HWND window, int expected)
{
    const int now = GetShowState(m_windows, window);
    if (now == 0 || expected == 0 || now == expected || !m_attached || SideOf(window) == 0)
        return;
    // Handled as the client's report once the operation under way is done.
    switch (now) {
    case SW_SHOWNORMAL:
        m_host.PostReport(window, Restored);
        break;
    case SW_SHOWMINIMIZED:
        m_host.PostReport(window, Minimized);
        break;
    // In a maximised pair the report is RestorePair, so handling it undoes the pair maximise
    // instead of repeating it.
    case SW_SHOWMAXIMIZED:
        m_host.PostReport(window, m_pairMaximized ? RestorePair : Maximized);
        break;
    default:
        break;
    }
}

void LayoutState::OnSystemMessage(const MSG& msg)
{
    // Only a client's report to the owner window that names a glued window counts.
    const HWND owner = m_host.OwnerWindow();
    if (!owner || msg.hwnd != owner)
        return;
    const int side = SideOf(reinterpret_cast<HWND>(msg.lParam));
    if (side == 0)
        return;
    switch (GetSystemMessageCode(msg)) {
    // Nothing here clears the flag; only Clear does.
    case ClientDpiAware:
        SetDpiAware(side, true);
        break;
    // A destroyed client on either side ends the whole layout.
    case ClientDestroyed:
        End();
        break;
    default:
        break;
    }
}

// Resets every field except m_ending, which End's guard restores.
void LayoutState::Clear()
{
    m_windowA = m_windowB = nullptr;
    m_dpiAwareA = m_dpiAwareB = false;
    m_mode = LayoutNone;
    m_attached = false;
    m_pairMaximized = false;
    m_savedPairRect = RECT{};
    m_draggingSide = 0;
    m_zOrderDistance = 0;
}

// Returns false when already ending or not running, otherwise what stopping the host returns.
bool LayoutState::End()
{
    // A client's code 10 may arrive while an End waits in a send: the outer one finishes.
    if (m_ending || !m_host.IsRunning())
        return false;
    m_ending = true;
    // Clears m_ending on every way out, an exception from a send included.
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_ending};
    ShortSendScope shortSends;
    // Detaching first restores a maximised pair to its saved rectangle; the mode argument is not
    // read on that path.
    Layout(false, LayoutSideBySide);
    // Copied before the sends so both clients are disconnected even if a nested message clears the
    // members.
    const HWND a = m_windowA;
    const HWND b = m_windowB;
    m_host.SendDisconnect(a);
    m_host.SendDisconnect(b);
    // A restack asked for during a drag would otherwise land after the layout ended.
    m_windows.CancelWaitingRestack();
    Clear();
    return m_host.Stop();
}
