'use strict';
// Run by the host's node: the functions a declaration file declares must be
// exactly the exports of the module it describes, in the same order.
// Usage: check-declarations.js EXPORTS.json MODULE.node DECLARATIONS.d.ts [MODULE DECLARATIONS ...]
const fs = require('node:fs');
const ts = require('typescript');

function declaredFunctions(file) {
  const source = ts.createSourceFile(file, fs.readFileSync(file, 'utf8'), ts.ScriptTarget.Latest);
  const names = [];
  for (const statement of source.statements) {
    if (!ts.isFunctionDeclaration(statement) || !statement.name) continue;
    const exported = (ts.getModifiers(statement) || []).some((m) => m.kind === ts.SyntaxKind.ExportKeyword);
    const name = statement.name.text;
    // Overloads declare one function several times in a row.
    if (exported && names[names.length - 1] !== name) names.push(name);
  }
  return names;
}

const [exportsFile, ...pairs] = process.argv.slice(2);
const actual = JSON.parse(fs.readFileSync(exportsFile, 'utf8'));
let failed = false;
for (let i = 0; i < pairs.length; i += 2) {
  const [module, declarations] = [pairs[i], pairs[i + 1]];
  const want = actual[module];
  const got = declaredFunctions(declarations);
  if (!want) throw new Error(`no exports listed for ${module}`);
  const first = want.findIndex((name, k) => got[k] !== name);
  if (first === -1 && got.length === want.length) {
    console.log(`ok   ${declarations}: ${got.length} functions, the module's exports in order`);
    continue;
  }
  failed = true;
  const at = first === -1 ? want.length : first;
  console.log(`FAIL ${declarations}: declares ${got.length} functions, the module exports ${want.length}`);
  console.log(`     first difference at ${at}: declared ${got[at] ?? '(nothing)'}, exported ${want[at] ?? '(nothing)'}`);
  const missing = want.filter((n) => !got.includes(n));
  const extra = got.filter((n) => !want.includes(n));
  if (missing.length) console.log(`     not declared: ${missing.join(', ')}`);
  if (extra.length) console.log(`     not exported: ${extra.join(', ')}`);
}
process.exitCode = failed ? 1 : 0;
