'use strict';
// Starting a test program from Windows node.exe. Now and then, under load, Wine
// refuses a process start outright (ERROR_INTERNAL_ERROR, which reaches node as
// UNKNOWN and makes spawn throw): no outcome of the program's, so that start is
// tried again a few times. Every refusal is said, so a run shows it.
const { spawn, spawnSync } = require('node:child_process');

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
      if (!tryAgain(err, attempt)) throw err;
    }
  }
}

/**
 * spawnSync(file, args, options), with a start the platform refused tried
 * again. A time-out is the program's own outcome: it is not.
 */
function runProgram(file, args, options) {
  for (let attempt = 1; ; attempt++) {
    const r = spawnSync(file, args, options);
    const error = /** @type {NodeJS.ErrnoException | undefined} */ (r.error);
    if (!error || error.code === 'ETIMEDOUT' || !tryAgain(error, attempt)) return r;
  }
}

/**
 * Says a failed start; pauses and answers true when it is to be tried again.
 * @param {NodeJS.ErrnoException} err
 * @param {number} attempt
 */
function tryAgain(err, attempt) {
  const again = err.code === 'UNKNOWN' && attempt < ATTEMPTS;
  console.error(`test program start failed (${err.message}, attempt ${attempt} of ${ATTEMPTS})` +
    (again ? ', trying again' : ''));
  if (again) pause(200);
  return again;
}

module.exports = { startProgram, runProgram };
