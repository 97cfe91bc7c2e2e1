'use strict';
// Outputs of synchronous requests whose memory a console callback, nested in the
// request, gives away: the module writes nothing (not into memory that another owner
// now holds, nor into memory already freed) and throws an Error that names the
// output; the request itself was sent.
// Run with "collect" as its argument (and --expose-gc), the file is the child of the
// last test: the given-away memory is also freed before the request returns.
const assert = require('node:assert');
const { qk, Peer, runNode } = require('./support');

// Large enough that freeing returns the pages to the system: a write after it faults.
const BYTES = 4 << 20;
const buffers = (n) => () => Array.from({ length: n }, () => Buffer.alloc(BYTES));
// [request, outputs it is given, the call, index of the output given away, its name]
const ROWS = [
  ['getviewertype', buffers(1), (s, [b]) => qk.qk_viewer_getviewertype(s, 64, b), 0, 'value Buffer'],
  ['getproperty', buffers(1), (s, [b]) => qk.qk_viewer_getproperty(s, 'colour', 64, b), 0, 'value Buffer'],
  ['getfromstorage', buffers(1), (s, [b]) => qk.qk_viewer_getfromstorage(s, 'key', 64, b), 0, 'value Buffer'],
  ['getdatainfo', buffers(2), (s, [a, b]) => qk.qk_viewer_getdatainfo(s, 64, a, b), 0, 'component name Buffer'],
  ['getdatainfo', buffers(2), (s, [a, b]) => qk.qk_viewer_getdatainfo(s, 64, a, b), 1, 'data version Buffer'],
  ['getmodelviewproj', () => [[], new Float64Array(BYTES / 8)], (s, [m, p]) => qk.qk_viewer_getmodelviewproj(s, m, p),
    1, 'projection matrix'],
  ['ismodelloaded', () => [new Int32Array(BYTES / 4)], (s, [o]) => qk.qk_viewer_ismodelloaded(s, o), 0, 'loaded'],
];

// Runs every row with a console callback that transfers the chosen output's memory
// while the request is under way; with collect, the new owner is dropped and collected.
function runRows(peer, collect) {
  qk.qk_viewer_setproperty(peer.state, 'colour', 'red');
  qk.qk_viewer_settostorage(peer.state, 'key', 'stored');
  peer.log();
  for (const [name, make, call, given, what] of ROWS) {
    const outputs = make();
    let taken = null;
    qk.qk_console_onnotifywarning(peer.state, () => {
      const memory = outputs[given].buffer;
      taken = structuredClone(memory, { transfer: [memory] });
      if (collect) {
        taken = null;
        globalThis.gc();
        globalThis.gc();
      }
      return 0;
    });
    peer.set('peer.nest', 'NotifyWarning|now');
    try {
      assert.throws(() => call(peer.state, outputs),
        (e) => e.constructor === Error && e.message.startsWith(`${what} no longer holds`) &&
          /request itself has been sent/.test(e.message), name);
    } finally {
      peer.set('peer.nest', '');
    }
    assert.strictEqual(peer.log().length, 1, `${name}: the request was sent`);
    if (taken) assert.ok(new Uint8Array(taken).every((b) => b === 0), `${name}: nothing written into the new owner`);
    outputs.forEach((o, i) => {
      if (i === given) return;
      if (Array.isArray(o)) assert.deepStrictEqual(o, [], `${name}: other outputs untouched`);
      else assert.ok(o.every((b) => b === 0), `${name}: other outputs untouched`);
    });
  }
}

if (process.argv[2] === 'collect') {
  const peer = new Peer();
  assert.strictEqual(peer.connect(), 0);
  try {
    runRows(peer, true);
    console.log(`collected: ${ROWS.length} rows`);
  } finally {
    peer.close();
  }
} else {
  const test = require('node:test');
  let peer;
  test.before(() => {
    peer = new Peer();
    assert.strictEqual(peer.connect(), 0);
  });
  test.after(() => peer.close());

  test('an output detached during the request is not written', () => runRows(peer, false));

  test('an output detached and freed during the request is not written', () => {
    const r = runNode(['--expose-gc', __filename, 'collect']);
    assert.strictEqual(r.status, 0, r.text);
    assert.match(r.text, new RegExp(`collected: ${ROWS.length} rows`));
  });
}
