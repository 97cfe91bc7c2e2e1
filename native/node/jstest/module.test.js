'use strict';
// The module's surface and its state handles: exactly the 81 functions in their
// order, a BigInt that is not a live state of this thread never reaches the C
// layer, and the state a call names stays that state until the call returns.
const test = require('node:test');
const assert = require('node:assert');
const { Worker } = require('node:worker_threads');
const { qk, Peer } = require('./support');

const ORDER = `qk_state_new qk_state_delete qk_info_getinterfacever qk_conn_setretrycount qk_conn_connect
qk_conn_isconnected qk_conn_onconnected qk_conn_disconnect qk_conn_ondisconnected qk_viewer_setcamera
qk_viewer_setcameraasync qk_viewer_loadmodel qk_viewer_loadmodelasync qk_viewer_unloadmodel qk_viewer_ismodelloaded
qk_viewer_onmodelloadedasync qk_viewer_getmodelviewproj qk_viewer_startpairview qk_viewer_startpairviewasync
qk_viewer_onstartpairviewasyncfinished qk_viewer_setpairviewstate qk_viewer_endpairview qk_viewer_endpairviewasync
qk_viewer_onendpairviewasyncfinished qk_viewer_playscriptasync qk_viewer_onplayscriptfinished qk_viewer_starthl
qk_viewer_endhl qk_viewer_hlelems qk_viewer_hlrefelems qk_viewer_removehlelems qk_viewer_hlarrow qk_viewer_hlcircle
qk_viewer_hltext qk_viewer_hlpoints qk_viewer_hlpoints_f qk_viewer_hlpolyline qk_viewer_hlpolylines
qk_viewer_hlpolygon qk_viewer_hlpolygon_f qk_viewer_zoomtohl qk_viewer_clearhl qk_viewer_aroundhl qk_viewer_setviewdir
qk_viewer_startsec qk_viewer_getsec qk_viewer_setsecstate qk_viewer_endsec qk_viewer_captview qk_viewer_captviewasync
qk_viewer_oncaptviewasyncfinished qk_viewer_exportpvxdata qk_viewer_getdatainfo qk_viewer_writetostorage
qk_viewer_readfromstorage qk_viewer_settostorage qk_viewer_getfromstorage qk_viewer_setproperty qk_viewer_getproperty
qk_viewer_notifybeforechecking qk_viewer_notifyafterchecking qk_viewer_notifyready qk_viewer_notifyreadyasync
qk_viewer_notifytermination qk_console_onnotifywarning qk_console_onexportcheckresults qk_console_onshowwindow
qk_viewer_showwindow qk_viewer_terminate qk_viewer_notifymodelloaded qk_viewer_getviewertype qk_viewer_setmodelviewproj
qk_viewer_getshadingstate qk_viewer_setshadingstate qk_console_onismodelloaded qk_console_onloadmodel
qk_console_onselrelated qk_console_onsynccamera qk_console_onnotifyready qk_console_onterminate
qk_console_onnotifytermination`.split(/\s+/);

test('exports: the 81 functions in order, each without a name', () => {
  assert.strictEqual(ORDER.length, 81);
  assert.deepStrictEqual(Object.keys(qk), ORDER);
  for (const name of ORDER) {
    assert.strictEqual(typeof qk[name], 'function', name);
    assert.strictEqual(qk[name].name, '', name);
  }
  assert.strictEqual(qk.qk_info_getinterfacever(), 2);
  assert.strictEqual(qk.qk_info_getinterfacever(1, 'x', null), 2);
});

test('state handles: anything but a live state of this thread throws an Error', () => {
  const live = qk.qk_state_new('NodeTestConsole_handles', 'NodeTestViewer_handles');
  assert.strictEqual(typeof live, 'bigint');
  assert.notStrictEqual(live, 0n);
  const deleted = qk.qk_state_new('NodeTestConsole_handles2', 'NodeTestViewer_handles2');
  qk.qk_state_delete(deleted);
  const bad = [
    [5, /bigint/i], ['1', /bigint/i], [undefined, /bigint/i], [0n, /live state/], [live + 8n, /live state/],
    [deleted, /live state/], [(1n << 64n) - 1n, /live state/],
    // Equal to the live handle in the low 64 bits only.
    [live + (1n << 64n), /live state/], [live - (1n << 64n), /live state/], [live + (1n << 128n), /live state/],
  ];
  const calls = [
    (s) => qk.qk_conn_connect(s),
    (s) => qk.qk_conn_isconnected(s),
    (s) => qk.qk_conn_setretrycount(s, 1),
    (s) => qk.qk_state_delete(s),
    (s) => qk.qk_viewer_loadmodel(s, 'a.pvx', null, 0),
    (s) => qk.qk_conn_onconnected(s, () => {}),
    (s) => qk.qk_viewer_getviewertype(s, 16),
  ];
  for (const [value, message] of bad) {
    for (const call of calls) {
      assert.throws(() => call(value), (e) => e.constructor === Error && message.test(e.message),
        `${String(value)} with ${call}`);
    }
  }
  // The live one still works (no viewer: not connected).
  assert.strictEqual(qk.qk_conn_isconnected(live), 0);
  qk.qk_state_delete(live);
  assert.throws(() => qk.qk_state_delete(live), /live state/);
});

// Reading a call's later arguments runs the caller's JavaScript. Here it deletes the
// call's state, then makes states for a second viewer and links one that comes back
// with the deleted one's handle. The call must answer as for a deleted state, and
// neither viewer may receive it: the freed address would otherwise name the new state.
test('a state deleted while its call reads the arguments names no other state', async () => {
  const first = new Peer();
  const second = new Peer();
  const RED = [255, 0, 0];
  const P = [[0, 0, 0], [1, 0, 0], [0, 1, 0]];
  const withGetter = (list, index, hook) => Object.defineProperty([...list], index, { get: hook(list[index]) });
  // Each row reads its second argument through hook(value) and answers 1, the link-down answer.
  const rows = [
    ['a point list entry (list reader)', (s, hook) => qk.qk_viewer_hlpoints(s, [RED, RED, RED],
      withGetter(P, 1, hook), 3, null, 0)],
    ["a point count's valueOf (list reader)", (s, hook) => qk.qk_viewer_hlpolylines(s, [RED],
      [P], [{ valueOf: hook(3) }], 1, 1, 0, 0)],
    ['a position element (element access)', (s, hook) => qk.qk_viewer_hltext(s, RED,
      withGetter([1, 2, 3], 1, hook), 'label', 1, 1, 0)],
    ["a flag's valueOf (Number coercion)", (s, hook) => qk.qk_viewer_setsecstate(s, { valueOf: hook(1) },
      0, 0, 0, 0, null, null, 1)],
    ["a path's toString (String coercion)", (s, hook) => qk.qk_viewer_hlpolygon_f(s, 'c.json', 'p.json',
      { toString: hook('n.json') }, null, 0, null)],
  ];
  const link = (s) => {
    qk.qk_conn_setretrycount(s, 30);
    return qk.qk_conn_connect(s);
  };
  try {
    for (const [name, run] of rows) {
      // The peers' own states read the logs; each viewer serves one console at a time.
      for (const peer of [first, second]) qk.qk_conn_disconnect(peer.state);
      const doomed = qk.qk_state_new(first.consoleId, first.viewerId);
      assert.strictEqual(link(doomed), 0, name);
      const made = [];
      let reused = false;
      const hook = (value) => () => {
        if (made.length === 0) {
          qk.qk_state_delete(doomed);
          while (made.length < 60 && !reused) {
            made.push(qk.qk_state_new(second.consoleId, second.viewerId));
            reused = made[made.length - 1] === doomed;
          }
          if (reused) link(doomed);
        }
        return value;
      };
      const rc = run(doomed, hook);
      for (const s of made) qk.qk_state_delete(s);
      assert.ok(made.length > 0, `${name}: the hook never ran`);
      assert.strictEqual(reused, false, `${name}: a new state got the deleted state's handle`);
      assert.strictEqual(rc, 1, name);
      assert.throws(() => qk.qk_conn_isconnected(doomed), /live state/, name);
      for (const peer of [first, second]) {
        assert.strictEqual(peer.connect(), 0, name);
        assert.deepStrictEqual(peer.log(), [], `${name}: ${peer.viewerId} received it`);
      }
    }
  } finally {
    await first.close();
    await second.close();
  }
});

test('qk_state_new: a missing id throws a TypeError and creates nothing', () => {
  assert.throws(() => qk.qk_state_new('NodeTestConsole_only'), TypeError);
  assert.throws(() => qk.qk_state_new(1, 'x'), TypeError);
});

test('setters: a callback that is not a function is refused', () => {
  const s = qk.qk_state_new('NodeTestConsole_setter', 'NodeTestViewer_setter');
  try {
    assert.throws(() => qk.qk_console_onloadmodel(s, 42));
    assert.throws(() => qk.qk_conn_ondisconnected(s));
  } finally {
    qk.qk_state_delete(s);
  }
});

test('threads: a state belongs to the thread that made it and ends with it', async () => {
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    const qk = require(process.env.QORVI_NODE);
    const s = qk.qk_state_new('NodeTestConsole_worker', 'NodeTestViewer_worker');
    parentPort.postMessage(s);
    parentPort.once('message', () => process.exit(0));
  `, { eval: true });
  const state = await new Promise((resolve) => worker.once('message', resolve));
  try {
    assert.notStrictEqual(state, 0n);
    assert.throws(() => qk.qk_conn_isconnected(state), /another thread/);
    assert.throws(() => qk.qk_state_delete(state), /another thread/);
  } finally {
    worker.postMessage('end');
    await new Promise((resolve) => worker.once('exit', resolve));
  }
  // The worker's environment is gone, and its state with it.
  assert.throws(() => qk.qk_conn_isconnected(state), /live state/);
});
