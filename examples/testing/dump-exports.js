'use strict';
// Run by Windows node.exe: loads each addon named on the command line and writes
// the names of its exports, in order, as JSON to the file named last (node.exe
// cannot write to a pipe under Wine).
const fs = require('node:fs');
const args = process.argv.slice(2);
const out = args.pop();
const names = {};
for (const file of args) names[file] = Object.keys(require(file));
fs.writeFileSync(out, JSON.stringify(names));
