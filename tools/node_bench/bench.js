'use strict';
// The JavaScript module's cost: one small synchronous request (SetShadingState)
// from JavaScript, the same request through the C export from native code in this
// process, and a bare cross-process SendMessageW round trip, all to the same viewer
// peer, in interleaved batches. Prints the medians and the spread of the per-batch
// ratios (min / median / max).
// Environment: QORVI_NODE, NODE_BENCH, QORVI_PEER. Argument: rounds (default 1000).
const { spawn } = require('node:child_process');

const qk = require(process.env.QORVI_NODE);
const bench = require(process.env.NODE_BENCH);
const rounds = Math.max(50, Number(process.argv[2]) || 1000);
const winPath = (p) => (p.startsWith('/') ? 'Z:' + p.replace(/\//g, '\\') : p);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const ids = [`NodeBenchViewer_${process.pid}`, `NodeBenchConsole_${process.pid}`];
const peer = spawn(winPath(process.env.QORVI_PEER), [...ids, '300'], { stdio: 'ignore' });
const s = qk.qk_state_new(ids[1], ids[0]);
qk.qk_conn_setretrycount(s, 30);
if (qk.qk_conn_connect(s) !== 0) {
  console.log('no link to the peer');
  peer.kill();
  process.exit(1);
}
const text = Buffer.alloc(32);
qk.qk_viewer_getproperty(s, 'peer.hwnd', 32, text);
const hwnd = Number(text.toString('latin1', 0, text.indexOf(0)));

const batch = 50;
const js = [], c = [], bare = [];
for (let r = 0; r < Math.ceil(rounds / batch); r++) {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < batch; i++) {
    if (qk.qk_viewer_setshadingstate(s, 2) !== 0) throw new Error('request failed');
  }
  js.push(Number(process.hrtime.bigint() - t0) / 1e3 / batch);
  c.push(bench.callExport(s, batch));
  bare.push(bench.sendTrip(hwnd, batch));
}
const [j, e, b] = [median(js), median(c), median(bare)];
const spread = (v) => {
  const sorted = [...v].sort((p, q) => p - q);
  return [sorted[0], median(sorted), sorted[sorted.length - 1]].map((r) => r.toFixed(3));
};
const overExport = spread(js.map((t, i) => t / c[i]));
const overTrip = spread(js.map((t, i) => t / bare[i]));
console.log(`small synchronous request (SetShadingState), ${batch * js.length} calls each, median of ${js.length} batches:`);
console.log(`  from JavaScript             ${j.toFixed(1).padStart(8)} us`);
console.log(`  through the C export        ${e.toFixed(1).padStart(8)} us`);
console.log(`  bare SendMessageW trip      ${b.toFixed(1).padStart(8)} us`);
console.log(`  JavaScript / C export       ${overExport.join(' / ')} (per batch, min / median / max; aim: within 1.1)`);
console.log(`  JavaScript / bare trip      ${overTrip.join(' / ')}`);
console.log(`TABLE | small request from JavaScript (SetShadingState) | the same request through the C export | ` +
  `${overExport[1]}x | ${overExport[0]}-${overExport[2]}x | <= 1.1x`);
qk.qk_viewer_terminate(s);
qk.qk_state_delete(s);
