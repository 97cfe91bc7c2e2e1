// node_pump.node: serves the calling thread's window messages, which a plain
// Node.js main thread never retrieves. qorviWrapper's console callbacks and the
// replies to its requests arrive as window messages.

/**
 * Serves the calling thread's window messages for ms milliseconds; console
 * callbacks run meanwhile. A qorviWrapper callback that throws becomes an
 * uncaught exception at once; an exception that other native code leaves
 * pending ends the call early and is thrown by it.
 * @param ms 0 to 3600000
 * @throws TypeError when ms is not a Number; RangeError outside 0..3600000 (NaN too)
 */
export function pump(ms: number): void;
