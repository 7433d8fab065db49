#!/usr/bin/env node
// The web core against the native one: the same file of some tens of MB played
// by fenwax on the fast clock, in process, natively (bench/core_play) and in
// node by the web page's own module (build-web/wasm/page/fenwax.js, through
// fenwax_run as the page calls it). Rounds alternate the two, each in a fresh
// process playing the file a few times; the first play of each process warms
// up and is left out. Prints the medians and their ratio.
//
//   bench/web_core.mjs --native build-bench/bench/core_play [--page build-web/wasm/page]
//                      [--baseline OTHER-PAGE-DIR] [--core build-web/wasm/web/core_play.js]
//                      [--mb 50] [--rounds 5] [--times 3]
// --baseline adds another build of the page (its folder) to the same rounds;
// --core the core alone in wasm (core_play built by scripts/web: no page, no
// Asyncify), which tells the page's own cost from the core's.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : fallback;
}

// The played file: our samples (up to any end-of-file mark) and rows of
// colour sequences and block characters, in turn, to `bytes` bytes.
function playedFile(bytes) {
  const pieces = [];
  for (const name of ['title.ans', 'harbor.ans', 'rocket.ans']) {
    let data = readFileSync(join(root, 'examples', name));
    const eof = data.indexOf(0x1a);
    if (eof >= 0) data = data.subarray(0, eof);
    pieces.push(data);
  }
  const colours = ['\x1b[0;1;31m', '\x1b[0;32;44m', '\x1b[33m', '\x1b[1;5;37;41m'];
  const rows = [];
  for (let row = 0; row < 2000; ++row) {
    const cells = [];
    for (let c = 0; c < 79; ++c) cells.push(0xb0 + (((c + row) % 4) * 0x0b));
    rows.push(Buffer.from(colours[row % 4], 'latin1'), Buffer.from(cells), Buffer.from('\r\n'));
  }
  pieces.push(Buffer.concat(rows));
  const unit = Buffer.concat(pieces);
  const out = Buffer.alloc(bytes);
  for (let at = 0; at < bytes; at += unit.length) unit.copy(out, at, 0, Math.min(unit.length, bytes - at));
  return out;
}

// In a child: plays the file `times` times with the page's module, printing
// the milliseconds of each play.
async function child(pageDir, file, times) {
  const require = createRequire(import.meta.url);
  const FenwaxModule = require(join(pageDir, 'fenwax.js'));
  const Module = await FenwaxModule({
    wasmBinary: readFileSync(join(pageDir, 'fenwax.wasm')),  // node's fetch takes no paths
    print: () => {},
    printErr: (s) => process.stderr.write(`${s}\n`),
  });
  Module.FS.writeFile('/c/BIG.ANS', readFileSync(file));
  for (let i = 0; i < times; ++i) {
    const start = performance.now();
    const status = await Module.ccall('fenwax_run', 'number', ['string', 'string', 'number', 'number'],
      ['fenwax', ' BIG.ANS', 0, 1], { async: true });
    const ms = performance.now() - start;
    if (status !== 0) throw new Error(`fenwax ended with status ${status}`);
    process.stdout.write(`${ms.toFixed(3)}\n`);
  }
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

async function main() {
  if (process.argv[2] === '--child') {
    await child(process.argv[3], process.argv[4], Number(process.argv[5]));
    return;
  }
  const native = option('native');
  if (!native) {
    console.error('usage: web_core.mjs --native CORE_PLAY [--page DIR] [--mb N] [--rounds N] [--times N]');
    process.exit(2);
  }
  const pageDir = resolve(option('page', join(root, 'build-web/wasm/page')));
  const mb = Number(option('mb', '50'));
  const rounds = Number(option('rounds', '5'));
  const times = Number(option('times', '3'));
  const work = mkdtempSync(join(tmpdir(), 'fenwax-web-core-'));
  try {
    const file = join(work, 'BIG.ANS');
    writeFileSync(file, playedFile(mb * 1000 * 1000));
    const plays = (out) => out.trim().split('\n').map(Number).slice(1);
    const baseline = option('baseline');
    const pages = [['web', pageDir]];
    if (baseline) pages.push(['baseline', resolve(baseline)]);
    const core = option('core');
    const nativeMs = [];
    const coreMs = [];
    const webMs = new Map(pages.map(([name]) => [name, []]));
    for (let r = 0; r < rounds; ++r) {
      nativeMs.push(...plays(execFileSync(resolve(native), [work, 'BIG.ANS', String(times)], { encoding: 'utf8' })));
      if (core) {
        coreMs.push(...plays(execFileSync(process.execPath,
          ['--no-experimental-fetch', resolve(core), work, 'BIG.ANS', String(times)], { encoding: 'utf8' })));
      }
      for (const [name, dir] of pages) {
        webMs.get(name).push(...plays(execFileSync(process.execPath,
          [fileURLToPath(import.meta.url), '--child', dir, file, String(times)], { encoding: 'utf8' })));
      }
    }
    const n = median(nativeMs);
    console.log(`${mb} MB, ${rounds} rounds of ${times - 1} plays after a warm-up`);
    console.log(`native:   median ${n.toFixed(1)} ms (${(mb / n * 1000).toFixed(0)} MB/s)`);
    if (core) {
      const c = median(coreMs);
      console.log(`core      median ${c.toFixed(1)} ms (${(mb / c * 1000).toFixed(0)} MB/s), ` +
        `${(c / n).toFixed(2)} x native (${core})`);
    }
    for (const [name, dir] of pages) {
      const w = median(webMs.get(name));
      console.log(`${name.padEnd(9)} median ${w.toFixed(1)} ms (${(mb / w * 1000).toFixed(0)} MB/s), ` +
        `${(w / n).toFixed(2)} x native (${dir})`);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
