'use strict';
// The console as the product runs it: a Node.js script that loads qorviWrapper.node
// and drives a running viewer through it. Prints every call with its result and
// exits 0 when every step gave what was expected.
// Environment: QORVI_NODE and NODE_PUMP name the two addons; WORK_DIR a folder for
// the point files it writes.
const fs = require('node:fs');
const path = require('node:path');

/** @type {import('../../native/node/qorviWrapper')} */
const qk = require(process.env.QORVI_NODE);
/** @type {import('../../native/node/pump/node_pump')} */
const { pump } = require(process.env.NODE_PUMP);

let failures = 0;
const show = (v) => (typeof v === 'bigint' ? `0x${v.toString(16)}n` : JSON.stringify(v));
function step(what, result, expected) {
  const ok = expected === undefined || result === expected;
  if (!ok) failures++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what} => ${show(result)}${ok ? '' : ` (expected ${show(expected)})`}`);
  return result;
}
function note(text) {
  console.log(`     ${text}`);
}
// A plain Node main thread does not retrieve window messages: serve them until done.
function pumpUntil(done, ms) {
  const end = Date.now() + ms;
  while (!done() && Date.now() < end) pump(20);
  return done();
}
const tick = () => new Promise((resolve) => setTimeout(resolve, 20));
async function until(done, ms) {
  const end = Date.now() + ms;
  while (!done() && Date.now() < end) {
    pump(20);
    await tick();
  }
  return done();
}

async function main() {
  const work = process.env.WORK_DIR || fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'console-'));
  const events = [];
  console.log(`qorviWrapper.node loaded: ${Object.keys(qk).length} functions, interface version ${qk.qk_info_getinterfacever()}`);

  const s = step("qk_state_new('ZelkConsole', 'ZelkViewer')", qk.qk_state_new('ZelkConsole', 'ZelkViewer'));
  if (s === 0n) return 1;

  // Callbacks: connection events and completions come later on this thread; the
  // viewer's requests are answered at once, while this thread serves messages.
  qk.qk_conn_onconnected(s, () => { events.push('connected'); note('callback: QkConnOnConnected'); });
  qk.qk_conn_ondisconnected(s, () => { events.push('disconnected'); note('callback: QkConnOnDisconnected'); });
  qk.qk_console_onnotifyready(s, (hwnd) => {
    events.push('ready');
    note(`callback: QkConsoleOnNotifyReady(hwnd 0x${(hwnd >>> 0).toString(16)}) -> 0`);
    return 0;
  });
  qk.qk_console_onismodelloaded(s, (out) => {
    out[0] = 1;
    note('callback: QkConsoleOnIsModelLoaded -> loaded 1, 0');
    return 0;
  });
  qk.qk_console_onexportcheckresults(s, (file, version, stamp) => {
    events.push('export');
    version.write('2.4.1');
    stamp.write(new Date(Date.UTC(2026, 11, 14, 12, 0, 0)).toISOString());
    note(`callback: QkConsoleOnExportCheckResults("${file}") -> version "2.4.1", time stamp written, 0`);
    return 0;
  });
  qk.qk_console_onnotifytermination(s, () => { note('callback: QkConsoleOnNotifyTermination -> 0'); return 0; });
  qk.qk_viewer_onmodelloadedasync(s, (code, busy) => {
    events.push(`loaded ${code} ${busy}`);
    note(`callback: QkViewerOnModelLoadedAsync(code ${code}, busy ${busy})`);
  });

  qk.qk_conn_setretrycount(s, 15);
  step('qk_conn_setretrycount(s, 15)', undefined);
  step('qk_conn_connect(s)', qk.qk_conn_connect(s), 0);
  step('qk_conn_isconnected(s)', qk.qk_conn_isconnected(s), 1);
  await until(() => events.includes('connected'), 3000);
  step('connected callback ran', events.includes('connected'), true);

  const camera = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1];
  let t0 = Date.now();
  step("qk_viewer_loadmodel(s, 'C:\\models\\pump-housing.pvx', camera, 0)",
    qk.qk_viewer_loadmodel(s, 'C:\\models\\pump-housing.pvx', camera, 0), 0);
  note(`the viewer was busy first: the call sent again after ${Date.now() - t0} ms`);
  // After the load the viewer says it is ready and asks for the check results.
  pumpUntil(() => events.includes('ready') && events.includes('export'), 5000);
  step('viewer said it is ready', events.includes('ready'), true);
  step('viewer asked for the check results, answered in JavaScript', events.includes('export'), true);
  const loaded = [];
  step('qk_viewer_ismodelloaded(s, loaded)', qk.qk_viewer_ismodelloaded(s, loaded), 0);
  step('  loaded[0]', loaded[0], 1);

  // Highlights, also from point files.
  fs.writeFileSync(path.join(work, 'colours.json'), '[[255, 0, 0], [0, 160, 255], [0, 200, 0]]');
  fs.writeFileSync(path.join(work, 'points.json'), '[[0, 0, 0], [12.5, 4, -3], [25, 8, -6]]');
  fs.writeFileSync(path.join(work, 'labels.json'), '[1, 2, 3]');
  fs.writeFileSync(path.join(work, 'polygon.json'), '[[0, 1, 2], [[0, 0, 0], [10, 0, 0], [0, 10, 0]]]');
  const f = (name) => path.join(work, name);
  step('qk_viewer_starthl(s)', qk.qk_viewer_starthl(s), 0);
  step("qk_viewer_hlelems(s, [255, 128, 0], ['E-1001', 'E-1002', 'E-1003'], 3, 1, 1, null)",
    qk.qk_viewer_hlelems(s, [255, 128, 0], ['E-1001', 'E-1002', 'E-1003'], 3, 1, 1, null), 0);
  step('qk_viewer_hlpoints(s, [[255,0,0],[0,0,255]], [[1,2,3],[4,5,6]], 2, null, 0)',
    qk.qk_viewer_hlpoints(s, [[255, 0, 0], [0, 0, 255]], [[1, 2, 3], [4, 5, 6]], 2, null, 0), 0);
  step('qk_viewer_hlpoints_f(s, colours.json, points.json, labels.json, 1)',
    qk.qk_viewer_hlpoints_f(s, f('colours.json'), f('points.json'), f('labels.json'), 1), 0);
  step('qk_viewer_hlpolygon_f(s, colours.json, polygon.json, null, null, 0, null)',
    qk.qk_viewer_hlpolygon_f(s, f('colours.json'), f('polygon.json'), null, null, 0, null), 0);
  step('qk_viewer_endhl(s)', qk.qk_viewer_endhl(s), 0);
  try {
    qk.qk_viewer_hlelems(s, [255, 0], ['E-1'], 1, 0, 0, null);
    step('a two-number colour is refused', false, true);
  } catch (e) {
    step(`a two-number colour is refused before sending: ${e.constructor.name}: ${e.message}`, true, true);
  }

  // A section, read back.
  step('qk_viewer_startsec(s, [0, 0, 10], [0, 0, 1], [1, 0, 0])', qk.qk_viewer_startsec(s, [0, 0, 10], [0, 0, 1], [1, 0, 0]), 0);
  const active = [], pos = [], normal = [], axis = [];
  step('qk_viewer_getsec(s, active, pos, normal, axis)', qk.qk_viewer_getsec(s, active, pos, normal, axis), 0);
  step('  active, position, normal', JSON.stringify([active, pos, normal]), JSON.stringify([[1], [0, 0, 10], [0, 0, 1]]));

  // A capture: the camera comes back into the Array.
  const shot = new Array(16).fill(0);
  step("qk_viewer_captview(s, 'C:\\shots\\review.png', shot, 1280, 720)",
    qk.qk_viewer_captview(s, 'C:\\shots\\review.png', shot, 1280, 720), 0);
  step('  camera', JSON.stringify(shot), JSON.stringify(camera));

  // A property written and read back through a Buffer.
  step("qk_viewer_setproperty(s, 'Reviewer', 'M. Example')", qk.qk_viewer_setproperty(s, 'Reviewer', 'M. Example'), 0);
  const value = Buffer.alloc(64);
  step("qk_viewer_getproperty(s, 'Reviewer', 64, value)", qk.qk_viewer_getproperty(s, 'Reviewer', 64, value), 0);
  step('  value', value.toString('utf8', 0, value.indexOf(0)), 'M. Example');
  const type = Buffer.alloc(64);
  step('qk_viewer_getviewertype(s, 64, type)', qk.qk_viewer_getviewertype(s, 64, type), 0);
  note(`viewer type "${type.toString('utf8', 0, type.indexOf(0))}"`);

  // An asynchronous load: the completion runs in JavaScript later.
  t0 = Date.now();
  step("qk_viewer_loadmodelasync(s, 'C:\\models\\valve-body.pvx', null, 1)",
    qk.qk_viewer_loadmodelasync(s, 'C:\\models\\valve-body.pvx', null, 1), 0);
  await until(() => events.some((e) => e.startsWith('loaded')), 5000);
  step('completion', events.find((e) => e.startsWith('loaded')), 'loaded 0 0');

  const stop = [];
  step('qk_viewer_notifybeforechecking(s, stop)', qk.qk_viewer_notifybeforechecking(s, stop), 0);
  step('  stop[0]', stop[0], 0);
  step('qk_viewer_notifyafterchecking(s)', qk.qk_viewer_notifyafterchecking(s), 0);
  pumpUntil(() => false, 300);

  step('qk_viewer_terminate(s)', qk.qk_viewer_terminate(s), 0);
  qk.qk_state_delete(s);
  step('qk_state_delete(s)', undefined);
  await until(() => false, 300);
  step('no disconnection callback after qk_state_delete', events.includes('disconnected'), false);
  console.log(failures === 0 ? 'console: every step gave the expected result' : `console: ${failures} step(s) failed`);
  return failures === 0 ? 0 : 1;
}

main().then((rc) => { process.exitCode = rc; }, (e) => { console.log(`console: ${e.stack}`); process.exitCode = 1; });
