'use strict';
// Be the console of a running viewer: connect, load a model, highlight, leave.
const build = require('node:path').join(__dirname, '..', 'build', 'win');
/** @type {import('../build/win/native/qorviWrapper')} */
const qk = require(`${build}/native/qorviWrapper.node`);
// A Node main thread does not retrieve window messages: pump(ms) serves them.
/** @type {import('../build/win/native/node/pump/node_pump')} */
const { pump } = require(`${build}/native/node/pump/node_pump.node`);

const s = qk.qk_state_new('ZelkConsole', 'ZelkViewer');
let ready = false;
qk.qk_console_onnotifyready(s, () => { ready = true; return 0; });
qk.qk_conn_setretrycount(s, 10);                    // the viewer may still be starting
if (qk.qk_conn_connect(s) !== 0) throw new Error('no viewer answered');
const loaded = qk.qk_viewer_loadmodel(s, 'C:\\models\\pump-housing.pvx', null, 0);
for (let i = 0; i < 200 && !ready; i++) pump(50);  // the viewer says it is ready
const highlighted = qk.qk_viewer_hlelems(s, [255, 128, 0], ['E-1001', 'E-1002'], 2, 1, 1, null);
console.log(`load ${loaded}, ready ${ready}, highlight ${highlighted}`);
qk.qk_viewer_terminate(s);
qk.qk_state_delete(s);
if (loaded !== 0 || !ready || highlighted !== 0) process.exitCode = 1;
