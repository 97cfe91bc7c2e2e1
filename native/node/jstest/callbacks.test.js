'use strict';
// Callbacks driven by the viewer peer: the ten console callbacks answer at once,
// nested in whatever JavaScript call is retrieving messages; completions and
// connection events run later, in order, on the JavaScript thread.
const test = require('node:test');
const assert = require('node:assert');
const { qk, Peer, pumpUntil, settle, until, runNode } = require('./support');

let peer;
const ramp = (from, n = 16) => Array.from({ length: n }, (_, i) => from + i);

test.before(() => {
  peer = new Peer();
  assert.strictEqual(peer.connect(), 0);
  peer.log();
});
test.after(() => peer.close());

test('console callbacks: arguments in, result and outputs back', () => {
  const seen = [];
  const record = (name, result) => (...args) => { seen.push([name, args]); return result; };
  const s = peer.state;
  qk.qk_console_onloadmodel(s, record('load', 0));
  qk.qk_console_onselrelated(s, record('sel', 0));
  qk.qk_console_onsynccamera(s, record('sync', 0));
  qk.qk_console_onnotifyready(s, record('ready', 0));
  qk.qk_console_onnotifytermination(s, record('term', 0));
  qk.qk_console_onnotifywarning(s, record('warn', 0));
  qk.qk_console_onshowwindow(s, record('show', 4));
  qk.qk_console_onterminate(s, record('quit', 0));

  const holes = new Array(16);
  const cases = [
    ['LoadModel|C:\\a.pvx|camera|1', 'load', ['C:\\a.pvx', ramp(1), 1]],
    ['LoadModel|C:\\b.pvx|none|0', 'load', ['C:\\b.pvx', holes, 0]],
    ['SelectRelated|e1|e2|e3', 'sel', [['e1', 'e2', 'e3']]],
    ['SyncCamera', 'sync', [ramp(1)]],
    ['NotifyReady|-123456', 'ready', [-123456]],
    ['NotifyTermination', 'term', []],
    ['NotifyWarning|disk almost full', 'warn', ['disk almost full']],
    ['SetWindowVisibility|1', 'show', [1]],
    ['Terminate', 'quit', []],
  ];
  for (const [spec, name, args] of cases) {
    seen.length = 0;
    const reply = peer.ask(spec);
    assert.deepStrictEqual(seen, [[name, args]], spec);
    assert.match(reply, name === 'show' ? /^rc=[1-9]/ : /^rc=0/, spec);
  }
  // A camera sent with no camera arrives as 16 holes.
  qk.qk_console_onloadmodel(s, (p, camera) => { seen.push(camera.length, Object.keys(camera).length); return 0; });
  seen.length = 0;
  peer.ask('LoadModel|C:\\c.pvx|none|0');
  assert.deepStrictEqual(seen, [16, 0]);
});

test('IsModelLoaded: the flag from element 0, the result from the return value', () => {
  // A non-zero result fails the request: the viewer gets no flag.
  const cases = [[1, 0, 'rc=0 loaded=1'], [0, 0, 'rc=0 loaded=0'], [1, 5, /^rc=-?[1-9]/]];
  for (const [flag, result, expected] of cases) {
    qk.qk_console_onismodelloaded(peer.state, (out) => { assert.deepStrictEqual(out, []); out[0] = flag; return result; });
    const reply = peer.ask('IsModelLoaded');
    if (typeof expected === 'string') assert.strictEqual(reply, expected);
    else assert.match(reply, expected);
  }
});

test('ExportCheckResults: zero-filled Buffers, text up to the first zero, at most 1023 bytes', () => {
  const cases = [
    [(v, t) => { v.write('2.1'); t.write('2026-12-14'); }, 'version="2.1" stamp="2026-12-14"'],
    [(v, t) => { v.write('abc\0def'); t.write('x'); }, 'version="abc" stamp="x"'],
    [(v) => { v.fill(0x41); }, `version="${'A'.repeat(1023)}" stamp=""`],
    [() => {}, 'version="" stamp=""'],
  ];
  for (const [fill, expected] of cases) {
    qk.qk_console_onexportcheckresults(peer.state, (file, version, stamp) => {
      assert.strictEqual(file, 'C:\\check.tmv');
      assert.strictEqual(version.length, 1024);
      assert.ok(version.every((b) => b === 0) && stamp.every((b) => b === 0), 'Buffers start zeroed');
      fill(version, stamp);
      return 0;
    });
    assert.strictEqual(peer.ask('ExportCheckResults|C:\\check.tmv'), `rc=0 ${expected}`);
  }
});

test('console callbacks that throw, return nothing, or are missing', async () => {
  qk.qk_console_onnotifywarning(peer.state, () => { throw new RangeError('refused in JavaScript'); });
  assert.throws(() => peer.ask('NotifyWarning|boom'), /refused in JavaScript/);
  assert.match(peer.property('peer.reply'), /^rc=[1-9]/);
  // A result that is not a Number reads as 0 and raises a TypeError.
  qk.qk_console_onnotifywarning(peer.state, () => undefined);
  assert.throws(() => peer.ask('NotifyWarning|quiet'), TypeError);
  assert.strictEqual(peer.property('peer.reply'), 'rc=0');
  // No JavaScript callback for IsModelLoaded on a fresh state: the viewer is told it failed.
  const other = new Peer();
  try {
    assert.strictEqual(other.connect(), 0);
    assert.match(other.ask('IsModelLoaded'), /^rc=[1-9-]/);
  } finally {
    await other.close();
  }
});

// The viewer sends a console request as the deleted state's disconnect reaches it:
// the JavaScript callback is gone by then, and the viewer is told -900, as for one
// never set, whether the delete ran at once or waited for the call that made it.
test('a console request that meets a delete is told -900', async () => {
  const RED = [255, 0, 0];
  const P = [[0, 0, 0], [1, 0, 0], [0, 1, 0]];
  const rows = [
    ['a delete at the top level', (s) => qk.qk_state_delete(s)],
    ['a delete from a getter', (s) => {
      const points = Object.defineProperty([...P], 1, { get: () => { qk.qk_state_delete(s); return P[1]; } });
      assert.strictEqual(qk.qk_viewer_hlpoints(s, [RED, RED, RED], points, 3, null, 0), 1);
    }],
  ];
  const other = new Peer();
  try {
    for (const [name, remove] of rows) {
      assert.strictEqual(other.connect(), 0, name);
      const got = [];
      qk.qk_console_onnotifywarning(other.state, (m) => { got.push(m); return 0; });
      assert.strictEqual(other.ask('NotifyWarning|before'), 'rc=0', name);
      other.set('peer.bye', 'NotifyWarning|bye');
      remove(other.state);
      // A new console reads the answer: the viewer serves one at a time.
      other.state = qk.qk_state_new(other.consoleId, other.viewerId);
      assert.strictEqual(other.connect(), 0, name);
      assert.strictEqual(other.property('peer.reply'), 'rc=-900', name);
      assert.deepStrictEqual(got, ['before'], name);
    }
  } finally {
    await other.close();
  }
});

test('a console callback asked while JavaScript idles runs from the pump', () => {
  const got = [];
  qk.qk_console_onnotifywarning(peer.state, (m) => { got.push(m); return 0; });
  peer.set('peer.later', 'NotifyWarning|from the loop');
  assert.ok(pumpUntil(() => got.length > 0), 'callback ran');
  assert.deepStrictEqual(got, ['from the loop']);
  assert.ok(pumpUntil(() => peer.property('peer.reply') === 'rc=0'));
});

test('completions arrive later, in order, with their arguments', async () => {
  const s = peer.state;
  const got = [];
  qk.qk_viewer_onmodelloadedasync(s, (code, busy) => got.push(['loaded', code, busy]));
  qk.qk_viewer_onstartpairviewasyncfinished(s, () => got.push(['start']));
  qk.qk_viewer_onendpairviewasyncfinished(s, () => got.push(['end']));
  qk.qk_viewer_onplayscriptfinished(s, () => got.push(['script']));
  qk.qk_viewer_oncaptviewasyncfinished(s, () => got.push(['capt']));
  peer.set('peer.busy', '1');
  assert.strictEqual(qk.qk_viewer_loadmodelasync(s, 'C:\\one.pvx', null, 0), 0);
  assert.strictEqual(qk.qk_viewer_loadmodelasync(s, 'C:\\two.pvx', ramp(1), 1), 0);
  assert.strictEqual(qk.qk_viewer_loadmodelasync(s, 'C:\\three.pvx', null, 0), 0);
  assert.strictEqual(qk.qk_viewer_startpairviewasync(s, 'ZelkViewer', 'C:\\second.pvx'), 0);
  assert.strictEqual(qk.qk_viewer_endpairviewasync(s), 0);
  assert.strictEqual(qk.qk_viewer_playscriptasync(s, '{"Version":1,"CommandList":[]}'), 0);
  assert.strictEqual(qk.qk_viewer_captviewasync(s, 'C:\\shot.png', null, 10, 10), 0);
  // The trampolines run inside the pump; the JavaScript calls only once it has returned.
  pumpUntil(() => false, 300);
  assert.deepStrictEqual(got, []);
  await until(() => got.length >= 7);
  assert.deepStrictEqual(got, [['loaded', -999, 1], ['loaded', 0, 0], ['loaded', 0, 0], ['start'], ['end'], ['script'], ['capt']]);
});

test('replacing a callback keeps a completion already queued for the old one', async () => {
  const got = [];
  const marks = [];
  qk.qk_console_onnotifywarning(peer.state, (m) => { marks.push(m); return 0; });
  qk.qk_viewer_onmodelloadedasync(peer.state, () => got.push('old'));
  peer.set('peer.mark', '1');
  assert.strictEqual(qk.qk_viewer_loadmodelasync(peer.state, 'C:\\q.pvx', null, 0), 0);
  // The mark is sent after the completion was posted: once it arrived, one more
  // round of messages queues the completion for the old function.
  assert.ok(pumpUntil(() => marks.length > 0));
  pumpUntil(() => false, 100);
  peer.set('peer.mark', '');
  qk.qk_viewer_onmodelloadedasync(peer.state, () => got.push('new'));
  await until(() => got.length >= 1);
  assert.deepStrictEqual(got, ['old']);
  assert.strictEqual(qk.qk_viewer_loadmodelasync(peer.state, 'C:\\r.pvx', null, 0), 0);
  await until(() => got.length >= 2);
  assert.deepStrictEqual(got, ['old', 'new']);
  peer.log();
});

test('connection events: connected, a viewer that leaves, and delete raising none', async () => {
  const other = new Peer();
  const got = [];
  qk.qk_conn_onconnected(other.state, () => got.push('connected'));
  qk.qk_conn_ondisconnected(other.state, () => got.push('disconnected'));
  assert.strictEqual(other.connect(), 0);
  await until(() => got.length >= 1);
  assert.deepStrictEqual(got, ['connected']);
  other.set('peer.disconnect');
  await until(() => got.length >= 2);
  assert.deepStrictEqual(got, ['connected', 'disconnected']);
  assert.strictEqual(qk.qk_conn_isconnected(other.state), 0);

  // Connected again, then deleted: the disconnection reaches no JavaScript.
  assert.strictEqual(other.connect(), 0);
  await until(() => got.length >= 3);
  assert.deepStrictEqual(got, ['connected', 'disconnected', 'connected']);
  const state = other.state;
  qk.qk_viewer_terminate(state);
  qk.qk_state_delete(state);
  other.state = 0n;
  await settle(300);
  assert.deepStrictEqual(got, ['connected', 'disconnected', 'connected']);
  await other.close();
});

// Runs a script in a node.exe of its own with the uncaught-exception policy for
// queued calls; the event loop then serves the messages until the exception
// ends the process (exit code 1), or 4 once the wait is over.
function runChild(body) {
  return runNode(['--force-node-api-uncaught-exceptions-policy=true'], { script: `
    const { qk, Peer, pump, WAIT_MS } = require(${JSON.stringify(require.resolve('./support'))});
    const peer = new Peer();
    if (peer.connect() !== 0) process.exit(3);
    process.on('exit', () => { qk.qk_viewer_terminate(peer.state); });
    ${body}
    setInterval(() => pump(20), 20);
    setTimeout(() => process.exit(4), WAIT_MS);
  ` });
}

test('callbacks that throw with no request of the module below them: uncaught exceptions', () => {
  // A completion, run from the event loop.
  let r = runChild(`
    qk.qk_viewer_onmodelloadedasync(peer.state, () => { throw new Error('completion refused'); });
    qk.qk_viewer_loadmodelasync(peer.state, 'C:\\\\x.pvx', null, 0);
  `);
  assert.strictEqual(r.status, 1, r.text);
  assert.match(r.text, /completion refused/);
  // A console callback, run while another addon's pump serves the messages.
  r = runChild(`
    qk.qk_console_onnotifywarning(peer.state, () => { throw new Error('warning refused'); });
    peer.set('peer.later', 'NotifyWarning|now');
  `);
  assert.strictEqual(r.status, 1, r.text);
  assert.match(r.text, /warning refused/);
});
