// node quote_string_node.mjs <quote_string_literals program> <corpus dir>
// Evaluates every literal in strict mode and compares it with the input bytes decoded as UTF-8
// the way a browser decodes them (ill-formed parts as U+FFFD).
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

const [program, dir] = process.argv.slice(2);
const files = readdirSync(dir).sort().map((name) => join(dir, name));
const lines = execFileSync(program, files, { encoding: 'utf8', maxBuffer: 1 << 26 }).split('\n').filter(Boolean);
if (lines.length !== files.length) throw new Error(`expected ${files.length} literals, got ${lines.length}`);
const decoder = new TextDecoder('utf-8');
let failed = 0;
lines.forEach((line, i) => {
  const tab = line.indexOf('\t');
  const bytes = Buffer.from(line.slice(0, tab), 'hex');
  const literal = line.slice(tab + 1);
  let value;
  try {
    value = new Function(`"use strict"; return ${literal};`)();
  } catch (e) {
    console.log(`${files[i]}: ${literal} does not evaluate: ${e.message}`);
    failed++;
    return;
  }
  const expected = decoder.decode(bytes);
  if (value !== expected) {
    console.log(`${files[i]}: ${literal} gives ${JSON.stringify(value)}, want ${JSON.stringify(expected)}`);
    failed++;
  }
});
console.log(`literals: ${lines.length - failed} read back as their input, ${failed} not`);
process.exit(failed ? 1 : 0);
