'use strict';
// Large highlights from JavaScript: each call beside a JavaScript loop that reads
// the same numbers into a Float64Array (the least any call must do with them), in
// the same node.exe, interleaved repetition by repetition; and node.exe's working
// set growth during the call beside the request's byte form. The viewer is the
// stand-in, with a model loaded.
// Environment: QORVI_NODE, NODE_BENCH, NODE_PUMP, STANDIN. Arguments: repetitions
// (default 5, at least 5), points (default 1,000,000).
const { spawn } = require('node:child_process');

const qk = require(process.env.QORVI_NODE);
const bench = require(process.env.NODE_BENCH);
const { pump } = require(process.env.NODE_PUMP);
const reps = Math.max(5, Number(process.argv[2]) || 5);
const N = Math.max(1000, Number(process.argv[3]) || 1000000);
const LINES = 1000;
const winPath = (p) => (p.startsWith('/') ? 'Z:' + p.replace(/\//g, '\\') : p);
const gc = typeof global.gc === 'function' ? global.gc : () => {};

// ---- the request's byte form, from the wire's sizes ----
const str = (s) => 4 + 2 * (s.length + 1);
const arr = (n, each) => 8 + n * each;
const COLOR = arr(3, 8);
const POINT = 28;
const request = (command, entries) =>
  8 + [['$Command', str(command)], ...entries].reduce((n, [key, size]) => n + 8 + str(key) + size, 0);

// ---- data ----
const colors = Array.from({ length: N }, (_, i) => [i & 255, (i >> 8) & 255, 7]);
const points = Array.from({ length: N }, (_, i) => [i * 0.001, i * 0.002 + 0.5, -i * 0.25 - 0.1]);
const perLine = Math.floor(N / LINES);
const lines = Array.from({ length: LINES }, (_, l) => points.slice(l * perLine, (l + 1) * perLine));
const lineColors = colors.slice(0, LINES);
const lineCounts = new Array(LINES).fill(perLine);
const indices = Array.from({ length: N }, (_, i) => i);
const RED = [255, 0, 0];

// The baseline's buffers are made once: the loop times the reading alone.
const buffers = new Map();
function buffer(key, length) {
  if (!buffers.has(key)) buffers.set(key, new Float64Array(length));
  return buffers.get(key);
}
function readTriples(key, lists) {
  let total = 0;
  for (const l of lists) total += 3 * l.length;
  const out = buffer(key, total);
  let k = 0;
  for (const l of lists) {
    for (let i = 0; i < l.length; i++) {
      const e = l[i];
      out[k++] = +e[0];
      out[k++] = +e[1];
      out[k++] = +e[2];
    }
  }
  return out;
}
function readNumbers(key, list) {
  const out = buffer(key, list.length);
  for (let i = 0; i < list.length; i++) out[i] = +list[i];
  return out;
}

const fmt = (n) => n.toLocaleString('en-US');
const cases = [
  {
    name: `qk_viewer_hlpoints, ${fmt(N)} points`,
    call: (s) => qk.qk_viewer_hlpoints(s, colors, points, N, null, 0),
    native: (s) => bench.callPoints(s, N),
    read: () => readTriples('points', [colors, points]),
    bytes: request('AppendHighlightPoints', [['Colors', arr(N, COLOR)], ['Points', arr(N, POINT)],
      ['Texts', arr(N, str(''))], ['Zoomable', 5]]),
  },
  {
    name: `qk_viewer_hlpolyline, ${fmt(N)} points`,
    call: (s) => qk.qk_viewer_hlpolyline(s, RED, points, N, 1, 0, 0),
    read: () => readTriples('polyline', [points]),
    bytes: request('AppendHighlightPolyline', [['Color', COLOR], ['Points', arr(N, POINT)], ['Width', 8],
      ['Zoomable', 5], ['IgnoreSection', 5]]),
  },
  {
    name: `qk_viewer_hlpolylines, ${fmt(LINES)} x ${fmt(perLine)} points`,
    call: (s) => qk.qk_viewer_hlpolylines(s, lineColors, lines, lineCounts, LINES, 1, 0, 0),
    read: () => [readTriples('polylines', [lineColors, ...lines]), readNumbers('counts', lineCounts)],
    bytes: request('AppendHighlightPolylines', [['Colors', arr(LINES, COLOR)],
      ['PointsList', arr(LINES, arr(perLine, POINT))], ['Width', 8], ['Zoomable', 5], ['IgnoreSection', 5]]),
  },
  {
    name: `qk_viewer_hlpolygon, ${fmt(N)} points and indices`,
    call: (s) => qk.qk_viewer_hlpolygon(s, colors, points, null, N, indices, N, null, 0, null),
    read: () => [readTriples('polygon', [colors, points]), readNumbers('indices', indices)],
    bytes: request('AppendHighlightPolygon', [['Colors', arr(N, COLOR)], ['Points', arr(N, POINT)],
      ['Normals', arr(0, POINT)], ['PointIndices', arr(N, 8)], ['Texts', arr(N, str(''))], ['Zoomable', 5]]),
  },
];

function spread(values) {
  const v = [...values].sort((a, b) => a - b);
  return { min: v[0], median: v[Math.floor(v.length / 2)], max: v[v.length - 1] };
}
const x = (r) => `${r.toFixed(2)}x`;

function main() {
  const viewer = spawn(winPath(process.env.STANDIN), ['--seconds', '3600'], { stdio: 'ignore' });
  const s = qk.qk_state_new('ZelkConsole', 'ZelkViewer');
  try {
    qk.qk_conn_setretrycount(s, 30);
    if (qk.qk_conn_connect(s) !== 0) throw new Error('no link to the viewer stand-in');
    if (qk.qk_viewer_loadmodel(s, 'C:\\models\\bench.pvx', null, 1) !== 0) throw new Error('the model did not load');
    // The stand-in reports ready to the console: let that request through.
    const end = Date.now() + 500;
    while (Date.now() < end) pump(20);

    for (const c of cases) {
      const times = [], memory = [], callMs = [], readMs = [];
      c.read();  // makes the baseline's buffers and warms its loop
      for (let r = 0; r < reps; r++) {
        gc();
        let t0 = process.hrtime.bigint();
        c.read();
        const read = Number(process.hrtime.bigint() - t0) / 1e6;
        gc();
        bench.watchMemory();
        t0 = process.hrtime.bigint();
        const rc = c.call(s);
        const call = Number(process.hrtime.bigint() - t0) / 1e6;
        const growth = bench.memoryGrowth();
        if (rc !== 0) throw new Error(`${c.name} answered ${rc}`);
        if (qk.qk_viewer_clearhl(s) !== 0) throw new Error('clearing the highlights failed');
        callMs.push(call);
        readMs.push(read);
        times.push(call / read);
        memory.push(growth / c.bytes);
      }
      const [ct, rt, t, m] = [spread(callMs), spread(readMs), spread(times), spread(memory)];
      if (c.native) {
        // Where the time goes: the same request with its lists made natively.
        const nat = [];
        for (let r = 0; r < reps; r++) {
          gc();
          nat.push(c.native(s));
          qk.qk_viewer_clearhl(s);
        }
        const nt = spread(nat);
        console.log(`  C export alone     ${nt.min.toFixed(0)} / ${nt.median.toFixed(0)} / ${nt.max.toFixed(0)} ms ` +
          '(the same request from lists made natively: no JavaScript values read)');
      }
      console.log(`${c.name}: byte form ${fmt(c.bytes)} bytes, ${reps} repetitions (min / median / max)`);
      console.log(`  call               ${ct.min.toFixed(0)} / ${ct.median.toFixed(0)} / ${ct.max.toFixed(0)} ms`);
      console.log(`  JavaScript read    ${rt.min.toFixed(1)} / ${rt.median.toFixed(1)} / ${rt.max.toFixed(1)} ms`);
      console.log(`  call / read        ${x(t.min)} / ${x(t.median)} / ${x(t.max)} (aim <= 40x)`);
      console.log(`  working set growth ${x(m.min)} / ${x(m.median)} / ${x(m.max)} of the byte form (aim <= 4x)`);
      console.log(`TABLE | ${c.name}: call time | JavaScript loop reading the same numbers into a Float64Array | ` +
        `${x(t.median)} | ${t.min.toFixed(2)}-${x(t.max)} | <= 40x`);
      console.log(`TABLE | ${c.name}: node.exe peak working-set growth | request byte form (${fmt(c.bytes)} bytes) | ` +
        `${x(m.median)} | ${m.min.toFixed(2)}-${x(m.max)} | <= 4x`);
    }
    return 0;
  } finally {
    qk.qk_viewer_terminate(s);
    qk.qk_state_delete(s);
    // Terminate has been answered (or the link never came up): the stand-in is done.
    viewer.kill();
  }
}

process.exitCode = main();
