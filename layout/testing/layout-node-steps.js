'use strict';
// Shared by the layout's node.exe test and its demonstration: peer windows
// started in processes of their own, and waits served by the layout test
// helper's message pump (this thread is the layout's host).
const path = require('node:path');
const { startProgram } = require('../../win32/testing/start-program');

// How long a step waits for its effect: only a real fault runs out of it, also
// on a loaded machine.
const WAIT_MS = 30000;

function layoutSteps(helperPath) {
  const helper = require(helperPath);
  const peerExe = path.join(path.dirname(helperPath), 'layout_peer.exe');

  // A peer window titled `title` at the given frame: { child, window }, window 0
  // when it did not appear in time.
  function startPeer(title, x, y, w, h) {
    const child = startProgram(peerExe, [title, String(x), String(y), String(w), String(h)], { stdio: 'ignore' });
    return { child, window: helper.findWindow(title, WAIT_MS) };
  }

  // True once the condition has been seen: asking again could catch a
  // restacking on its way through and fail a step that had its effect.
  function waitFor(cond, ms = WAIT_MS) {
    const end = Date.now() + ms;
    for (;;) {
      if (cond()) return true;
      if (Date.now() >= end) return false;
      helper.pump(20);
    }
  }

  // Whether b sits flush against a's right edge, as tall as a.
  function docked(a, b) {
    const [, at, ar, ab] = helper.rect(a);
    const [bl, bt, , bb] = helper.rect(b);
    return bl === ar && bt === at && bb === ab;
  }

  return { helper, startPeer, waitFor, docked };
}

module.exports = { WAIT_MS, layoutSteps };
