// vrkWrapper.node in Windows node.exe: the three functions, their argument
// checks, and a pair of peer windows glued from JavaScript (this thread is the
// layout's host: the helper gives it an owner window and serves its messages).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { layoutSteps } = require('../testing/layout-node-steps');

const vrk = require(process.env.VRK_WRAPPER);
const { helper, startPeer, waitFor, docked } = layoutSteps(process.env.LAYOUT_NODE_HELPER);

function peer(title, x, y, w, h) {
  const p = startPeer(title, x, y, w, h);
  assert.ok(p.window, `peer window ${title}`);
  return p;
}

test('exports the three functions in order', () => {
  assert.deepStrictEqual(Object.keys(vrk), ['Start', 'End', 'IsRunning']);
  assert.strictEqual(vrk.IsRunning(), false);
  assert.strictEqual(vrk.End(), 1);
});

test('Start checks every argument first and names the bad one', () => {
  const cases = [
    [[], /3 window numbers expected, 0 given/],
    [[1, 2], /3 window numbers expected, 2 given/],
    [['1', 2, 3], /'owner'/],
    [[1, null, 3], /'first'/],
    [[1, 2, 3n], /'second'/],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => vrk.Start(...args), (e) => e instanceof TypeError && message.test(e.message), String(args));
  }
  assert.strictEqual(vrk.IsRunning(), false);
  // Results that need no window: 1 before anything else.
  assert.strictEqual(vrk.Start(0, 0, 5), 1);
  assert.strictEqual(vrk.Start(0x7fff0, 0x7fff2, 0x7fff4), 3);
});

test('glues two peer windows from JavaScript and ends the layout', () => {
  const a = peer('NodeLayoutA', 100, 120, 300, 200);
  const b = peer('NodeLayoutB', 520, 400, 220, 150);
  try {
    // No visible window of this process: no owner to be found.
    assert.strictEqual(vrk.Start(0, a.window, b.window), 2);
    const owner = helper.ownerWindow(false);
    assert.strictEqual(vrk.Start(owner, a.window, b.window), 0);
    assert.strictEqual(vrk.IsRunning(), true);
    assert.ok(waitFor(() => docked(a.window, b.window)), `${helper.rect(a.window)} ${helper.rect(b.window)}`);
    helper.move(a.window, 160, 90, 300, 240);
    assert.ok(waitFor(() => docked(a.window, b.window) && helper.rect(b.window)[1] === 90), `${helper.rect(b.window)}`);
    assert.strictEqual(vrk.End(), 0);
    assert.strictEqual(vrk.End(), 1);
    assert.strictEqual(vrk.IsRunning(), false);
    // Glued again, then closing one window ends the layout.
    assert.strictEqual(vrk.Start(owner, a.window, b.window), 0);
    helper.postClose(b.window);
    assert.ok(waitFor(() => !vrk.IsRunning()), 'the layout ended with the window');
    helper.destroyOwner(owner);
  } finally {
    vrk.End();
    for (const p of [a, b]) {
      if (helper.isWindow(p.window)) helper.postClose(p.window);
    }
    helper.pump(200);
    for (const p of [a, b]) p.child.kill();
  }
});
