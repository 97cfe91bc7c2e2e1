// The helper addon loads in Windows node.exe (Node-API bound late to the host) and
// serves the thread's messages for the time asked.
'use strict';
const test = require('node:test');
const assert = require('node:assert');

const addon = require(process.env.NODE_PUMP);

test('pump waits about the time asked', () => {
  const start = process.hrtime.bigint();
  addon.pump(60);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  // Never less; more by what a loaded machine adds (the bound catches seconds taken for milliseconds).
  assert.ok(ms >= 60 && ms < 30000, `pumped ${ms} ms`);
});

test('pump rejects bad durations', () => {
  for (const [bad, type] of [[undefined, TypeError], ['5', TypeError], [-1, RangeError], [NaN, RangeError], [1e12, RangeError]]) {
    assert.throws(() => addon.pump(bad), type, String(bad));
  }
});
