'use strict';
// Viewer requests against the recording peer: bad arguments throw before anything
// is sent, outputs land where they belong, requests carry what was given.
const test = require('node:test');
const assert = require('node:assert');
const { qk, Peer } = require('./support');

let peer;
const S = Symbol('state');
const call = (name, args) => qk[name](...args.map((a) => (a === S ? peer.state : a)));
const ramp = (from, n = 16) => Array.from({ length: n }, (_, i) => from + i);

test.before(() => {
  peer = new Peer();
  assert.strictEqual(peer.connect(), 0);
  peer.log();
});
test.after(() => peer.close());

test('bad arguments throw and the viewer receives nothing', () => {
  const m16 = ramp(1);
  const cases = [
    ['qk_conn_setretrycount', [S], TypeError],
    ['qk_viewer_loadmodel', [S, 5, null, 0], TypeError],
    ['qk_viewer_loadmodel', [S, 'a.pvx', [1, 2, 3, 4, 5], 0], RangeError],
    ['qk_viewer_loadmodel', [S, 'a.pvx', 'camera', 0], Error],
    ['qk_viewer_loadmodel', [S, 'a.pvx', null, true], TypeError],
    ['qk_viewer_loadmodelasync', [S, 'a.pvx', ramp(1, 15), 0], RangeError],
    ['qk_viewer_setcamera', [S, null], Error],
    ['qk_viewer_setcamera', [S, undefined], Error],
    ['qk_viewer_setcameraasync', [S, ramp(1, 15)], RangeError],
    ['qk_viewer_setmodelviewproj', [S, ramp(1, 12), m16], RangeError],
    ['qk_viewer_setmodelviewproj', [S, m16, [...ramp(1, 15), '16']], TypeError],
    ['qk_viewer_setmodelviewproj', [S, m16], TypeError],
    ['qk_viewer_setmodelviewproj', [S, 5, m16], TypeError],
    ['qk_viewer_setmodelviewproj', [S, m16, { 0: 1, 1: 2 }], TypeError],
    ['qk_viewer_setviewdir', [S, [1, 2], [0, 0, 1], [0, 1, 0]], RangeError],
    ['qk_viewer_startsec', [S, null, [0, 0, 1], [1, 0, 0]], RangeError],
    ['qk_viewer_setsecstate', [S, 1, 1, 1, 1, 1, [1, 2], null, 1], RangeError],
    ['qk_viewer_setsecstate', [S, true, false, 1, 1, 1, null, null, true], TypeError],
    ['qk_viewer_setshadingstate', [S, '2'], TypeError],
    ['qk_viewer_showwindow', [S], TypeError],
    ['qk_viewer_setpairviewstate', [S, 1, 1, 1], TypeError],
    ['qk_viewer_startpairview', [S, 'second'], TypeError],
    ['qk_viewer_exportpvxdata', [S, null], TypeError],
    ['qk_viewer_playscriptasync', [S, {}], TypeError],
    ['qk_viewer_captview', [S, 'a.png', [0, 0, 0, 0, 0], 10, 10], RangeError],
    ['qk_viewer_captview', [S, 'a.png', undefined, 10, 10], Error],
    ['qk_viewer_captview', [S, 'a.png', null, '10', 10], TypeError],
    ['qk_viewer_captviewasync', [S, 'a.png', [1, 2, 3], 1, 1], RangeError],
    ['qk_viewer_ismodelloaded', [S, undefined], TypeError],
    ['qk_viewer_notifybeforechecking', [S, null], TypeError],
    ['qk_viewer_getsec', [S, [], [], null, []], TypeError],
    ['qk_viewer_getmodelviewproj', [S, []], TypeError],
    ['qk_viewer_getdatainfo', [S, 64, Buffer.alloc(10), Buffer.alloc(64)], RangeError],
    ['qk_viewer_getdatainfo', [S, 64, Buffer.alloc(64), [0, 0]], TypeError],
    ['qk_viewer_getdatainfo', [S, 0, Buffer.alloc(4), Buffer.alloc(4)], RangeError],
    ['qk_viewer_getdatainfo', [S, -5, Buffer.alloc(4), Buffer.alloc(4)], RangeError],
    ['qk_viewer_getproperty', [S, 'k', 8, Buffer.alloc(4)], RangeError],
    ['qk_viewer_getproperty', [S, 'k', 1e9], RangeError],
    ['qk_viewer_getfromstorage', [S, 'k', 0], RangeError],
    ['qk_viewer_getviewertype', [S, 16, 'not a buffer'], TypeError],
  ];
  for (const [name, args, type] of cases) {
    assert.throws(() => call(name, args), (e) => e.constructor === type, `${name}(${args.map(String)})`);
    assert.deepStrictEqual(peer.log(), [], `${name} sent something`);
  }
});

test('output Arrays: written from index 0, other elements kept', () => {
  const loaded = [7, 8];
  assert.strictEqual(qk.qk_viewer_ismodelloaded(peer.state, loaded), 0);
  assert.deepStrictEqual(loaded, [1, 8]);
  const stop = [];
  assert.strictEqual(qk.qk_viewer_notifybeforechecking(peer.state, stop), 0);
  assert.deepStrictEqual(stop, [1]);
  const shading = [0];
  assert.strictEqual(qk.qk_viewer_getshadingstate(peer.state, shading), 0);
  assert.deepStrictEqual(shading, [2]);
  const mv = [];
  const pr = new Array(18).fill(9);
  assert.strictEqual(qk.qk_viewer_getmodelviewproj(peer.state, mv, pr), 0);
  assert.deepStrictEqual(mv, ramp(1));
  assert.deepStrictEqual(pr, [...ramp(101), 9, 9]);
  const active = [9, 9];
  const pos = [9, 9, 9, 9];
  const normal = [];
  const axis = [];
  assert.strictEqual(qk.qk_viewer_getsec(peer.state, active, pos, normal, axis), 0);
  assert.deepStrictEqual([active, pos, normal, axis], [[1, 9], [1, 2, 3, 9], [0, 0, 1], [1, 0, 0]]);
});

test('qk_viewer_captview: the camera Array is an output only', () => {
  peer.log();
  const camera = new Array(20).fill(99);
  assert.strictEqual(qk.qk_viewer_captview(peer.state, 'C:\\shot.png', camera, 640, 480), 0);
  assert.deepStrictEqual(camera, [...ramp(1), 0, 0, 0, 0]);
  const [line] = peer.log();
  assert.match(line, /^CaptureView\(/);
  assert.match(line, /ImgPath="C:\\shot.png"/);
  assert.doesNotMatch(line, /99/);
  assert.strictEqual(qk.qk_viewer_captview(peer.state, 'C:\\shot.png', null, 1, 1), 0);
  peer.log();
  // Not connected: 1, and every element becomes 0.
  const idle = qk.qk_state_new('NodeTestConsole_idle', 'NodeTestViewer_idle');
  try {
    const cam = new Array(20).fill(99);
    assert.strictEqual(qk.qk_viewer_captview(idle, 'a.png', cam, 1, 1), 1);
    assert.deepStrictEqual(cam, new Array(20).fill(0));
  } finally {
    qk.qk_state_delete(idle);
  }
});

test('text outputs: Buffers keep their bytes after the text', () => {
  const name = Buffer.alloc(64, 0xff);
  const version = Buffer.alloc(64, 0xff);
  assert.strictEqual(qk.qk_viewer_getdatainfo(peer.state, 64, name, version), 0);
  assert.strictEqual(name.toString('latin1', 0, 9), 'component');
  assert.strictEqual(version.toString('latin1', 0, 4), 'v1.0');
  assert.ok(name.subarray(9).every((b) => b === 0xff));
  assert.ok(version.subarray(4).every((b) => b === 0xff));
  peer.log();

  // The text getters hand their text over through an optional trailing Buffer.
  assert.strictEqual(qk.qk_viewer_setproperty(peer.state, 'colour', 'red'), 0);
  assert.strictEqual(qk.qk_viewer_settostorage(peer.state, 'slot', 'kept value'), 0);
  const read = (fn, ...args) => {
    const buffer = Buffer.alloc(32);
    const rc = qk[fn](peer.state, ...args, buffer);
    return [rc, buffer.toString('utf8', 0, buffer.indexOf(0))];
  };
  assert.deepStrictEqual(read('qk_viewer_getproperty', 'colour', 32), [0, 'red']);
  assert.deepStrictEqual(read('qk_viewer_getfromstorage', 'slot', 32), [0, 'kept value']);
  assert.deepStrictEqual(read('qk_viewer_getviewertype', 32), [0, 'RecordingViewer']);
  // Too small for the text and its zero: 3, nothing copied.
  assert.deepStrictEqual(read('qk_viewer_getproperty', 'colour', 3), [3, '']);
  // Without a Buffer only the result comes back.
  assert.strictEqual(qk.qk_viewer_getproperty(peer.state, 'colour', 32), 0);
  assert.strictEqual(qk.qk_viewer_getviewertype(peer.state, 32, null), 0);
  peer.log();
});

test('requests carry the arguments given', () => {
  const m17 = ramp(1, 17);
  const cases = [
    [() => qk.qk_viewer_loadmodel(peer.state, 'C:\\m.pvx', null, 1), /^LoadModel\((?!.*Camera=).*PvxPath="C:\\m.pvx"/],
    [() => qk.qk_viewer_loadmodel(peer.state, 'C:\\m.pvx', [], 0), /^LoadModel\((?!.*Camera=)/],
    [() => qk.qk_viewer_loadmodel(peer.state, 'C:\\m.pvx', m17, 0), /Camera=m\[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\]/],
    [() => qk.qk_viewer_setcamera(peer.state, []), /^SetCamera\(Camera=m\[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\]\)/],
    [() => qk.qk_viewer_setsecstate(peer.state, true, false, 1, 0, true, [1, 2, 3, 4], null, 2),
      /ShowManipulator=(1|true).*ShowSectionPlane=(0|false)/s],
    [() => qk.qk_viewer_setmodelviewproj(peer.state, m17, ramp(101)), /ModelView=m\[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\]/],
    [() => qk.qk_viewer_setmodelviewproj(peer.state, ramp(1), Float64Array.from(ramp(101))),
      /Projection=m\[101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116\]/],
    [() => qk.qk_viewer_startsec(peer.state, [1, 2, 3, 4], ['0', 0, 1], [1, 0, 0]), /Normal=\(0,0,1\).*Position=\(1,2,3\)/],
  ];
  for (const [run, pattern] of cases) {
    assert.strictEqual(run(), 0, String(run));
    const log = peer.log();
    assert.strictEqual(log.length, 1, String(run));
    assert.match(log[0], pattern);
  }
});

test('result codes and the busy retry come through', () => {
  for (const [code, expected] of [[7, 2], [900, 2], [-1, -1], [0, 0]]) {
    peer.set('peer.code', String(code));
    assert.strictEqual(qk.qk_viewer_endsec(peer.state), expected, `answer ${code}`);
  }
  peer.set('peer.code', '');
  peer.log();
  peer.set('peer.busy', '2');
  assert.strictEqual(qk.qk_viewer_loadmodel(peer.state, 'C:\\busy.pvx', null, 0), 0);
  assert.strictEqual(peer.log().filter((l) => l.startsWith('LoadModel(')).length, 3);
});
