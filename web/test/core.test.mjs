// The core built for the web does what the native build does: core_cases
// (web/core_cases.cpp) prints the screens, speaker switchings, redirected
// output, statuses and end times of a few whole runs on the fast clock; its
// native and its node build must print the same, case by case.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { root, nativeDir, wasmDir } from './paths.mjs';

const nativeCases = join(nativeDir, 'web/core_cases');
const wasmCases = join(wasmDir, 'web/core_cases.js');

// The transcript split into its cases: name -> lines.
function byCase(text) {
  const cases = new Map();
  let lines = null;
  for (const line of text.split('\n')) {
    if (line.startsWith('case ')) {
      lines = [];
      cases.set(line.slice(5), lines);
    } else if (lines && line !== '') {
      lines.push(line);
    }
  }
  return cases;
}

function run(command, args) {
  const work = mkdtempSync(join(tmpdir(), 'fenwax-core-'));
  try {
    return execFileSync(command, [...args, join(root, 'examples'), work], {
      encoding: 'latin1',
      maxBuffer: 64 << 20,
    });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const missing = !existsSync(nativeCases)
  ? `no native build of core_cases (${nativeCases}): run scripts/web`
  : !existsSync(wasmCases)
    ? `no web build of core_cases (${wasmCases}): scripts/web needs emscripten`
    : false;

test('the web build of the core gives the native results on every case', { skip: missing }, () => {
  const native = byCase(run(nativeCases, []));
  const web = byCase(run(process.execPath, ['--no-experimental-fetch', wasmCases]));
  assert.ok(native.size >= 8, `only ${native.size} cases ran natively`);
  assert.deepEqual([...web.keys()], [...native.keys()]);
  for (const [name, lines] of native) {
    const other = web.get(name);
    const i = lines.findIndex((line, k) => line !== other[k]);
    assert.equal(other.length, lines.length, `case "${name}": ${other.length} lines, not ${lines.length}`);
    assert.equal(i, -1, `case "${name}", line ${i + 1}: "${other[i]}", natively "${lines[i]}"`);
  }
  // The cases show what they are for: screens, sound, an error report.
  const all = [...native.values()].flat();
  assert.ok(all.some((l) => l.startsWith('speaker ')), 'no speaker switching in any case');
  assert.ok(all.some((l) => l.startsWith('stdout ') && l.length > 7), 'no error report');
  assert.ok(all.some((l) => l.startsWith('moment ') && l.includes('columns 40')), 'no 40 columns');
});
