'use strict';
// Texts cross the module as UTF-8 whatever the ANSI code page: run once per code page.
const test = require('node:test');
const assert = require('node:assert');
const { qk, Peer } = require('../support');

const TEXTS = ['café', '点検結果', 'Ωmega ДВС', 'emoji 😀', 'plain'];

test('texts round-trip through requests, outputs and console callbacks', async () => {
  const peer = new Peer();
  try {
    assert.strictEqual(peer.connect(), 0);
    peer.log();
    for (const text of TEXTS) {
      assert.strictEqual(qk.qk_viewer_settostorage(peer.state, `key ${text}`, text), 0);
      const buffer = Buffer.alloc(64);
      assert.strictEqual(qk.qk_viewer_getfromstorage(peer.state, `key ${text}`, 64, buffer), 0);
      assert.strictEqual(buffer.toString('utf8', 0, buffer.indexOf(0)), text);
    }
    peer.log();
    assert.strictEqual(qk.qk_viewer_hlelems(peer.state, [1, 2, 3], TEXTS, TEXTS.length, 0, 0, null), 0);
    assert.match(peer.log()[0], new RegExp(`ElemIDs=\\[${TEXTS.map((t) => `"${t}"`).join(',')}\\]`, 'u'));

    const got = [];
    qk.qk_console_onselrelated(peer.state, (ids) => { got.push(...ids); return 0; });
    qk.qk_console_onnotifywarning(peer.state, (m) => { got.push(m); return 0; });
    assert.strictEqual(peer.ask(`SelectRelated|${TEXTS.join('|')}`), 'rc=0');
    assert.strictEqual(peer.ask(`NotifyWarning|${TEXTS[1]}`), 'rc=0');
    assert.deepStrictEqual(got, [...TEXTS, TEXTS[1]]);
    qk.qk_console_onexportcheckresults(peer.state, (file, version) => { version.write(file); return 0; });
    assert.strictEqual(peer.ask(`ExportCheckResults|${TEXTS[1]}.tmv`), `rc=0 version="${TEXTS[1]}.tmv" stamp=""`);
  } finally {
    await peer.close();
  }
});
