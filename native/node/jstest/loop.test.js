'use strict';
// A state holds its thread's event loop only while its link is up or a call queued
// for it has yet to run, as an open socket does: a script or a worker that ends with
// an idle state ends, and one that ends connected runs until the link ends.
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

for (const [name, script, expected] of CASES) {
  test(`${name}: node.exe ends`, () => {
    const r = runNode([], { script });
    assert.strictEqual(r.status, 0, r.text);
    assert.match(r.text, expected);
  });
}
