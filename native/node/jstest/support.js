'use strict';
// Shared by the module's tests: the addon, the message pump, and a viewer test
// peer in another process that records what it receives.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { startProgram, runProgram } = require('../../../win32/testing/start-program');

const qk = require(process.env.QORVI_NODE);
const { pump } = require(process.env.NODE_PUMP);

// node.exe runs under Wine: a Unix path is reached through drive Z:.
function winPath(p) {
  return p.startsWith('/') ? 'Z:' + p.replace(/\//g, '\\') : p;
}

let sequence = 0;

// How long a test waits for an effect: only a real fault runs out of it, also on a loaded machine.
const WAIT_MS = 30000;

// Serves the thread's window messages until done() holds or the time is up.
function pumpUntil(done, ms = WAIT_MS) {
  const end = Date.now() + ms;
  while (!done() && Date.now() < end) pump(20);
  return done();
}

// Lets queued thread-safe calls run: they run only between JavaScript turns.
function settle(ms = 50) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Serves messages and lets queued calls run until done() holds or the time is up.
async function until(done, ms = WAIT_MS) {
  const end = Date.now() + ms;
  while (!done() && Date.now() < end) {
    pump(20);
    await settle(5);
  }
  return done();
}

// Starts a viewer test peer under ids of its own: { viewerId, consoleId, child }.
function startViewer() {
  const tag = `${process.pid}_${++sequence}`;
  const viewerId = `NodeTestViewer_${tag}`;
  const consoleId = `NodeTestConsole_${tag}`;
  const child = startProgram(winPath(process.env.QORVI_PEER), [viewerId, consoleId, '120'], { stdio: 'ignore' });
  return { viewerId, consoleId, child };
}

class Peer {
  constructor() {
    Object.assign(this, startViewer());
    this.state = qk.qk_state_new(this.consoleId, this.viewerId);
  }

  connect() {
    qk.qk_conn_setretrycount(this.state, 30);
    return qk.qk_conn_connect(this.state);
  }

  property(key) {
    const buffer = Buffer.alloc(1 << 16);
    const rc = qk.qk_viewer_getproperty(this.state, key, buffer.length, buffer);
    if (rc !== 0) throw new Error(`reading ${key}: ${rc}`);
    return buffer.toString('utf8', 0, buffer.indexOf(0));
  }

  // Commands received since the last call, one line each.
  log() {
    return this.property('peer.log').split('\n').filter((l) => l.length > 0);
  }

  set(key, value = '') {
    const rc = qk.qk_viewer_setproperty(this.state, key, value);
    if (rc !== 0) throw new Error(`setting ${key}: ${rc}`);
  }

  // The peer sends a console command while it handles this request; the console
  // callback runs nested inside it. Returns the peer's view of the answer.
  ask(spec) {
    this.set('peer.ask', spec);
    return this.property('peer.reply');
  }

  async close() {
    if (this.state !== 0n) {
      qk.qk_viewer_terminate(this.state);
      qk.qk_state_delete(this.state);
      this.state = 0n;
    }
    await new Promise((resolve) => {
      if (this.child.exitCode !== null) return resolve();
      const timer = setTimeout(() => { this.child.kill(); resolve(); }, 5000);
      this.child.on('exit', () => { clearTimeout(timer); resolve(); });
    });
  }
}

// Runs a node.exe of its own with args (and script, a text written to a file put
// after them) until it ends or the time is up. Its output goes to a file: node.exe
// cannot write to a pipe under Wine. status is null when it had to be killed.
function runNode(args, { script, timeout = 60000 } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qk-child-'));
  const out = path.join(dir, 'out.txt');
  const fd = fs.openSync(out, 'w');
  try {
    if (script !== undefined) {
      fs.writeFileSync(path.join(dir, 'child.js'), script);
      args = [...args, path.join(dir, 'child.js')];
    }
    const r = runProgram(process.execPath, args, { stdio: ['ignore', fd, fd], env: process.env, timeout });
    const failed = r.error ? `\n(${r.error.message})` : '';
    return { status: r.status, text: fs.readFileSync(out, 'utf8') + failed };
  } finally {
    fs.closeSync(fd);
    // Best effort: a process that Wine starts for the child (the desktop, with its
    // first window) inherits the output file and may hold it open for a while.
    try { fs.rmSync(dir, { recursive: true, force: true }); } catch {}
  }
}

module.exports = { qk, pump, pumpUntil, settle, until, Peer, startViewer, winPath, runNode, WAIT_MS };
