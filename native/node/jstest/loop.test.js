'use strict';
// A state holds its thread's event loop only while its link is up or a call queued
// for it has yet to run, as an open socket does: a script or a worker that ends with
// an idle state ends, and one that ends connected runs until the link ends, or
// until its viewer dies without a word.
const test = require('node:test');
const assert = require('node:assert');
const { runNode } = require('./support');

// A state with a queued and a console callback set, never connected nor deleted.
const IDLE = `
  const qk = require(process.env.QORVI_NODE);
  const s = qk.qk_state_new('NodeTestConsole_idle', 'NodeTestViewer_idle');
  qk.qk_conn_ondisconnected(s, () => {});
  qk.qk_console_onnotifywarning(s, () => 0);
`;
const CASES = [
  ['a main script with an idle state', `${IDLE} console.log('script ended');`, /script ended/],
  ['a worker with an idle state', `
    const { Worker } = require('node:worker_threads');
    const qk = require(process.env.QORVI_NODE);
    const body = ${JSON.stringify(`${IDLE} require('node:worker_threads').parentPort.postMessage(s);`)};
    let state;
    const worker = new Worker(body, { eval: true });
    worker.on('message', (s) => { state = s; });
    worker.on('exit', () => {
      // Its environment has ended, and the state with it.
      try { qk.qk_conn_isconnected(state); } catch (e) { console.log('worker ended: ' + e.message); }
    });`, /worker ended: not a live state/],
  ['a main script connected until the viewer leaves', `
    const { qk, Peer, pump } = require(${JSON.stringify(require.resolve('./support'))});
    const peer = new Peer();
    peer.child.unref();
    qk.qk_conn_ondisconnected(peer.state, () => { console.log('disconnected'); peer.child.kill(); });
    if (peer.connect() !== 0) process.exit(3);
    // The host's message loop, which plain node does not run; it holds nothing itself.
    setInterval(() => pump(0), 20).unref();
    peer.set('peer.disconnect');
    console.log('script ended');`, /script ended\r?\ndisconnected/],
];

// A viewer that dies without a word (killed: its window simply goes), or whose link
// window goes while it lives, ends the link as far as the loop is concerned, though
// 50 completions stay due for ever. A kill is timed by a timer that only a held
// loop runs, and only the link holds it.
const SUPPORT = JSON.stringify(require.resolve('./support'));
const LINK_AND_LOAD = `
  qk.qk_viewer_onmodelloadedasync(s, () => {});
  qk.qk_conn_setretrycount(s, 30);
  if (qk.qk_conn_connect(s) !== 0) throw new Error('no viewer answered');
  for (let i = 0; i < 50; i++) qk.qk_viewer_loadmodelasync(s, 'model' + i + '.pvx', null, 0);
`;
const KILL_LATER = `
  function killLater(child) {
    child.unref();
    setTimeout(() => { console.log('viewer killed'); child.kill(); }, 1000).unref();
  }
`;
// A worker that links to a new viewer, loads, says so and ends its script; then
// what the main script does with it.
const LINKED_WORKER = (then) => `
  const { Worker } = require('node:worker_threads');
  const { startViewer } = require(${SUPPORT});
  ${KILL_LATER}
  const viewer = startViewer();
  const body = ${JSON.stringify(`
    const { workerData, parentPort } = require('node:worker_threads');
    const qk = require(process.env.QORVI_NODE);
    const s = qk.qk_state_new(workerData.consoleId, workerData.viewerId);
    ${LINK_AND_LOAD}
    parentPort.postMessage('linked');`)};
  const { consoleId, viewerId } = viewer;
  const worker = new Worker(body, { eval: true, workerData: { consoleId, viewerId } });
  worker.on('exit', (code) => console.log('worker ended: ' + code));
  ${then}`;
CASES.push(
  ['a main script linked with completions due whose viewer is killed', `
    const { qk, Peer } = require(${SUPPORT});
    ${KILL_LATER}
    const peer = new Peer();
    const s = peer.state;
    ${LINK_AND_LOAD}
    killLater(peer.child);
    console.log('script ended');`, /script ended\r?\nviewer killed/],
  // The worker's script has ended by the message: its link alone keeps it, and it
  // keeps this script.
  ['a worker linked with completions due whose viewer is killed',
    LINKED_WORKER(`worker.on('message', () => killLater(viewer.child));`), /viewer killed\r?\nworker ended: 0/],
  // Its environment ends with the peer still watched.
  ['a worker linked to a live viewer that is terminated', LINKED_WORKER(`
    viewer.child.unref();
    process.on('exit', () => viewer.child.kill());
    worker.on('message', () => worker.terminate());`), /worker ended: 1/],
  ['a main script linked with completions due whose viewer loses its link window', `
    const { qk, Peer } = require(${SUPPORT});
    const peer = new Peer();
    // The viewer lives on, and holds nothing here.
    peer.child.unref();
    process.on('exit', () => peer.child.kill());
    const s = peer.state;
    ${LINK_AND_LOAD}
    peer.set('peer.vanish');
    console.log('script ended');`, /script ended/],
);

// A worker that ends while a call of the module runs its JavaScript (terminate(),
// or its own process.exit) ends as any worker does, whatever call is on its stack:
// the call never returns into it, its states are closed, so the viewer links a new
// console, and the main thread runs on and ends the process itself.
const RED = '[255, 0, 0]';
const P = '[[0, 0, 0], [1, 0, 0], [0, 1, 0]]';
const WORKER_ENDS = (action) => `
  const { Worker } = require('node:worker_threads');
  const { qk, startViewer } = require(${SUPPORT});
  const viewer = startViewer();
  viewer.child.unref();
  process.on('exit', () => viewer.child.kill());
  const body = ${JSON.stringify(`
    const { workerData, parentPort } = require('node:worker_threads');
    const qk = require(process.env.QORVI_NODE);
    const { pump } = require(process.env.NODE_PUMP);
    const s = qk.qk_state_new(workerData.consoleId, workerData.viewerId);
    qk.qk_conn_setretrycount(s, 30);
    if (qk.qk_conn_connect(s) !== 0) process.exit(3);
    // Asks the main thread to end this worker, and holds it until then.
    const stall = () => { parentPort.postMessage('end me'); for (;;); };
    ${action}
    parentPort.postMessage('the call returned');`)};
  const { consoleId, viewerId } = viewer;
  const worker = new Worker(body, { eval: true, workerData: { consoleId, viewerId } });
  worker.on('message', (m) => { if (m === 'end me') worker.terminate(); else console.log(m); });
  worker.on('exit', (code) => {
    console.log('worker ended: ' + code);
    // One console at a time: a new one links once the viewer was told the old link ended.
    const s = qk.qk_state_new(consoleId, viewerId);
    qk.qk_conn_setretrycount(s, 30);
    console.log('new console linked: ' + qk.qk_conn_connect(s));
    qk.qk_viewer_terminate(s);
    qk.qk_state_delete(s);
  });`;
// Nothing but these two lines: the call never returned.
const ENDED = (code) => new RegExp(`^worker ended: ${code}\\r?\\nnew console linked: 0\\r?\\n$`);
const getter = (get) => `qk.qk_viewer_hlpoints(s, [${RED}, ${RED}, ${RED}],
  Object.defineProperty(${P}, 1, { get: ${get} }), 3, null, 0);`;
CASES.push(
  ['a worker terminated in a list entry getter', WORKER_ENDS(getter('stall')), ENDED(1)],
  ["a worker terminated in a point count's valueOf", WORKER_ENDS(`qk.qk_viewer_hlpolylines(s, [${RED}], [${P}],
    [{ valueOf: stall }], 1, 1, 0, 0);`), ENDED(1)],
  ['a worker terminated in an output setter', WORKER_ENDS(`qk.qk_viewer_getshadingstate(s,
    Object.defineProperty([], 0, { set: stall }));`), ENDED(1)],
  ['a worker that calls process.exit in a getter', WORKER_ENDS(getter('() => process.exit(7)')), ENDED(7)],
  ['a worker that deletes its state, then calls process.exit, in a getter',
    WORKER_ENDS(getter('() => { qk.qk_state_delete(s); process.exit(7); }')), ENDED(7)],
  ['a worker terminated in a console callback nested in a request', WORKER_ENDS(`
    qk.qk_console_onnotifywarning(s, stall);
    qk.qk_viewer_setproperty(s, 'peer.ask', 'NotifyWarning|now');`), ENDED(1)],
  ['a worker terminated in a console callback served by pump', WORKER_ENDS(`
    qk.qk_console_onnotifywarning(s, stall);
    qk.qk_viewer_setproperty(s, 'peer.later', 'NotifyWarning|now');
    for (;;) pump(20);`), ENDED(1)],
  // The main thread's own exit from a getter ends the process with its code.
  ['a main script that calls process.exit in a getter', `
    const qk = require(process.env.QORVI_NODE);
    const s = qk.qk_state_new('NodeTestConsole_exit', 'NodeTestViewer_exit');
    console.log('exiting');
    ${getter('() => process.exit(5)')}
    console.log('the call returned');`, /^exiting\r?\n$/, 5],
);

for (const [name, script, expected, status = 0] of CASES) {
  test(`${name}: node.exe ends`, () => {
    const r = runNode([], { script, timeout: 60000 });
    assert.strictEqual(r.status, status, r.text);
    assert.match(r.text, expected);
  });
}
