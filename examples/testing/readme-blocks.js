'use strict';
// Run by the host's node: each quick-start file must stand in the README whole,
// as one fenced code block, so the README shows what the tests run.
// Usage: readme-blocks.js README.md FILE...
const fs = require('node:fs');
const path = require('node:path');

const [readme, ...files] = process.argv.slice(2);
const text = fs.readFileSync(readme, 'utf8').replace(/\r\n/g, '\n');
const blocks = [...text.matchAll(/^```[^\n]*\n([\s\S]*?)^```$/gm)].map((m) => m[1]);
let failed = false;
for (const file of files) {
  const body = fs.readFileSync(file, 'utf8').replace(/\r\n/g, '\n');
  const ok = blocks.includes(body);
  if (!ok) failed = true;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${path.basename(file)}${ok ? ' is a code block of the README' : ': no code block of the README equals it'}`);
}
process.exitCode = failed ? 1 : 0;
