'use strict';
// Highlight requests: identifier lists cut to their count, nested colour and point
// lists, point-file paths; a list that breaks its count throws before anything is sent.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { qk, Peer, runNode } = require('./support');

let peer;
let dir;
const S = Symbol('state');
const call = (name, args) => qk[name](...args.map((a) => (a === S ? peer.state : a)));
const RED = [255, 0, 0];
const P = [[0, 0, 0], [1, 0, 0], [0, 1, 0]];

test.before(() => {
  peer = new Peer();
  assert.strictEqual(peer.connect(), 0);
  peer.log();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qk-hl-'));
});
test.after(async () => {
  await peer.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('bad lists, counts and scalars throw and the viewer receives nothing', () => {
  const cases = [
    ['qk_viewer_hlelems', [S, RED, ['a'], 2, 0, 0, null], RangeError],
    ['qk_viewer_hlelems', [S, RED, null, 1, 0, 0, null], RangeError],
    ['qk_viewer_hlelems', [S, RED, ['a', 'b'], -1, 0, 0, null], RangeError],
    ['qk_viewer_hlelems', [S, [255, 0], ['a'], 1, 0, 0, null], RangeError],
    ['qk_viewer_hlelems', [S, null, ['a'], 1, 0, 0, null], RangeError],
    ['qk_viewer_hlelems', [S, RED, ['a', 7], 2, 0, 0, null], TypeError],
    ['qk_viewer_hlelems', [S, RED, ['a'], 1, 0, 0, [1, 2, 3]], RangeError],
    ['qk_viewer_hlrefelems', [S, 'a', 1, 0], Error],
    ['qk_viewer_removehlelems', [S, ['a'], 1, new Array(15).fill(0)], RangeError],
    ['qk_viewer_hlarrow', [S, RED, [0, 0], [1, 1, 1], 0, 0, 1.5, 0], RangeError],
    ['qk_viewer_hlcircle', [S, RED, [0, 0, 0], [0, 0, 1], '2', 0], TypeError],
    ['qk_viewer_hltext', [S, RED, [0, '1', 2], 'label', 1, 1, 0], TypeError],
    ['qk_viewer_hltext', [S, RED, [1, 2], 'label', 1, 1, 0], RangeError],
    ['qk_viewer_hltext', [S, RED, null, 'label', 1, 1, 0], RangeError],
    ['qk_viewer_zoomtohl', [S, true], TypeError],
    ['qk_viewer_hlpoints', [S, [RED, RED], P, 3, null, 0], RangeError],
    ['qk_viewer_hlpoints', [S, [RED], [[1, 2]], 1, null, 0], RangeError],
    ['qk_viewer_hlpoints', [S, [[255, 0]], [[1, 2, 3]], 1, null, 0], RangeError],
    ['qk_viewer_hlpoints', [S, [RED], [5], 1, null, 0], TypeError],
    ['qk_viewer_hlpoints', [S, [RED], [[1, 2, 3]], 1, ['a', 'b'].slice(2), 0], RangeError],
    ['qk_viewer_hlpolyline', [S, RED, P.slice(0, 2), 3, 1, 0, 0], RangeError],
    ['qk_viewer_hlpolyline', [S, RED, null, 2, 1, 0, 0], RangeError],
    ['qk_viewer_hlpolylines', [S, [RED], [P], [4], 1, 1, 0, 0], RangeError],
    ['qk_viewer_hlpolylines', [S, [RED, RED], [P, P], [3], 2, 1, 0, 0], RangeError],
    ['qk_viewer_hlpolylines', [S, [RED], [P], [-1], 1, 1, 0, 0], RangeError],
    ['qk_viewer_hlpolygon', [S, [RED, RED, RED], P, null, 3, [0, 1], 3, null, 0, null], RangeError],
    ['qk_viewer_hlpolygon', [S, [RED, RED, RED], P, null, 3, [0, 1, 2], 3, ['a', 'b'], 0, null], RangeError],
    ['qk_viewer_hlpolygon', [S, [RED, RED, RED], P, [[0, 0, 1]], 3, null, 0, null, 0, null], RangeError],
    ['qk_viewer_hlpolygon', [S, [RED, RED, RED], P, null, 3, null, 0, null, 0, ['x']], RangeError],
    ['qk_viewer_hlpoints_f', [S, 'c.json', 'p.json', null, undefined], TypeError],
    ['qk_viewer_hlpolygon_f', [S, 'c.json', 'p.json', undefined], TypeError],
    ['qk_viewer_hlpolygon_f', [S, 5, 'p.json', null, null, 0, null], TypeError],
  ];
  for (const [name, args, type] of cases) {
    assert.throws(() => call(name, args), (e) => e.constructor === type, `${name}(${JSON.stringify(args.slice(1))})`);
    assert.deepStrictEqual(peer.log(), [], `${name} sent something`);
  }
});

test('lists are cut to their count; absent lists are sent empty', () => {
  const cases = [
    [() => qk.qk_viewer_hlelems(peer.state, [1, 2, 3, 4], ['a', 'b', 'c'], 2, 1, 0, null),
      /^AppendHighlightElements\(.*Color=\[1,2,3\].*ElemIDs=\["a","b"\]/],
    [() => qk.qk_viewer_hlelems(peer.state, RED, null, 0, 0, 0, null), /ElemIDs=\[\]/],
    [() => qk.qk_viewer_hlrefelems(peer.state, ['x', 'y'], 1, 1), /^AppendHighlightRefElements\(ElemIDs=\["x"\]/],
    [() => qk.qk_viewer_hlpoints(peer.state, [[1, 2, 3], [4, 5, 6, 7]], [[1, 2, 3, 9], [4, 5, 6]], 2, null, 0),
      /Colors=\[\[1,2,3\],\[4,5,6\]\].*Points=\[\(1,2,3\),\(4,5,6\)\].*Texts=\["",""\]/],
    [() => qk.qk_viewer_hlpolyline(peer.state, [9, 8, 7, 6], [...P, [5, 5, 5], [6, 6, 6]], 3, 2, 0, 1),
      /Color=\[9,8,7\].*Points=\[\(0,0,0\),\(1,0,0\),\(0,1,0\)\]/],
    [() => qk.qk_viewer_hlpolygon(peer.state, [RED, RED, RED], P, null, 3, [0, 1, 2], 3,
      ['a', 'b', 'c', 'd', 'e'], 0, null), /Normals=\[\].*PointIndices=\[0,1,2\].*Texts=\["a","b","c"\]/],
    [() => qk.qk_viewer_hltext(peer.state, RED, [1.5, 2, 3], 'label', 2, 1, 0), /Position=\(1.5,2,3\).*Text="label"/],
  ];
  for (const [run, pattern] of cases) {
    assert.strictEqual(run(), 0, String(run));
    const log = peer.log();
    assert.strictEqual(log.length, 1, String(run));
    assert.match(log[0], pattern);
  }
  // Several polylines, each cut to its count, an empty one among them.
  const BLUE = [0, 0, 255];
  assert.strictEqual(qk.qk_viewer_hlpolylines(peer.state, [RED, BLUE, RED], [P, [], [...P, [7, 7, 7]]], [2, 0, 4],
    3, 1, 0, 0), 0);
  const [line] = peer.log();
  assert.match(line, /Colors=\[\[255,0,0\],\[0,0,255\],\[255,0,0\]\]/);
  assert.match(line, /PointsList=\[\[\(0,0,0\),\(1,0,0\)\],\[\],\[\(0,0,0\),\(1,0,0\),\(0,1,0\),\(7,7,7\)\]\]/);
});

test('point files: null, undefined and "" name no file', () => {
  const colours = path.join(dir, 'colours.json');
  const points = path.join(dir, 'points.json');
  const labels = path.join(dir, 'labels.json');
  fs.writeFileSync(colours, '[[255, 0, 0], [0, 255, 0]]');
  fs.writeFileSync(points, '[[0.0, 0.0, 0.0], [1.5, 2.0, -3.0]]');
  fs.writeFileSync(labels, '[1, 2.5]');
  for (const none of [null, undefined, '']) {
    assert.strictEqual(qk.qk_viewer_hlpoints_f(peer.state, none, points, null, 0), 2);
    assert.strictEqual(qk.qk_viewer_hlpoints_f(peer.state, colours, none, null, 0), 3);
    assert.strictEqual(qk.qk_viewer_hlpoints_f(peer.state, colours, points, none, 0), 0);
    const [line] = peer.log();
    assert.match(line, /Points=\[\(0,0,0\),\(1.5,2,-3\)\].*Texts=\["",""\]/);
    assert.strictEqual(qk.qk_viewer_hlpolygon_f(peer.state, colours, path.join(dir, 'missing.json'), none, none, 0, null), 3);
  }
  assert.strictEqual(qk.qk_viewer_hlpoints_f(peer.state, colours, points, labels, 1), 0);
  assert.match(peer.log()[0], /Texts=\["1.000000","2.500000"\]/);
  const polygon = path.join(dir, 'polygon.json');
  fs.writeFileSync(polygon, '[[0, 1, 2], [[0, 0, 0], [1, 0, 0], [0, 1, 0]]]');
  assert.strictEqual(qk.qk_viewer_hlpolygon_f(peer.state, colours, polygon, null, undefined, 0, null), 0);
  assert.match(peer.log()[0], /^AppendHighlightPolygon\(.*Normals=\[\].*PointIndices=\[0,1,2\]/);
  assert.strictEqual(qk.qk_viewer_hlpolygon_f(peer.state, colours, polygon, path.join(dir, 'missing.json'), null, 0, null), 5);
  // An optional path given as another value names the file of its text: 404 is the file "404".
  assert.strictEqual(qk.qk_viewer_hlpolygon_f(peer.state, colours, polygon, 404, null, 0, null), 5);
  assert.deepStrictEqual(peer.log(), []);
});

test('list elements go through ToNumber, colours through ToInt32, across the reading chunks', () => {
  const n = 1100;  // more than one chunk of entries
  const colors = Array.from({ length: n }, (_, i) => [i % 256, i, 7]);
  const points = Array.from({ length: n }, (_, i) => [i, i / 2, 0]);
  colors[n - 1] = ['7', 2 ** 32 + 5, -1.5];
  points[n - 1] = ['1.5', null, true];
  assert.strictEqual(qk.qk_viewer_hlpoints(peer.state, colors, points, n, null, 0), 0);
  const wantColors = colors.slice(0, n - 1).map((c) => `[${c.join(',')}]`).concat('[7,5,-1]');
  const wantPoints = points.slice(0, n - 1).map((p) => `(${p.join(',')})`).concat('(1.5,0,1)');
  const [line] = peer.log();
  assert.ok(line.includes(`Colors=[${wantColors.join(',')}]`), 'colours');
  assert.ok(line.includes(`Points=[${wantPoints.join(',')}]`), 'points');
});

test('entry components are read once each, in order; a bad entry far down the list is named', () => {
  const reads = [];
  const watched = [];
  for (let c = 0; c < 3; c++) {
    Object.defineProperty(watched, c, {
      get() {
        reads.push(`get ${c}`);
        return { valueOf: () => (reads.push(`number ${c}`), c + 0.5) };
      },
      enumerable: true,
    });
  }
  const holes = [1, , 3];  // eslint-disable-line no-sparse-arrays
  assert.strictEqual(qk.qk_viewer_hlpoints(peer.state, [RED, holes], [watched, holes], 2, null, 0), 0);
  assert.deepStrictEqual(reads, ['get 0', 'number 0', 'get 1', 'number 1', 'get 2', 'number 2']);
  assert.match(peer.log()[0], /Colors=\[\[255,0,0\],\[1,0,3\]\].*Points=\[\(0.5,1.5,2.5\),\(1,nan,3\)\]/i);

  const n = 70000;  // colours are read in runs of 65,536
  const colors = Array.from({ length: n }, () => RED);
  const points = Array.from({ length: n }, () => [1, 2, 3]);
  const cases = [
    [Object.assign([...colors], { 65540: 5 }), points, TypeError, /^colours entry 65540 must be an Array$/],
    [colors, Object.assign([...points], { 69999: [1, 2] }), RangeError, /^points entry 69999 needs 3 numbers$/],
    [colors, Object.assign([...points], { 12: [1, 2, Symbol('x')] }), TypeError, /Symbol/],
  ];
  for (const [c, p, type, message] of cases) {
    assert.throws(() => qk.qk_viewer_hlpoints(peer.state, c, p, n, null, 0),
      (e) => e.constructor === type && message.test(e.message), String(message));
    assert.deepStrictEqual(peer.log(), [], `${message} sent something`);
  }
});

// An empty Array of the largest length holds no elements: a list that could never
// fit in one request is refused before anything is reserved or walked.
test('huge sparse lists: a RangeError at once and nothing sent', () => {
  const huge = new Array(2 ** 32 - 1);
  const most = 2 ** 31 - 1;
  const cases = [
    ['qk_viewer_hlpoints', [S, huge, huge, most, null, 0]],
    ['qk_viewer_hlpolyline', [S, RED, huge, most, 1, 0, 0]],
    ['qk_viewer_hlpolylines', [S, [RED], [P], huge, 1, 1, 0, 0]],
    ['qk_viewer_hlpolygon', [S, [RED, RED, RED], P, null, 3, huge, 3, null, 0, null]],
  ];
  for (const [name, args] of cases) {
    assert.throws(() => call(name, args), (e) => e.constructor === RangeError && /cannot fit/.test(e.message), name);
    assert.deepStrictEqual(peer.log(), [], `${name} sent something`);
  }
});

// A sloppy getter on a list entry reaches the reader that called it through
// Function.prototype.caller, and with transfer() (behind --harmony in node 20) moves
// the memory of any Float64Array among the reader's arguments into an ArrayBuffer
// of its own. It must find nothing, or only a copy: later calls must not show
// through it, and writing into it must change nothing that is sent.
const TAKING = `
  const assert = require('node:assert');
  const { qk, Peer } = require(${JSON.stringify(require.resolve('./support'))});
  assert.strictEqual(typeof ArrayBuffer.prototype.transfer, 'function', 'transfer() is missing');
  const peer = new Peer();
  if (peer.connect() !== 0) process.exit(3);
  process.on('exit', () => { qk.qk_viewer_terminate(peer.state); });
  const N = 30000;  // several of the reader's runs
  const RED = [255, 0, 0];
  const P = [[0, 0, 0], [1, 0, 0], [0, 1, 0]];
  const colours = new Array(N).fill(RED);

  let taken = null;
  function taking(list, index) {
    const value = list[index];
    Object.defineProperty(list, index, { get: function grab() {
      const reader = grab.caller;
      const out = reader && Array.from(reader.arguments).find((a) => a instanceof Float64Array);
      if (out && !taken) taken = new Float64Array(out.buffer.transfer());
      return value;
    } });
    return list;
  }
  // Texts whose first getter writes 666 through whatever was taken.
  function scribbling(n) {
    const texts = new Array(n).fill('');
    Object.defineProperty(texts, 0, { get() { if (taken) taken.fill(666); return ''; } });
    return texts;
  }
  function sent() {
    const b = Buffer.alloc(1 << 24);
    assert.strictEqual(qk.qk_viewer_getproperty(peer.state, 'peer.log', b.length, b), 0);
    const lines = b.toString('utf8', 0, b.indexOf(0)).split('\\n').filter((l) => l.length > 0);
    assert.strictEqual(lines.length, 1);
    return lines[0];
  }
  function expectSent(what, want) {
    const line = sent();
    if (line.includes(want)) return;
    const at = line.indexOf(want.slice(0, want.indexOf('[') + 1));
    let i = 0;
    while (i < want.length && line[at + i] === want[i]) i++;
    const from = Math.max(0, i - 30);
    assert.fail(what + ': sent ' + line.slice(at + from, at + i + 30) + ' where ' + want.slice(from, i + 30) + ' belongs');
  }

  const cases = [
    ['points', (k) => Array.from({ length: N }, (_, i) => [i, k, i + 0.5]), N,
      (list, texts) => qk.qk_viewer_hlpoints(peer.state, colours, list, N, texts, 0),
      (list) => 'Points=[' + list.map((p) => '(' + p.join(',') + ')').join(',') + ']'],
    ['point indices', (k) => Array.from({ length: N }, (_, i) => i + k), 3,
      (list, texts) => qk.qk_viewer_hlpolygon(peer.state, [RED, RED, RED], P, null, 3, list, N, texts, 0, null),
      (list) => 'PointIndices=[' + list.join(',') + ']'],
  ];
  for (const [name, make, texts, call, shown] of cases) {
    taken = null;
    assert.strictEqual(call(taking(make(1), N - 1), null), 0);
    expectSent(name + ', the call with the getter', shown(make(1)));
    const before = taken && Array.from(taken);
    assert.strictEqual(call(make(2), null), 0);
    expectSent(name + ', a later call', shown(make(2)));
    if (taken) assert.deepStrictEqual(Array.from(taken), before, name + ': a later call shows through');
    assert.strictEqual(call(make(3), scribbling(texts)), 0);
    expectSent(name + ', a call that writes through it', shown(make(3)));
    console.log(name + ': ' + (taken ? 'took a buffer' : 'found nothing to take'));
  }
  process.exit(0);  // the peer's process would hold the event loop
`;

test('a getter that reaches the list reader takes nothing the module owns', () => {
  const r = runNode(['--harmony'], { script: TAKING, timeout: 120000 });
  assert.strictEqual(r.status, 0, r.text);
  assert.match(r.text, /points: .*\n.*point indices: /);
});
