// qorviWrapper.node: the console side of a link to a running viewer, for Windows
// node.exe. The functions are declared in the order the module sets them on its
// exports object.
//
// Results. A request returns a Number: 0 success; 1 the link is down and nothing
// was sent; 2 the viewer answered a code greater than 0; -1 it answered a code
// less than 0 or the send failed; 3 a text output did not fit its size.
// qk_conn_isconnected alone answers 1 for connected. Outputs are written after
// every call, but carry the viewer's values only after result 0.
//
// Errors. Every function that takes a state throws before anything is sent:
// - Error: the state is not a BigInt, not a live state (0n, deleted, never made),
//   or was made on another thread; a list that is not an Array; a callback that
//   is not a function;
// - TypeError: an argument of the wrong type (a Boolean or String where a Number
//   is read, a non-String where a text is read, a list entry that is not an
//   Array, a non-object output, a non-Buffer where a Buffer is read);
// - RangeError: a list shorter than it must be (a camera or matrix of 1 to 15
//   numbers, a vector or colour of fewer than 3, a list with fewer entries than
//   its count), a negative count, a size outside 1..64 MiB, a Buffer shorter
//   than its size, or a list or count one request could not carry (its byte
//   form is at most 2 GiB; checked from the length before anything is read);
//   also running out of memory during the call.
// No other C++ failure leaves the module: anything else becomes an Error.
// After a synchronous request, before any output is written:
// - Error: a console callback run during the request took an output's memory
//   away (transferred or detached the ArrayBuffer of a Buffer or typed array),
//   so the output no longer holds what was asked for; the message names that
//   output and ends "(the request itself has been sent)", and no output of the
//   call is written.
// A console callback that throws answers the viewer 1; its exception is thrown
// by the request of this module that was serving messages at the time, or
// becomes an uncaught exception when other code (such as pump(ms)) served them.
/// <reference types="node" />

/** A link's state: the address of the native state, as made by qk_state_new. */
export type State = bigint;

/** A result code (see the head of this file). */
export type Result = number;

/** 0 or 1 (any other Number counts as 1 where a flag is read). */
export type Flag = number;

/** 16 numbers: a 4x4 matrix (camera, model-view, projection, arrangement) in the viewer's element order. */
export type Matrix = readonly number[];

/** 3 numbers: x, y, z. Further elements are ignored. */
export type Vector = readonly number[];

/** 3 integers: red, green, blue (0-255). Further elements are ignored. */
export type Color = readonly number[];

/** The viewer's answer to a request (0 done; see Result for what the functions return). */
export type ConsoleResult = number;

// ---- State, information and connection ----

/**
 * Makes a state: the console side of one link, not yet connected. An empty text
 * selects the default id ("ZelkConsole", "ZelkViewer"). A state keeps the event
 * loop alive only while its link is up or a queued callback is still due, so a
 * script with only idle states may end; a worker's states close when it ends.
 * @param consoleAppId this side's application id
 * @param viewerAppId the viewer's application id, looked for by qk_conn_connect
 * @returns the new state, or 0n when the link's window could not be made
 * @throws TypeError when an id is not a String
 */
export function qk_state_new(consoleAppId: string, viewerAppId: string): State;

/**
 * Disconnects a connected link (no disconnection callback runs) and deletes the
 * state; calls still queued for its callbacks are dropped. The state is dead afterwards.
 * @throws Error for a state that is not live
 */
export function qk_state_delete(state: State): void;

/** @returns the interface version, 2 */
export function qk_info_getinterfacever(): number;

/**
 * How many more attempts qk_conn_connect makes, 1 s apart (below 0: none at all).
 * @throws TypeError when count is not a Number
 */
export function qk_conn_setretrycount(state: State, count: number): void;

/**
 * Looks for the viewer on this desktop and connects; a live link is replaced.
 * Blocks the thread through its attempts.
 * @returns 0 connected, 1 no viewer answered
 */
export function qk_conn_connect(state: State): Result;

/** @returns 1 when the link is up, else 0 */
export function qk_conn_isconnected(state: State): number;

/**
 * Sets the callback run when the link comes up; it runs later, when the
 * JavaScript thread next runs queued calls. Replaces the callback set before.
 * @throws Error when callback is not a function
 */
export function qk_conn_onconnected(state: State, callback: () => void): void;

/** @returns 0 when the link is down afterwards (also when it was never up), else 1 */
export function qk_conn_disconnect(state: State): Result;

/**
 * Sets the callback run when the link goes down (queued like qk_conn_onconnected).
 * @throws Error when callback is not a function
 */
export function qk_conn_ondisconnected(state: State, callback: () => void): void;

// ---- Camera, models, pair view, script ----

/**
 * Sets the viewer's camera; sent again every 500 ms while the viewer answers busy.
 * @param camera 16 numbers, or an empty Array to send the identity
 * @throws Error when camera is null or not an Array
 */
export function qk_viewer_setcamera(state: State, camera: Matrix): Result;

/**
 * Posts the camera; the viewer runs only the newest of several queued ones. No completion.
 * @param camera as for qk_viewer_setcamera
 * @returns 0 posted, -1 not posted (1 link down)
 */
export function qk_viewer_setcameraasync(state: State, camera: Matrix): Result;

/**
 * Loads a model; sent again every 500 ms while the viewer answers busy.
 * @param camera 16 numbers, or null (or an empty Array) to send no camera
 * @param force 1 to reload a model already loaded
 */
export function qk_viewer_loadmodel(state: State, pvxPath: string, camera: Matrix | null, force: Flag): Result;

/**
 * Posts a model load; its completion runs the callback of qk_viewer_onmodelloadedasync.
 * @returns 0 posted, -1 not posted (1 link down)
 */
export function qk_viewer_loadmodelasync(state: State, pvxPath: string, camera: Matrix | null, force: Flag): Result;

/** Unloads the model ("ClearDocument"). */
export function qk_viewer_unloadmodel(state: State): Result;

/**
 * @param loaded output Array: element 0 becomes 1 when a model is loaded, else 0,
 *               whatever its length (an empty Array grows)
 * @throws TypeError when loaded is not an object;
 *         Error when a callback took its memory during the request (nothing written)
 */
export function qk_viewer_ismodelloaded(state: State, loaded: number[]): Result;

/**
 * Sets the completion of qk_viewer_loadmodelasync: the viewer's code and busy (1
 * when that code is -999). Queued: runs when the JavaScript thread next runs queued calls.
 * @throws Error when callback is not a function
 */
export function qk_viewer_onmodelloadedasync(state: State, callback: (code: number, busy: number) => void): void;

/**
 * @param modelView output Array: elements 0 to 15 receive the model-view matrix,
 *                  whatever its length (an empty Array grows)
 * @param projection output Array: elements 0 to 15 receive the projection matrix, likewise
 * @throws TypeError when an output is not an object;
 *         Error when a callback took an output's memory during the request (nothing written)
 */
export function qk_viewer_getmodelviewproj(state: State, modelView: number[], projection: number[]): Result;

/** Starts the pair view with a second model; sent again while the viewer answers busy. */
export function qk_viewer_startpairview(state: State, applicationName2nd: string, pvxPath2nd: string): Result;

/** Posts the start of the pair view; completion: qk_viewer_onstartpairviewasyncfinished. */
export function qk_viewer_startpairviewasync(state: State, applicationName2nd: string, pvxPath2nd: string): Result;

/**
 * Sets the completion of qk_viewer_startpairviewasync (queued; it cannot tell success from failure).
 * @throws Error when callback is not a function
 */
export function qk_viewer_onstartpairviewasyncfinished(state: State, callback: () => void): void;

/** Sets the pair view's options: each flag 0 or 1. @throws TypeError for a flag that is not a Number */
export function qk_viewer_setpairviewstate(state: State, synchronize: Flag, singleView: Flag, overlapping: Flag,
                                           swapLeftAndRight: Flag): Result;

/** Ends the pair view; sent again while the viewer answers busy. */
export function qk_viewer_endpairview(state: State): Result;

/** Posts the end of the pair view; completion: qk_viewer_onendpairviewasyncfinished. */
export function qk_viewer_endpairviewasync(state: State): Result;

/**
 * Sets the completion of qk_viewer_endpairviewasync (queued).
 * @throws Error when callback is not a function
 */
export function qk_viewer_onendpairviewasyncfinished(state: State, callback: () => void): void;

/**
 * Posts a script of viewer commands (JSON text, sent as its UTF-8 bytes);
 * completion: qk_viewer_onplayscriptfinished.
 */
export function qk_viewer_playscriptasync(state: State, script: string): Result;

/**
 * Sets the completion of qk_viewer_playscriptasync (queued).
 * @throws Error when callback is not a function
 */
export function qk_viewer_onplayscriptfinished(state: State, callback: () => void): void;

// ---- Highlights ----

/** Opens a highlight batch: the viewer draws the highlights added until qk_viewer_endhl at once. */
export function qk_viewer_starthl(state: State): Result;

/** Closes the highlight batch. */
export function qk_viewer_endhl(state: State): Result;

/**
 * Highlights elements by identifier.
 * @param elemIds at least count Strings (the first count are sent); null only when count is 0
 * @param count how many identifiers, 0 or more
 * @param arrangement 16 numbers, or null for the identity
 */
export function qk_viewer_hlelems(state: State, color: Color, elemIds: readonly string[] | null, count: number,
                                  contour: Flag, zoomable: Flag, arrangement: Matrix | null): Result;

/** Highlights reference elements; elemIds and count as for qk_viewer_hlelems. */
export function qk_viewer_hlrefelems(state: State, elemIds: readonly string[] | null, count: number,
                                     zoomable: Flag): Result;

/** Removes element highlights; elemIds, count and arrangement as for qk_viewer_hlelems. */
export function qk_viewer_removehlelems(state: State, elemIds: readonly string[] | null, count: number,
                                        arrangement: Matrix | null): Result;

/**
 * Highlights an arrow from start to end.
 * @throws RangeError for a colour or vector of fewer than 3 numbers; TypeError for a non-Number scalar
 */
export function qk_viewer_hlarrow(state: State, color: Color, start: Vector, end: Vector, doubleHeaded: Flag,
                                  reverseHead: Flag, headLength: number, zoomable: Flag): Result;

/**
 * Highlights a circle around center in the plane of normal.
 * @throws RangeError for a colour or vector of fewer than 3 numbers; TypeError for a non-Number scalar
 */
export function qk_viewer_hlcircle(state: State, color: Color, center: Vector, normal: Vector, radius: number,
                                   zoomable: Flag): Result;

/**
 * @param position 3 Numbers, taken as they are (a String element throws a TypeError)
 */
export function qk_viewer_hltext(state: State, color: Color, position: Vector, text: string, width: number,
                                 height: number, zoomable: Flag): Result;

/**
 * Highlights points, each with its colour and an optional label.
 * @param colors at least count colours; null only when count is 0
 * @param points at least count points of 3 numbers; null only when count is 0
 * @param texts at least count labels, or null for none
 */
export function qk_viewer_hlpoints(state: State, colors: readonly Color[] | null, points: readonly Vector[] | null,
                                   count: number, texts: readonly string[] | null, zoomable: Flag): Result;

/**
 * Highlights points read from JSON files: colours [[255, 0, 0], ...], points
 * [[x, y, z], ...], labels [1, 2.5, ...]. A path null, undefined or "" names no file.
 * A file must be a disk file: a device, pipe or mailslot name is unreadable at once.
 * @returns besides 0, 1 and -1: 2 colour file, 3 point file, 4 text file unreadable
 *          (nothing sent); 5 the viewer answered a code greater than 0
 */
export function qk_viewer_hlpoints_f(state: State, colorPath: string | null | undefined,
                                     pointPath: string | null | undefined, textPath: string | null | undefined,
                                     zoomable: Flag): Result;

/**
 * @param points at least count points; the first count are sent
 * @param width line width in pixels
 */
export function qk_viewer_hlpolyline(state: State, color: Color, points: readonly Vector[] | null, count: number,
                                     width: number, zoomable: Flag, ignoreSection: Flag): Result;

/**
 * Highlights count polylines.
 * @param pointLists entry i holds at least pointCounts[i] points
 * @param pointCounts at least count non-negative integers
 */
export function qk_viewer_hlpolylines(state: State, colors: readonly Color[] | null,
                                      pointLists: readonly (readonly Vector[])[] | null,
                                      pointCounts: readonly number[] | null, count: number, width: number,
                                      zoomable: Flag, ignoreSection: Flag): Result;

/**
 * Highlights a polygon mesh.
 * @param colors, points at least count entries each; normals the same, or null
 * @param pointIndices at least indexCount integers; null when indexCount is 0
 * @param texts at least count labels, or null
 * @param arrangement 16 numbers, or null for the identity
 */
export function qk_viewer_hlpolygon(state: State, colors: readonly Color[] | null, points: readonly Vector[] | null,
                                    normals: readonly Vector[] | null, count: number,
                                    pointIndices: readonly number[] | null, indexCount: number,
                                    texts: readonly string[] | null, zoomable: Flag,
                                    arrangement: Matrix | null): Result;

/**
 * Highlights a polygon read from JSON files; the polygon file holds the indices
 * and the points: [[0, 1, 2], [[x, y, z], ...]]. null, undefined and "" name no
 * file; another non-String normal or text path is taken as its text. A file must
 * be a disk file, as for qk_viewer_hlpoints_f.
 * @returns besides 0, 1 and -1: 2 colour file, 3 polygon file, 4 text file
 *          unreadable, 5 normal file unreadable (nothing sent); 4 also when the
 *          viewer answered a code greater than 0
 */
export function qk_viewer_hlpolygon_f(state: State, colorPath: string | null | undefined,
                                      polygonPath: string | null | undefined, normalPath: unknown,
                                      textPath: unknown, zoomable: Flag, arrangement: Matrix | null): Result;

/** Zooms to the highlights. */
export function qk_viewer_zoomtohl(state: State, magnification: number): Result;

/** Removes every highlight. */
export function qk_viewer_clearhl(state: State): Result;

/** Shows only what surrounds the highlights. */
export function qk_viewer_aroundhl(state: State): Result;

// ---- View and section ----

/**
 * Sets the view: eye position, viewing direction and up vector.
 * @throws RangeError for a vector of fewer than 3 numbers (null included)
 */
export function qk_viewer_setviewdir(state: State, viewPos: Vector, viewDir: Vector, viewUp: Vector): Result;

/**
 * Starts a section through position, across normal.
 * @throws RangeError for a vector of fewer than 3 numbers (null included)
 */
export function qk_viewer_startsec(state: State, position: Vector, normal: Vector, rotateAxis: Vector): Result;

/**
 * @param active output Array: element 0 becomes 1 when a section is active,
 *               whatever its length (an empty Array grows)
 * @param position, normal, rotateAxis output Arrays: elements 0 to 2 receive the vector, likewise
 * @throws TypeError when an output is not an object;
 *         Error when a callback took an output's memory during the request (nothing written)
 */
export function qk_viewer_getsec(state: State, active: number[], position: number[], normal: number[],
                                 rotateAxis: number[]): Result;

/**
 * The five flags go through ToNumber (true and false serve).
 * @param capColor a colour, or null for none
 * @param intersectionLineColor a colour, or null for none
 */
export function qk_viewer_setsecstate(state: State, showManipulator: Flag | boolean, showSectionPlane: Flag | boolean,
                                      showCap: Flag | boolean, showIntersectionLine: Flag | boolean,
                                      specifyCapColor: Flag | boolean, capColor: Color | null,
                                      intersectionLineColor: Color | null, intersectionLineWeight: number): Result;

/** Ends the section. */
export function qk_viewer_endsec(state: State): Result;

// ---- Capture, data, storage, properties, notices ----

/**
 * Captures the view to an image; sent again while the viewer answers busy.
 * @param camera output Array of 0 or at least 16 elements, or null: its length
 *               decides. After result 0 elements 0 to 15 hold the camera used,
 *               further elements 0; after another result every element is 0. An
 *               empty Array asks for no camera and stays empty (pass new Array(16)).
 *               Its elements are not read.
 * @throws RangeError for a camera Array of 1 to 15 elements;
 *         Error when a callback took its memory during the request (nothing written)
 */
export function qk_viewer_captview(state: State, imgPath: string, camera: number[] | null, width: number,
                                   height: number): Result;

/**
 * Posts a capture; completion: qk_viewer_oncaptviewasyncfinished. The camera is not sent.
 * @param camera 16 numbers, or null
 */
export function qk_viewer_captviewasync(state: State, imgPath: string, camera: Matrix | null, width: number,
                                        height: number): Result;

/**
 * Sets the completion of qk_viewer_captviewasync (queued).
 * @throws Error when callback is not a function
 */
export function qk_viewer_oncaptviewasyncfinished(state: State, callback: () => void): void;

/** Asks the viewer to export its model to pvxPath. */
export function qk_viewer_exportpvxdata(state: State, pvxPath: string): Result;

/**
 * Reads the component name and data version into two Buffers: each receives its
 * text's UTF-8 bytes up to the first zero, at most size bytes, with no zero added;
 * its further bytes are left as they were: make them with Buffer.alloc, not
 * Buffer.allocUnsafe.
 * @param size 1 to 64 MiB, the capacity of each text with its terminating zero
 * @throws TypeError when a Buffer argument is not a Buffer; RangeError for a size
 *         out of range or a Buffer shorter than size; Error when a callback
 *         took a Buffer's memory during the request (neither is written)
 */
export function qk_viewer_getdatainfo(state: State, size: number, componentName: Buffer, dataVersion: Buffer): Result;

/** Stores a file in the viewer's private storage under a key. */
export function qk_viewer_writetostorage(state: State, key: string, filePath: string): Result;

/** Writes the file stored under a key to filePath. */
export function qk_viewer_readfromstorage(state: State, key: string, filePath: string): Result;

/** Stores a text value under a key. */
export function qk_viewer_settostorage(state: State, key: string, value: string): Result;

/**
 * Reads a text value stored under a key.
 * @param size 1 to 64 MiB: the value with its terminating zero must fit, else result 3
 * @param value optional Buffer of at least size bytes that receives the value's
 *              UTF-8 bytes (no zero added; the rest is left as it was: make it
 *              with Buffer.alloc, not Buffer.allocUnsafe)
 * @throws Error when a callback took value's memory during the request (nothing written)
 */
export function qk_viewer_getfromstorage(state: State, key: string, size: number, value?: Buffer | null): Result;

/** Sets a property of the viewer. */
export function qk_viewer_setproperty(state: State, key: string, value: string): Result;

/** Reads a property; size, value and errors as for qk_viewer_getfromstorage. */
export function qk_viewer_getproperty(state: State, key: string, size: number, value?: Buffer | null): Result;

/**
 * Tells the viewer checking starts.
 * @param stop output Array: element 0 becomes the viewer's stop flag, 1 or 0,
 *             whatever its length (an empty Array grows)
 * @throws Error when a callback took its memory during the request (nothing written)
 */
export function qk_viewer_notifybeforechecking(state: State, stop: number[]): Result;

/** Tells the viewer checking has ended. */
export function qk_viewer_notifyafterchecking(state: State): Result;

/** Tells the viewer the console is ready. */
export function qk_viewer_notifyready(state: State): Result;

/** Posts the same notice; there is no completion. */
export function qk_viewer_notifyreadyasync(state: State): Result;

/** Tells the viewer the console is ending. */
export function qk_viewer_notifytermination(state: State): Result;

/**
 * Sets the answer to the viewer's "NotifyWarning". Like every console callback it
 * runs at once while this thread serves window messages, and its Number is the answer.
 * @throws Error when callback is not a function
 */
export function qk_console_onnotifywarning(state: State, callback: (message: string) => ConsoleResult): void;

/**
 * Sets the answer to the viewer's "ExportCheckResults": write the data version and
 * the time stamp into the two Buffers (1024 zeroed bytes each; the text up to the
 * first zero, at most 1023 bytes, is given back) and return 0.
 * @throws Error when callback is not a function
 */
export function qk_console_onexportcheckresults(
    state: State, callback: (tmvPath: string, dataVersion: Buffer, timestamp: Buffer) => ConsoleResult): void;

/**
 * Sets the answer to the viewer's "SetWindowVisibility" (visible: 1 or 0).
 * @throws Error when callback is not a function
 */
export function qk_console_onshowwindow(state: State, callback: (visible: number) => ConsoleResult): void;

/** Shows (1) or hides (0) the viewer's window. */
export function qk_viewer_showwindow(state: State, visible: Flag): Result;

/** Asks the viewer to end. */
export function qk_viewer_terminate(state: State): Result;

/** Tells the viewer which part the console loaded. */
export function qk_viewer_notifymodelloaded(state: State, partName: string, partNumber: string): Result;

/** Reads the viewer's type; size, type and errors as for qk_viewer_getfromstorage. */
export function qk_viewer_getviewertype(state: State, size: number, type?: Buffer | null): Result;

/**
 * Sends both matrices. Elements 0 to 15 of each are read as Numbers as they stand.
 * @throws TypeError when a matrix is not an object or an element is not a Number;
 *         RangeError for an Array of fewer than 16 elements
 */
export function qk_viewer_setmodelviewproj(state: State, modelView: Matrix, projection: Matrix): Result;

/**
 * @param shadingState output Array: element 0 receives the shading state,
 *                     whatever its length (an empty Array grows)
 * @throws Error when a callback took its memory during the request (nothing written)
 */
export function qk_viewer_getshadingstate(state: State, shadingState: number[]): Result;

/** Sets the viewer's shading state. */
export function qk_viewer_setshadingstate(state: State, shadingState: number): Result;

// ---- Answers to the viewer's requests (console callbacks) ----

/**
 * Sets the answer to "IsModelLoaded": put 1 or 0 into element 0 of the Array and return 0.
 * @throws Error when callback is not a function
 */
export function qk_console_onismodelloaded(state: State, callback: (loaded: number[]) => ConsoleResult): void;

/**
 * Sets the answer to "LoadModel".
 * @param callback camera: an Array of length 16, without elements when the viewer
 *                 sent no camera; force: 1 or 0
 * @throws Error when callback is not a function
 */
export function qk_console_onloadmodel(
    state: State, callback: (pvxPath: string, camera: number[], force: number) => ConsoleResult): void;

/**
 * Sets the answer to "SelectRelated".
 * @throws Error when callback is not a function
 */
export function qk_console_onselrelated(state: State, callback: (elemIds: string[]) => ConsoleResult): void;

/**
 * Sets the answer to "SyncCamera" (camera as for qk_console_onloadmodel).
 * @throws Error when callback is not a function
 */
export function qk_console_onsynccamera(state: State, callback: (camera: number[]) => ConsoleResult): void;

/**
 * Sets the answer to "NotifyReady": the viewer's window handle as a signed 32-bit Number.
 * @throws Error when callback is not a function
 */
export function qk_console_onnotifyready(state: State, callback: (hwnd: number) => ConsoleResult): void;

/**
 * Sets the answer to "Terminate".
 * @throws Error when callback is not a function
 */
export function qk_console_onterminate(state: State, callback: () => ConsoleResult): void;

/**
 * Sets the answer to "NotifyTermination".
 * @throws Error when callback is not a function
 */
export function qk_console_onnotifytermination(state: State, callback: () => ConsoleResult): void;
