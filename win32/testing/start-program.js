'use strict';
// Starting a test program from Windows node.exe. Now and then, under load, Wine
// refuses a process start outright (ERROR_INTERNAL_ERROR, which reaches node as
// UNKNOWN and makes spawn throw): no outcome of the program's, so that start is
// tried again a few times. Every refusal is said, so a run shows it.
const { spawn } = require('node:child_process');

const ATTEMPTS = 5;

function pause(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

/** spawn(file, args, options), with a start the platform refused tried again. */
function startProgram(file, args, options) {
  for (let attempt = 1; ; attempt++) {
    try {
      return spawn(file, args, options);
    } catch (err) {
      const again = err.code === 'UNKNOWN' && attempt < ATTEMPTS;
      console.error(`test program start failed (${err.message}, attempt ${attempt} of ${ATTEMPTS})` +
        (again ? ', trying again' : ''));
      if (!again) throw err;
      pause(200);
    }
  }
}

module.exports = { startProgram };
