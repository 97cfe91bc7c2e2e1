// The viewer stand-in as a user meets it: --help explains it and leaves, and a
// refused command's line says why. Run in Windows node.exe; the stand-in's output
// goes to a file, read once it has ended.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startProgram } = require('../../win32/testing/start-program');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

/** @type {import('../../native/node/qorviWrapper')} */
const qk = require(process.env.QORVI_NODE);
/** @type {import('../../native/node/pump/node_pump')} */
const { pump } = require(process.env.NODE_PUMP);

// node.exe runs under Wine: a Unix path is reached through drive Z:.
const standinExe = 'Z:' + process.env.STANDIN.replace(/\//g, '\\');

// Runs the stand-in with args while work() runs; resolves to its exit code and
// output once it has ended (stopped after limitMs: code null).
async function standin(args, work = async () => {}, limitMs = 30000) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-'));
  const out = path.join(dir, 'out.txt');
  const fd = fs.openSync(out, 'w');
  const child = startProgram(standinExe, args, { stdio: ['ignore', fd, fd] });
  fs.closeSync(fd);
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const timer = setTimeout(() => child.kill(), limitMs);
  try {
    await work();
    const code = await ended;
    return { code, text: fs.readFileSync(out, 'utf8') };
  } finally {
    clearTimeout(timer);
    child.kill();
    try { fs.rmSync(dir, { recursive: true, force: true }); } catch {}
  }
}

test('--help prints the options, the requests it sends and its refusals, and leaves at once', async () => {
  const { code, text } = await standin(['--help'], undefined, 20000);
  assert.strictEqual(code, 0, text);
  for (const word of ['--seconds', '--busy-once', '--ask-export', '--leave-on-disconnect', '--pipes',
    'NotifyReady', 'ExportCheckResults', 'NotifyTermination', '901', '900', '-999']) {
    assert.ok(text.includes(word), `--help names ${word}:\n${text}`);
  }
  assert.doesNotMatch(text, /waiting for ZelkConsole/);
});

test('a refused command prints its code and why', async () => {
  const results = [];
  const { code, text } = await standin(['--seconds', '60'], async () => {
    const s = qk.qk_state_new('ZelkConsole', 'ZelkViewer');
    try {
      qk.qk_conn_setretrycount(s, 15);
      assert.strictEqual(qk.qk_conn_connect(s), 0, 'the stand-in answered');
      results.push(qk.qk_viewer_hlelems(s, [255, 0, 0], ['E-1'], 1, 1, 1, null));  // no model yet
      results.push(qk.qk_viewer_loadmodel(s, 'C:\\models\\a.pvx', null, 0));
      pump(200);
      results.push(qk.qk_viewer_setshadingstate(s, -1));
      results.push(qk.qk_viewer_terminate(s));
    } finally {
      qk.qk_state_delete(s);
    }
  });
  // 2: the viewer answered a code above 0.
  assert.deepStrictEqual(results, [2, 0, 2, 0], text);
  assert.strictEqual(code, 0, text);
  assert.match(text, /refused => 901: no model is loaded/);
  assert.match(text, /SetShadingState\(-1\)\r?\n.*refused => 900: a negative shading state/);
});
