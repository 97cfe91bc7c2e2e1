// vrkWrapper.node: glues two top-level windows of two other processes into a
// pair: the second stays docked to the right of the first, and moving, sizing,
// minimising, restoring, maximising or activating either is mirrored on the
// other. Functions in the order the module sets them on its exports object.
//
// The thread that calls Start becomes the layout's host: it must own the owner
// window and keep retrieving window messages while the layout runs, and the
// process must be DPI aware. Call all three functions on that thread.
// Window handles are unsigned 32-bit Numbers (a handle's low 32 bits).

/**
 * Glues first and second into a pair; a layout already running is ended first.
 * @param owner a window of this thread, or 0 for this process's first visible
 *              unowned top-level window
 * @returns 0 started; 1 first or second is 0; 2 owner 0 and no window to take;
 *          3 refused or failed (a window gone, first equal to second, both of one
 *          process, a 32-bit process, an owner of another thread, a process not
 *          DPI aware, a layout running on another thread, a window that did not
 *          answer)
 * @throws TypeError naming the argument when fewer than 3 are given or one is not
 *         a Number (nothing changes); Error "vrkWrapper: internal error" when the
 *         layout failed unexpectedly
 */
export function Start(owner: number, first: number, second: number): number;

/**
 * Ends the running layout.
 * @returns 0 when a running layout was ended, else 1 (none running, or it runs on
 *          another thread)
 */
export function End(): number;

/** @returns whether a layout is running */
export function IsRunning(): boolean;
