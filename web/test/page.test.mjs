// The page in headless Chromium, served by a plain static file server: the
// screen equal pixel for pixel to the native build's pictures, the pace of a
// show on the real clock, the arrows and Esc, the alert's tones on the audio
// graph, the link form, the file picker and drag-and-drop, packs as drive C:
// (their names, order and refusals as natively), long names and host options
// at the prompt, pause and seek, links with a pack and a moment (against the
// native --at pictures), the drive kept across a reload, the canvas at
// whole-number scales, the gallery's thumbnails (against the native --each
// pictures), and no error on the page's console.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { root, nativeDir, pageDir } from './paths.mjs';

let fflate = null;
try {
  fflate = await import('fflate');
} catch {
  // reported by the skip below
}

const chromium = process.env.CHROMIUM ?? ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(existsSync);
let puppeteer = null;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  // reported by the skip below
}

const missing = !existsSync(join(pageDir, 'fenwax.wasm'))
  ? `no page built (${pageDir}): scripts/web needs emscripten`
  : !chromium
    ? 'no Chromium (/usr/bin/chromium): scripts/install-deps installs it'
    : !puppeteer
      ? 'no puppeteer-core (npm ci in web/test): scripts/install-deps installs it'
      : !fflate
        ? 'no fflate (npm ci in web/test): scripts/install-deps installs it'
      : !existsSync(join(nativeDir, 'apps/fenwax'))
        ? `no native fenwax (${nativeDir}): run scripts/web`
        : false;

const kTickS = 65536 / 1193182;

// The pictures of the native build: `program` run headless on the fast clock
// with `files` on its drive, the PNG of the last moment as a data URL.
function nativeSnapshot(program, args, files) {
  const dir = mkdtempSync(join(tmpdir(), 'fenwax-snap-'));
  try {
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
    execFileSync(join(nativeDir, 'apps', program),
                 ['--display=none', '--clock=fast', '--snapshot=snap.png', ...args], { cwd: dir });
    return 'data:image/png;base64,' + readFileSync(join(dir, 'snap.png')).toString('base64');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The native fenwax's picture at machine time `atS` on the fast clock.
function nativeMoment(args, files, atS) {
  const dir = mkdtempSync(join(tmpdir(), 'fenwax-at-'));
  try {
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
    execFileSync(join(nativeDir, 'apps', 'fenwax'),
                 ['--display=none', '--clock=fast', `--at=${atS}`, '--snapshot=snap%i.png', ...args], { cwd: dir });
    return 'data:image/png;base64,' + readFileSync(join(dir, 'snap1.png')).toString('base64');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function sample(name) {
  return readFileSync(join(root, 'examples', name));
}

// A static file server of the page folder on the loopback address, with no
// headers of its own beyond the content type; `extra` holds further files by
// path ("/packs/x.zip": bytes), set by the tests.
const extra = {};
function serve(dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                  '.wasm': 'application/wasm' };
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (extra[path]) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(extra[path]);
      return;
    }
    const file = join(dir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('the page in a browser', { skip: missing }, () => {
  let server, browser, page, base;
  const problems = [];  // errors on the page's console, failed requests, uncaught exceptions

  before(async () => {
    server = await serve(pageDir);
    base = `http://127.0.0.1:${server.address().port}/`;
    const args = ['--mute-audio'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
    page = await browser.newPage();
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push('console: ' + m.text());
    });
    page.on('pageerror', (e) => problems.push('exception: ' + e.message));
    page.on('requestfailed', (r) => problems.push('request failed: ' + r.url()));
    page.on('response', (r) => {
      if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
    });
    await page.setViewport({ width: 1400, height: 900 });
  });

  // A test that failed half-way leaves no program running for the next one.
  afterEach(async () => {
    if (page.url().startsWith(base)) await page.evaluate(() => fenwaxPage.pause(false));
    for (let k = 0; k < 20 && (await page.evaluate(() => fenwaxPage.running)); ++k) {
      await page.keyboard.press('Escape');
      await sleep(100);
    }
  });

  after(async () => {
    await browser?.close();
    server?.close();
  });

  // Runs a command at the prompt as a person types it; resolves to its record
  // once it has started.
  async function type(command) {
    const runs = await page.evaluate(() => fenwaxPage.runs.length);
    await page.click('#command');
    await page.type('#command', command);
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => fenwaxPage.runs.length > n, {}, runs);
    return runs;
  }
  async function ended(index, timeoutMs = 20000) {
    await page.waitForFunction((i) => fenwaxPage.runs[i].endMs !== null, { timeout: timeoutMs },
                               index);
    return page.evaluate((i) => fenwaxPage.runs[i], index);
  }
  // Waits for the canvas to equal the picture; the fewest differing pixels
  // seen. With `watchMs` it watches that long after the first match, and
  // gives the fewest differing pixels seen and the most in the top row of
  // cells after the match ({fewest, most}).
  function matchCanvas(dataUrl, timeoutMs = 4000, watchMs = 0) {
    return page.evaluate(async (url, timeoutMs, watchMs) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const ref = document.createElement('canvas');
      ref.width = img.width;
      ref.height = img.height;
      const r2d = ref.getContext('2d');
      r2d.drawImage(img, 0, 0);
      const want = r2d.getImageData(0, 0, img.width, img.height).data;
      const screen = document.getElementById('screen');
      let best = Infinity;
      let most = 0;
      let matched = null;  // when the canvas first equalled the picture
      const until = performance.now() + timeoutMs + watchMs;
      do {
        if (screen.width === img.width && screen.height === img.height) {
          const got = screen.getContext('2d').getImageData(0, 0, img.width, img.height).data;
          let diff = 0;
          let top = 0;
          const topEnd = img.width * 16 * 4;
          for (let i = 0; i < got.length; i += 4) {
            if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) {
              ++diff;
              if (i < topEnd) ++top;
            }
          }
          best = Math.min(best, diff);
          if (diff === 0 && matched === null) matched = performance.now();
          if (matched !== null) most = Math.max(most, top);
          if (matched !== null && performance.now() >= matched + watchMs) break;
        }
        await new Promise((r) => setTimeout(r, 20));
      } while (performance.now() < until);
      return watchMs ? { fewest: best, most } : best;
    }, dataUrl, timeoutMs, watchMs);
  }

  test('a link with a command starts the show when the page opens', async (t) => {
    const start = Date.now();
    await page.goto(base + '#FENWAX /S0 /P HARBOR.ANS');
    const readyMs = await page.evaluate(() => fenwaxPage.ready.then(() => fenwaxPage.readyMs));
    t.diagnostic(`the PC was there ${readyMs.toFixed(0)} ms after the page's start, ` +
                 `${Date.now() - start} ms after it was asked for`);
    await page.waitForFunction(() => fenwaxPage.runs.length === 1);
    const want = nativeSnapshot('fenwax', ['/S0', '/P', 'HARBOR.ANS'], { 'harbor.ans': sample('harbor.ans') });
    assert.equal(await matchCanvas(want), 0, 'pixels unlike the native picture');
    await page.mouse.click(200, 200);  // a click lets the sound start; it is no PC key
    await page.keyboard.press('Space');  // ends the pause at the end
    const run = await ended(0);
    assert.equal(run.status, 0);
  });

  test('files picked and dropped land on drive C:', async () => {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label.button')]);
    const dir = mkdtempSync(join(tmpdir(), 'fenwax-pick-'));
    // 40 columns, a blinking cell, then graphics mode 4; and a slow file with
    // one escape sequence per character.
    writeFileSync(join(dir, 'forty.ans'),
                  Buffer.from('\x1b[=1h\x1b[1;31;44m forty \x1b[5mblink\x1b[0;32m columns\r\n' +
                              '\xc9\xcd\xcd\xbb\r\n\xc8\xcd\xcd\xbc', 'latin1'));
    writeFileSync(join(dir, 'pace.ans'), '\x1b[1m.'.repeat(20));
    await chooser.accept([join(dir, 'forty.ans'), join(dir, 'pace.ans')]);
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['\x1b[=4h\x1b[1;33mCGA\x1b[35m 320x200'], 'Graph.ANS'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true }));
    });
    await page.waitForFunction(() => document.querySelectorAll('#files li').length >= 6);
    rmSync(dir, { recursive: true, force: true });
    const names = await page.$$eval('#files li', (s) => s.map((e) => e.dataset.dos));
    for (const n of ['FORTY.ANS', 'PACE.ANS', 'GRAPH.ANS', 'HARBOR.ANS', 'TITLE.ANS']) {
      assert.ok(names.includes(n), `${n} not on drive C: (${names})`);
    }
    // Each listed by its own name first; the DOS name beside it only when it differs.
    const shown = await page.$$eval('#files li span:first-child', (s) => s.map((e) => e.textContent));
    assert.ok(shown.includes('forty.ans'), `forty.ans not listed by its own name (${shown})`);
    assert.ok(shown.includes('Graph.ANS'), `Graph.ANS not listed by its own name (${shown})`);
  });

  const screens = [
    { what: '40 columns with blink', command: 'FENWAX /P FORTY.ANS', program: 'fenwax',
      args: ['/P', 'FORTY.ANS'], files: ['forty.ans'], blinks: true },
    { what: 'the graphics mode', command: 'FENWAX /P GRAPH.ANS', program: 'fenwax',
      args: ['/P', 'GRAPH.ANS'], files: ['Graph.ANS'] },
    { what: 'the monochrome adapter', command: 'SCREENSHOW --adapter=mono', program: 'screenshow',
      args: ['--adapter=mono'], files: [] },
  ];
  for (const s of screens) {
    test(`${s.what}: the canvas is the native picture`, async () => {
      const files = {};
      for (const name of s.files) {
        files[name] = Buffer.from(await page.evaluate((n) => Array.from(fenwaxPage.readFile(n)), name));
      }
      const want = nativeSnapshot(s.program, s.args, files);
      const i = await type(s.command);
      if (s.blinks) {
        // The native picture shows the blink's on phase; the canvas shows both
        // (the blinking word is in the top row, the cursor below it).
        const seen = await matchCanvas(want, 4000, 1000);
        assert.equal(seen.fewest, 0, 'pixels unlike the native picture');
        assert.ok(seen.most > 0, 'nothing blinks');
      } else {
        assert.equal(await matchCanvas(want), 0, 'pixels unlike the native picture');
      }
      // Keys until the program has ended (the show turns a page per key).
      for (let k = 0; k < 10 && (await page.evaluate(() => fenwaxPage.running)); ++k) {
        await page.keyboard.press('Escape');
        await sleep(100);
      }
      assert.equal((await ended(i, 2000)).status, 0);
    });
  }

  test('a show keeps the machine pace of its escape sequences', async (t) => {
    // The fast clock gives the machine time of the show at once.
    const fast = await ended(await type('FENWAX --clock=fast /S2 PACE.ANS'));
    assert.ok(Math.abs(fast.machineS - 20 * 2 * kTickS) < 2 * kTickS, `machine time ${fast.machineS} s`);
    const real = await ended(await type('FENWAX /S2 PACE.ANS'));
    const wallS = (real.endMs - real.startMs) / 1000;
    t.diagnostic(`played in ${wallS.toFixed(3)} s, the machine's ${fast.machineS.toFixed(3)} s`);
    assert.ok(Math.abs(wallS - fast.machineS) / fast.machineS < 0.02,
              `played in ${wallS} s, the machine's ${fast.machineS} s`);
  });

  test('the right arrow quickens the pace', async () => {
    const expected = 20 * 4 * kTickS;
    const i = await type('FENWAX /S4 PACE.ANS');
    await sleep(800);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    const run = await ended(i);
    const wallS = (run.endMs - run.startMs) / 1000;
    assert.ok(wallS < 0.8 * expected, `played in ${wallS} s, ${expected} s without the arrows`);
    assert.equal(run.status, 0);
  });

  test('Esc ends a show', async () => {
    const i = await type('FENWAX /S9 PACE.ANS');  // 10 s of machine time
    await sleep(500);
    const pressed = await page.evaluate(() => performance.now());
    await page.keyboard.press('Escape');
    const run = await ended(i, 3000);
    assert.ok(run.endMs - pressed < 500, `ended ${run.endMs - pressed} ms after Esc`);
    assert.equal(run.status, 0);
  });

  test("the alert's tones reach the audio graph", async () => {
    const from = await page.evaluate(() => fenwaxPage.speakerLog.length);
    // What the speaker sounds, listened to behind its volume: the loudest
    // frequency every few milliseconds while anything sounds.
    await page.evaluate(() => {
      const { ctx, gain } = fenwaxPage.audio;
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 2048;
      gain.connect(analyser);
      const bins = new Float32Array(analyser.frequencyBinCount);
      window.heard = [];
      window.listening = setInterval(() => {
        analyser.getFloatFrequencyData(bins);
        let best = 0;
        for (let i = 1; i < bins.length; ++i) if (bins[i] > bins[best]) best = i;
        if (bins[best] > -40) window.heard.push((best * ctx.sampleRate) / analyser.fftSize);
      }, 5);
    });
    const run = await ended(await type('FENWAX NONE.ANS'));
    const heard = await page.evaluate(() => {
      clearInterval(window.listening);
      return window.heard;
    });
    for (const hz of [500, 1000, 1500]) {
      assert.ok(heard.some((h) => Math.abs(h - hz) < 30), `no ${hz} Hz heard (${heard.map(Math.round)})`);
    }
    // "Not Found!" ends with DOS's code for "file not found".
    assert.equal(run.status, 2);
    const log = await page.evaluate((n) => fenwaxPage.speakerLog.slice(n), from);
    const tones = log.filter((e) => e.on);
    // The timer's divisors give the frequencies to within a hertz.
    assert.deepEqual(tones.map((e) => Math.round(e.freqHz / 10) * 10), [500, 1000, 1500]);
    for (const e of log) assert.notEqual(e.audioTime, null, 'a switching not on the audio graph');
    // Scheduled on the audio clock at the machine's spacing: two ticks a tone
    // by the machine's own clock (more when a busy host gave the real clock
    // its ticks late), and the same spacing on the audio graph.
    for (let k = 1; k < tones.length; ++k) {
      const machineGap = tones[k].machineS - tones[k - 1].machineS;
      const gap = tones[k].audioTime - tones[k - 1].audioTime;
      assert.ok(machineGap > 2 * kTickS - 0.01, `tones ${machineGap} s apart on the machine`);
      assert.ok(Math.abs(gap - machineGap) < 0.01, `tones ${gap} s apart, ${machineGap} s on the machine`);
    }
  });

  // Drops `files` ({name: bytes}) on the page, as a person drags them there.
  // The page open, for a test run on its own.
  async function opened() {
    if (!page.url().startsWith(base)) {
      await page.goto(base);
      await page.evaluate(() => fenwaxPage.ready);
    }
  }
  async function drop(files) {
    await opened();
    await page.evaluate((list) => {
      const dt = new DataTransfer();
      for (const [name, b64] of list) {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        dt.items.add(new File([bytes], name));
      }
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true }));
    }, Object.entries(files).map(([n, b]) => [n, Buffer.from(b).toString('base64')]));
  }
  async function listing() {
    return page.$$eval('#files li', (items) => items.map((e) => ({
      dos: e.dataset.dos, name: e.dataset.name, sauce: e.querySelector('.sauce')?.textContent ?? '',
    })));
  }
  async function waitListing(test) {
    await page.waitForFunction(test, { timeout: 5000 });
    return listing();
  }

  // A pack of pieces that each print their own name on a line, so that the
  // screen after /E shows the DOS order: long names, names that differ only
  // in case, a shared stem, a folder and a path that climbs out of the root.
  const kStamp = new Date(2024, 4, 17, 13, 37, 30);
  const packFiles = {
    'Long Piece Name.ans': 'long piece name\r\n',
    'x84-e-killa.ans': 'killa\r\n',
    'Red.ans': 'Red\r\n',
    'RED.ANS': 'RED\r\n',
    'blocktronics-soap.ans': 'soap\r\n',
    'blocktronics-honey.ans': 'honey\r\n',
    'art/inner.ans': 'inner\r\n',
    '../climbed.ans': 'climbed\r\n',
    'note.txt': 'not played by /E.ANS\r\n',
  };
  function packZip() {
    const tree = {};
    for (const [name, text] of Object.entries(packFiles)) tree[name] = [Buffer.from(text), { mtime: kStamp }];
    return Buffer.from(fflate.zipSync(tree, { level: 6 }));
  }
  // The same pack as tar (and gzip'd) by the system's tar.
  function packTar(gzip) {
    const dir = mkdtempSync(join(tmpdir(), 'fenwax-tar-'));
    try {
      const inner = join(dir, 'in');
      for (const [name, text] of Object.entries(packFiles)) {
        const path = join(inner, name.replace('../', ''));
        execFileSync('mkdir', ['-p', dirname(path)]);
        writeFileSync(path, text);
      }
      const out = join(dir, gzip ? 'p.tar.gz' : 'p.tar');
      execFileSync('tar', [gzip ? '-czf' : '-cf', out, '-C', inner, '--mtime=2024-05-17 13:37:30',
                           ...Object.keys(packFiles).map((n) => n.replace('../', ''))]);
      return readFileSync(out);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  for (const kind of ['zip', 'tar', 'tar.gz']) {
    test(`a ${kind} dropped becomes drive C: with the native names and order`, async () => {
      const bytes = kind === 'zip' ? packZip() : packTar(kind === 'tar.gz');
      const name = 'pack.' + kind;
      await drop({ [name]: bytes });
      const files = await waitListing(() => document.querySelector('#files li[data-name="x84-e-killa.ans"]') &&
                                      !document.querySelector('#files li[data-dos="HARBOR.ANS"]'));
      const byName = Object.fromEntries(files.map((f) => [f.name, f.dos]));
      // The pack's own names beside their DOS names; the native program on
      // the same pack plays the same bytes by those DOS names.
      assert.equal(byName['Long Piece Name.ans'], 'LONGPI~1.ANS');
      assert.equal(byName['RED.ANS'], 'RED.ANS');
      assert.match(byName['Red.ans'], /^RED~\d\.ANS$/);
      assert.ok('climbed.ans' in byName, `the climbing path is not at the root (${Object.keys(byName)})`);
      assert.ok(!('inner.ans' in byName), 'a folder\'s file listed at the root');
      const want = nativeSnapshot('fenwax', ['--dir=' + name, '/S0', '/P', '/E.ANS'], { [name]: bytes });
      const i = await type('FENWAX /S0 /P /E.ANS');
      assert.equal(await matchCanvas(want), 0, 'the /E order is not the native one');
      await page.keyboard.press('Space');
      assert.equal((await ended(i)).status, 0);
    });
  }

  test('a long name typed at the prompt plays, as on a host', async () => {
    await drop({ 'pack.zip': packZip() });
    await waitListing(() => document.querySelector('#files li[data-name="Long Piece Name.ans"]'));
    const want = nativeSnapshot('fenwax', ['--dir=pack.zip', '/S0', '/P', 'LONGPI~1.ANS', 'ART\\INNER.ANS'],
                                { 'pack.zip': packZip() });
    const i = await type('FENWAX /S0 /P "long piece name.ans" art/inner.ans');
    assert.equal(await matchCanvas(want), 0, 'not the pieces named');
    await page.keyboard.press('Space');
    const run = await ended(i);
    assert.equal(run.status, 0, run.message);
  });

  test('a pack the PC cannot use gives one line and leaves drive C: as it was', async () => {
    await drop({ 'pack.zip': packZip() });
    await waitListing(() => document.querySelector('#files li[data-name="Long Piece Name.ans"]'));
    const zip = packZip();
    const damaged = Buffer.from(zip);
    damaged[30 + zip.readUInt16LE(26) + zip.readUInt16LE(28) + 2] ^= 0x55;  // the first entry's data
    const locked = Buffer.from(zip);  // the encryption flag set in every header
    for (let i = 0; i + 4 <= locked.length; ++i) {
      const sig = locked.readUInt32LE(i);
      if (sig === 0x04034b50) locked[i + 6] |= 1;
      if (sig === 0x02014b50) locked[i + 8] |= 1;
    }
    const tar = packTar(false);
    const cases = [
      ['damaged.zip', damaged, /damaged.zip is damaged/],
      ['locked.zip', locked, /locked.zip asks for a password/],
      ['short.tar', tar.subarray(0, 700), /short.tar is damaged/],
      ['short.tar.gz', packTar(true).subarray(0, 60), /short.tar.gz is damaged/],
      ['plain.zip', Buffer.from('just text, no zip'), /plain.zip is (damaged|not an archive)/],
    ];
    const before = await listing();
    for (const [name, bytes, line] of cases) {
      await page.evaluate(() => (document.getElementById('status').textContent = ''));
      await drop({ [name]: bytes });
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      const status = await page.$eval('#status', (e) => ({ text: e.textContent, error: e.classList.contains('error') }));
      assert.match(status.text, line);
      assert.ok(status.error && !status.text.includes('\n'), `not one error line: ${status.text}`);
      assert.deepEqual(await listing(), before, `${name} changed drive C:`);
    }
  });

  test('an entry larger than the PC opens is left out with one line', async () => {
    const big = fflate.zipSync({
      'big.ans': [new Uint8Array(64 * 1024 * 1024 + 1), { level: 1 }],
      'small.ans': Buffer.from('small\r\n'),
    });
    await drop({ 'big.zip': Buffer.from(big) });
    const files = await waitListing(() => document.querySelector('#files li[data-name="small.ans"]'));
    assert.deepEqual(files.map((f) => f.name), ['small.ans']);
    assert.match(await page.$eval('#status', (e) => e.textContent), /big\.ans is larger than the 64 MiB/);
  });

  test('entries deeper than DOS paths reach are left out with one line, as natively', async () => {
    const deep = Array.from({ length: 40 }, (_, k) => 'd' + k).join('/') + '/deep.ans';
    const long = 'x'.repeat(1100) + '.ans';
    const zip = Buffer.from(fflate.zipSync({ [deep]: Buffer.from('deep\r\n'), [long]: Buffer.from('long\r\n'),
                                             'kept.ans': Buffer.from('kept\r\n') }));
    await drop({ 'deep.zip': zip });
    const files = await waitListing(() => document.querySelector('#files li[data-name="kept.ans"]'));
    assert.deepEqual(files.map((f) => f.name), ['kept.ans']);
    assert.match(await page.$eval('#status', (e) => e.textContent),
                 /^deep\.zip: 2 entries left out: deeper than 32 folders or a path longer than 1024 bytes$/);
    assert.equal(await page.evaluate(() => fenwaxPage.readFile('kept.ans').length), 6);
  });

  test("SAUCE records are shown beside the pieces and under the screen", async () => {
    const sauce = (title, author, group, date) => {
      const r = Buffer.alloc(128, 0x20);
      r.write('SAUCE00', 0, 'latin1');
      r.write(title, 7, 'latin1');
      r.write(author, 42, 'latin1');
      r.write(group, 62, 'latin1');
      r.write(date, 82, 'latin1');
      r.fill(0, 90);
      r[94] = 1;  // character
      r[95] = 1;  // ANSi
      return r;
    };
    const piece = Buffer.concat([Buffer.from('sauced\r\n\x1a'), sauce('Harbour Lights', 'Ann', 'Blue', '19961126')]);
    await drop({ 'sauced piece.ans': piece });
    const files = await waitListing(() => document.querySelector('#files li[data-name="sauced piece.ans"] .sauce'));
    const entry = files.find((f) => f.name === 'sauced piece.ans');
    assert.equal(entry.sauce, 'Harbour Lights · by Ann / Blue · 1996-11-26');
    const i = await type('FENWAX /S9 /P "sauced piece.ans"');
    await page.waitForFunction(() => document.getElementById('piece').textContent.includes('Harbour Lights'));
    const shown = await page.$eval('#piece', (e) => e.textContent);
    assert.match(shown, /sauced piece\.ans.*Harbour Lights by Ann \(Blue, 1996-11-26\)/);
    await page.keyboard.press('Escape');
    await ended(i);
  });

  test('the prompt reads host options as the native programs do, anywhere before --', async () => {
    const pace = 20 * 2 * kTickS;
    await drop({ 'pace.ans': '\x1b[1m.'.repeat(20) });
    await waitListing(() => document.querySelector('#files li[data-dos="PACE.ANS"]'));
    // [command, what its run is: a status, its machine time, or the one line refused]
    const cases = [
      ['--clock=fast FENWAX /S2 PACE.ANS', { status: 0, machineS: pace }],
      ['FENWAX /S2 --clock=fast PACE.ANS', { status: 0, machineS: pace }],
      ['fenwax.exe --adapter=mono --clock=fast /S2 PACE.ANS', { status: 0, machineS: pace }],
      // The key at tick 30 ends the show at the next look (within one /S9 wait).
      ['FENWAX --clock=fast --keys=x@30 /S9 PACE.ANS', { status: 0, machineS: [30 * kTickS, 39 * kTickS] }],
      ['FENWAX --clock=fast -- --clock=real', { status: 2 }],
      ['FENWAX --display=window PACE.ANS', { line: /^--display is an option of the programs on a host, not of this page$/ }],
      ['FENWAX --snapshot=x.png PACE.ANS', { line: /^--snapshot is an option of the programs on a host/ }],
      ['FENWAX --bogus PACE.ANS', { line: /^unknown option --bogus/ }],
      ['FENWAX --clock=slow PACE.ANS', { line: /--clock.*real or fast/ }],
      ['SCREENSHOW --baud=2400', { line: /^--baud is an option of fenwax$/ }],
      ['--clock=fast DIR', { line: /^Bad command or file name$/ }],
    ];
    for (const [command, want] of cases) {
      const runs = await page.evaluate(() => fenwaxPage.runs.length);
      await page.evaluate((c) => fenwaxPage.run(c), command);
      const status = await page.$eval('#status', (e) => e.textContent);
      if (want.line) {
        assert.match(status, want.line, command);
        continue;
      }
      const run = await page.evaluate((n) => fenwaxPage.runs[n], runs);
      assert.equal(run.status, want.status, `${command}: ${status}`);
      if (want.machineS) {
        const [low, high] = Array.isArray(want.machineS)
          ? want.machineS : [want.machineS - 2 * kTickS, want.machineS + 2 * kTickS];
        assert.ok(run.machineS >= low && run.machineS <= high, `${command}: machine time ${run.machineS} s`);
      }
    }
  });

  test('--ice and --ice=auto: the canvas is the native picture', async () => {
    const sauce = Buffer.alloc(128, 0x20);
    sauce.write('SAUCE00', 0, 'latin1');
    sauce.fill(0, 90);
    sauce[94] = 1;
    sauce[95] = 1;
    sauce[105] = 1;  // iCE colours
    const art = Buffer.from('\x1b[5;1;33;45m bright \x1b[0;5;44m ground \x1b[0m\r\n', 'latin1');
    const files = { 'ice.ans': art, 'icesauce.ans': Buffer.concat([art, Buffer.from('\x1a'), sauce]) };
    await drop(files);
    await waitListing(() => document.querySelector('#files li[data-name="icesauce.ans"]'));
    const cases = [
      ['FENWAX --ice /P ICE.ANS', ['--ice', '/P', 'ICE.ANS']],
      ['--ice=auto FENWAX /P ICESAUCE.ANS', ['--ice=auto', '/P', 'ICESAUCE.ANS']],
    ];
    for (const [command, args] of cases) {
      const want = nativeSnapshot('fenwax', args, files);
      const i = await type(command);
      assert.equal(await matchCanvas(want), 0, `${command}: pixels unlike the native picture`);
      await page.keyboard.press('Space');
      assert.equal((await ended(i)).status, 0);
    }
  });

  // A show of 12 steps, each a line of its own and a wait of /S ticks.
  const steps = Array.from({ length: 12 }, (_, k) => `\x1b[1;3${k % 8}mstep ${k}\r\n`).join('');
  const canvasPixels = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  });
  const samePixels = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

  test('a pause holds the screen and the clock; keys typed meanwhile wait for the PC', async () => {
    await drop({ 'steps.ans': steps });
    await waitListing(() => document.querySelector('#files li[data-dos="STEPS.ANS"]'));
    const i = await type('FENWAX /S5 STEPS.ANS');
    await page.waitForFunction(() => fenwaxPage.machineS() > 0.5);
    await page.click('#pause');
    // The machine's time stands from the moment the pause is on.
    const t0 = await page.evaluate(() => fenwaxPage.machineS());
    const shown0 = await canvasPixels();
    assert.equal(await page.$eval('#speed', (e) => e.textContent), '/S5');
    await page.focus('#screen');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    // A few hundred frames of the page later nothing has moved.
    const frames = await page.evaluate(() => fenwaxPage.frames);
    await page.waitForFunction(() => {
      window.ticked = (window.ticked ?? 0) + 1;
      return window.ticked % 30 === 0;
    }, { polling: 'raf' });
    const t1 = await page.evaluate(() => fenwaxPage.machineS());
    assert.equal(t1, t0, 'the machine\'s clock went on during the pause');
    assert.ok(samePixels(await canvasPixels(), shown0), 'the screen changed during the pause');
    assert.equal(await page.$eval('#speed', (e) => e.textContent), '/S5', 'keys reached the PC during the pause');
    assert.equal(await page.$eval('#pause', (e) => e.getAttribute('aria-pressed')), 'true');
    // Going on, the PC takes the arrows it was given: two steps quicker.
    await page.click('#pause');
    await page.waitForFunction(() => document.getElementById('speed').textContent === '/S3');
    assert.ok(await page.evaluate((f) => fenwaxPage.frames >= f, frames));
    await page.keyboard.press('Escape');
    assert.equal((await ended(i)).status, 0);
  });

  test('a seek lands on the screen that playing to that moment shows, keys and all', async () => {
    await drop({ 'steps.ans': steps });
    await waitListing(() => document.querySelector('#files li[data-dos="STEPS.ANS"]'));
    // Played (the arrows quickening it on the way) and paused at some moment:
    // the screen there, and the moment.
    const i = await type('FENWAX /S6 STEPS.ANS');
    await page.waitForFunction(() => fenwaxPage.machineS() > 0.5);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => fenwaxPage.machineS() > 1.6);
    await page.click('#pause');
    assert.equal(await page.$eval('#speed', (e) => e.textContent), '/S4');
    const at = await page.evaluate(() => fenwaxPage.machineS());
    const played = await canvasPixels();
    // Back to the start and then to that moment, the pause kept.
    await page.evaluate(() => fenwaxPage.seek(0.2));
    await page.evaluate((t) => fenwaxPage.seek(t), at);
    await page.waitForFunction(() => fenwaxPage.frames > 0 && document.getElementById('moment').textContent !== '');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const seeked = await canvasPixels();
    assert.ok(samePixels(seeked, played), `the screen at ${at} s differs after the seek`);
    assert.equal(await page.$eval('#speed', (e) => e.textContent), '/S4', 'the arrows were not played again');
    assert.ok(await page.evaluate(() => fenwaxPage.machineS()) - at < 1e-3, 'the seek went past the moment');
    // Going on from there, the show plays on.
    const last = (await page.evaluate(() => fenwaxPage.runs.length)) - 1;
    await page.click('#pause');
    await page.waitForFunction((t) => fenwaxPage.machineS() > t, {}, at + 0.3);
    await page.keyboard.press('Escape');
    assert.equal((await ended(last)).status, 0);
    assert.equal((await ended(i)).status, 0, 'the show seeked from did not end');
  });

  test('a seek deep into a long ANSImation lands within moments', { skip: !existsSync(join(root, '../shared/art/blocktronics-rad-piranha.ans')) && 'no ../shared/art' }, async (t) => {
    const art = readFileSync(join(root, '../shared/art/blocktronics-rad-piranha.ans'));
    await drop({ 'piranha.ans': art });
    await waitListing(() => document.querySelector('#files li[data-dos="PIRANHA.ANS"]'));
    const i = await type('FENWAX /S1 PIRANHA.ANS');
    await page.click('#pause');
    const took = await page.evaluate(async () => {
      const t0 = performance.now();
      await fenwaxPage.seek(400);
      return performance.now() - t0;
    });
    t.diagnostic(`a seek to 400 s of the show took ${took.toFixed(0)} ms`);
    assert.ok(await page.evaluate(() => fenwaxPage.machineS()) >= 400);
    await page.click('#pause');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !fenwaxPage.running);
    assert.equal((await ended(i)).status, 0);
  });

  test('drive C: stays across a reload until it is emptied; the samples come back then', async () => {
    await drop({ 'pack.zip': packZip() });
    await waitListing(() => document.querySelector('#files li[data-name="Long Piece Name.ans"]'));
    await page.evaluate(() => fenwaxPage.driveSaved);
    const before = await listing();
    const stamp = await page.evaluate(() => fenwaxPage.readFile('x84-e-killa.ans').length);
    // Opened again (without a command after "#", which would start at once).
    const reload = async () => {
      await page.goto(base + '?again=' + Date.now());
      await page.evaluate(() => fenwaxPage.ready);
    };
    await reload();
    assert.deepEqual(await listing(), before, 'drive C: is not as it was before the reload');
    assert.equal(await page.evaluate(() => fenwaxPage.readFile('x84-e-killa.ans').length), stamp);
    // The pieces play by their long names after the reload too.
    const want = nativeSnapshot('fenwax', ['--dir=pack.zip', '/S0', '/P', 'LONGPI~1.ANS'], { 'pack.zip': packZip() });
    const i = await type('FENWAX /S0 /P "Long Piece Name.ans"');
    assert.equal(await matchCanvas(want), 0);
    await page.keyboard.press('Space');
    await ended(i);
    await page.click('#empty');
    await page.waitForFunction(() => document.querySelectorAll('#files li').length === 0);
    await page.evaluate(() => fenwaxPage.driveSaved);
    await reload();
    const names = (await listing()).map((f) => f.dos);
    assert.ok(names.includes('HARBOR.ANS') && !names.includes('LONGPI~1.ANS'), `after emptying: ${names}`);
  });

  test('the canvas is scaled by whole numbers only', async () => {
    await opened();
    const scales = [];
    for (const [width, height, dpr] of [[1400, 900, 1], [1000, 700, 1], [700, 520, 1], [1400, 900, 1.5], [2600, 1300, 1]]) {
      await page.setViewport({ width, height, deviceScaleFactor: dpr });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const got = await page.evaluate(() => {
        const c = document.getElementById('screen');
        const box = c.getBoundingClientRect();
        return { x: (box.width * devicePixelRatio) / c.width, y: (box.height * devicePixelRatio) / c.height,
                 fits: box.right <= innerWidth };
      });
      assert.ok(Number.isInteger(Math.round(got.x * 1000) / 1000) && Math.abs(got.x - Math.round(got.x)) < 1e-3,
                `${width}x${height}@${dpr}: scaled by ${got.x}`);
      assert.ok(Math.abs(got.x - got.y) < 1e-3, `${width}x${height}@${dpr}: ${got.x} across, ${got.y} down`);
      assert.ok(got.fits, `${width}x${height}@${dpr}: wider than the window`);
      scales.push(Math.round(got.x));
    }
    assert.ok(scales.some((s) => s > 1), `never larger than 1:1 (${scales})`);
    await page.setViewport({ width: 1400, height: 900 });
  });

  test('a link with a pack and a moment: the native picture of that moment, and the link copied back', async () => {
    const show = Array.from({ length: 6 }, (_, k) => `\x1b[1;3${k + 1}mstep ${k}\r\n`).join('');
    const zip = Buffer.from(fflate.zipSync({ 'Steps Show.ans': Buffer.from(show) }));
    extra['/packs/steps.zip'] = zip;
    // 1.5 s: three steps of 9 ticks shown, the next one 0.45 s away.
    const want = nativeMoment(['--dir=steps.zip', '/S9', 'STEPSS~1.ANS'], { 'steps.zip': zip }, 1.5);
    await page.goto(base + '?pack=packs/steps.zip&at=1.5#FENWAX /S9 "Steps Show.ans"');
    await page.evaluate(() => fenwaxPage.ready);
    await page.waitForFunction(() => fenwaxPage.runs.length === 1);
    assert.equal(await matchCanvas(want, 2000), 0, 'not the native picture of that moment');
    await page.click('#pause');
    const link = await page.evaluate(() => fenwaxPage.link());
    const at = await page.evaluate(() => fenwaxPage.machineS());
    const url = new URL(link);
    assert.equal(url.searchParams.get('pack'), 'packs/steps.zip');
    assert.ok(Math.abs(Number(url.searchParams.get('at')) - at) < 0.01, `${link} at ${at} s`);
    assert.equal(decodeURIComponent(url.hash), '#FENWAX /S9 "Steps Show.ans"');
    await page.click('#copy');
    assert.equal(await page.$eval('#link', (e) => e.value), link);
    await page.click('#pause');
    await page.focus('#screen');
    await page.keyboard.press('Escape');
    await ended(0);
  });

  test("a link's pack of another site is refused and never fetched", async () => {
    const asked = [];
    const listen = (r) => asked.push(r.url());
    page.on('request', listen);
    await page.goto(base + '?pack=http://127.0.0.2:9/x.zip#FENWAX /S1 X.ANS');
    await page.evaluate(() => fenwaxPage.ready);
    page.off('request', listen);
    assert.deepEqual(asked.filter((u) => !u.startsWith(base)), []);
    assert.match(await page.$eval('#status', (e) => e.textContent), /not on this page's site/);
    assert.equal(await page.evaluate(() => fenwaxPage.runs.length), 0, 'the command ran without its pack');
  });

  test('--font and --aspect: the adapters\' fonts and the 4:3 shape as in the native pictures', async () => {
    // Line drawing (the ninth column repeats C0h-DFh), a block and letters.
    const files = { 'look.ans': Buffer.from('\x1b[1;36m\xda\xc4\xc4\xbf \xdb\xdc\xdf Look\r\n\xc0\xc4\xc4\xd9 \xb0\xb1\xb2 9x16\r\n', 'latin1') };
    await drop(files);
    await waitListing(() => document.querySelector('#files li[data-name="look.ans"]'));
    const cases = [
      ['--font=cga', 640, 200], ['--font=ega', 640, 350], ['--font=vga9', 720, 400],
      ['--adapter=mono', 720, 350], ['--font=vga --aspect=4:3', 640, 480],
      ['--font=vga9 --aspect=4:3', 720, 540],
    ];
    for (const [options, width, height] of cases) {
      const args = [...options.split(' '), '/P', 'LOOK.ANS'];
      const want = nativeSnapshot('fenwax', args, files);
      const i = await type(`FENWAX ${options} /P LOOK.ANS`);
      assert.equal(await matchCanvas(want), 0, `${options}: pixels unlike the native picture`);
      assert.deepEqual(await page.$eval('#screen', (c) => [c.width, c.height]), [width, height], options);
      await page.keyboard.press('Space');
      assert.equal((await ended(i)).status, 0);
    }
    for (const [command, line] of [['FENWAX --font=my.psf LOOK.ANS', /^--font=FILE is for the programs on a host/],
                                   ['FENWAX --aspect=auto LOOK.ANS', /^--aspect=auto is for the programs on a host/]]) {
      await page.evaluate((c) => fenwaxPage.run(c), command);
      assert.match(await page.$eval('#status', (e) => e.textContent), line);
    }
  });

  // The gallery's thumbnails against the native --each --snapshot pictures of
  // the same pieces, each drawn small the same way in the page.
  async function checkGallery(t, files) {
    const dir = mkdtempSync(join(tmpdir(), 'fenwax-each-'));
    const want = {};
    try {
      for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
      execFileSync(join(nativeDir, 'apps', 'fenwax'),
                   ['--each', '--display=none', '--clock=fast', '--font=vga', '--snapshot=%n.png', '/S0', '/E.ANS'],
                   { cwd: dir });
      for (const name of Object.keys(files)) {
        const png = join(dir, name.replace(/\.[^.]*$/, '') + '.png');
        if (/\.ans$/i.test(name)) want[name] = 'data:image/png;base64,' + readFileSync(png).toString('base64');
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    await page.evaluate(() => fenwaxPage.emptyDrive());
    await drop(files);
    await page.waitForFunction((n) => document.querySelectorAll('#files li').length === n, {}, Object.keys(files).length);
    const ms = await page.evaluate(() => fenwaxPage.gallery());
    t.diagnostic(`${Object.keys(files).length} thumbnails in ${ms.toFixed(0)} ms`);
    const unlike = await page.evaluate(async (want) => {
      const out = [];
      for (const [name, url] of Object.entries(want)) {
        const thumb = fenwaxPage.thumbnails[name];
        if (!thumb) {
          out.push(name + ': no thumbnail');
          continue;
        }
        const img = new Image();
        img.src = url;
        await img.decode();
        const full = document.createElement('canvas');
        full.width = img.width;
        full.height = img.height;
        full.getContext('2d').drawImage(img, 0, 0);
        const small = document.createElement('canvas');
        small.width = thumb.width;
        small.height = Math.round((img.height * thumb.width) / img.width);
        small.getContext('2d').drawImage(full, 0, 0, small.width, small.height);
        if (small.height !== thumb.height) {
          out.push(`${name}: ${thumb.height} rows, ${small.height} natively`);
          continue;
        }
        const a = small.getContext('2d').getImageData(0, 0, small.width, small.height).data;
        const b = thumb.getContext('2d').getImageData(0, 0, thumb.width, thumb.height).data;
        let diff = 0;
        for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) ++diff;
        if (diff) out.push(`${name}: ${diff} values differ`);
      }
      return out;
    }, want);
    assert.deepEqual(unlike, []);
  }

  test('the gallery: a thumbnail of each piece, the native picture drawn small; a click plays it', async (t) => {
    await opened();
    const files = {
      'steps.ans': Buffer.from(Array.from({ length: 6 }, (_, k) => `\x1b[1;3${k + 1}mstep ${k}\r\n`).join('')),
      'Long Piece Name.ans': Buffer.from('\x1b[44;1;33m long name \x1b[0m\r\n\xdb\xdb\xb2\xb1\xb0', 'latin1'),
      'note.txt': Buffer.from('a note\r\n'),
    };
    await checkGallery(t, files);
    assert.equal(await page.$$eval('#gallery figure', (f) => f.length), 3);
    const runs = await page.evaluate(() => fenwaxPage.runs.length);
    await page.click('#gallery figure[data-name="Long Piece Name.ans"]');
    await page.waitForFunction((n) => fenwaxPage.runs.length > n, {}, runs);
    assert.equal(await page.evaluate((n) => fenwaxPage.runs[n].command, runs), 'FENWAX /S1 "Long Piece Name.ans"');
    assert.equal((await ended(runs)).status, 0);
  });

  const artDir = join(root, '../shared/art');
  test("the gallery of ../shared/art", { skip: !existsSync(artDir) && 'no ../shared/art' }, async (t) => {
    const files = {};
    for (const name of readdirSync(artDir)) if (/\.(ans|asc|diz)$/i.test(name)) files[name] = readFileSync(join(artDir, name));
    await checkGallery(t, files);
  });

  // The rows of the native --canvas picture (the rows that went off the top,
  // then the screen) from row `from` on, one screen high, as a data URL; with
  // `shown` only that many of them, black below (a screen since cleared).
  function canvasRows(dataUrl, from, shown = 25) {
    return page.evaluate(async (url, from, shown) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const out = document.createElement('canvas');
      out.width = img.width;
      out.height = 25 * 16;
      const o2d = out.getContext('2d');
      o2d.fillStyle = '#000';
      o2d.fillRect(0, 0, out.width, out.height);
      o2d.drawImage(img, 0, from * 16, img.width, shown * 16, 0, 0, img.width, shown * 16);
      return { url: out.toDataURL(), height: img.height };
    }, dataUrl, from, shown);
  }
  function nativeCanvas(args, files) {
    const dir = mkdtempSync(join(tmpdir(), 'fenwax-canvas-'));
    try {
      for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
      execFileSync(join(nativeDir, 'apps', 'fenwax'),
                   ['--display=none', '--clock=fast', '--canvas=canvas.png', ...args], { cwd: dir });
      return 'data:image/png;base64,' + readFileSync(join(dir, 'canvas.png')).toString('base64');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  test('the wheel and the scroll bar look back at the rows that went off the top; the PC plays on', async () => {
    // 40 numbered rows in turning colours: 16 of them go off the top.
    const rows = Array.from({ length: 40 }, (_, k) => `\x1b[1;3${1 + (k % 7)}mrow ${k} ${'#'.repeat(k)}\r\n`).join('');
    const files = { 'rows.ans': rows };
    const whole = nativeCanvas(['/S0', '/P', 'ROWS.ANS'], files);
    await drop(files);
    await waitListing(() => document.querySelector('#files li[data-dos="ROWS.ANS"]'));
    const i = await type('FENWAX /S0 /P ROWS.ANS');
    await page.waitForFunction(() => fenwaxPage.rowsKept() >= 16);
    const kept = await page.evaluate(() => fenwaxPage.rowsKept());
    const live = await canvasRows(whole, kept);
    assert.equal(live.height, (kept + 25) * 16, 'the page kept other rows than the native canvas');
    assert.equal(await matchCanvas(live.url), 0, 'the live screen');
    await page.waitForFunction((k) => fenwaxPage.scrollBar?.kept === k, {}, kept);
    const bar0 = await page.evaluate(() => fenwaxPage.scrollBar);
    assert.ok(bar0.max > 0 && Math.abs(bar0.top - bar0.max) <= 1, `the bar stands at the bottom (${JSON.stringify(bar0)})`);

    // A notch up the wheel over the screen: three rows older, the bar with it.
    const box = await page.$eval('#screen', (c) => { const b = c.getBoundingClientRect(); return { x: b.x + b.width / 2, y: b.y + b.height / 2 }; });
    await page.mouse.move(box.x, box.y);
    const scrollY = await page.evaluate(() => window.scrollY);
    await page.mouse.wheel({ deltaY: -100 });
    await page.waitForFunction(() => fenwaxPage.scrolledBack() === 3);
    assert.equal(await matchCanvas((await canvasRows(whole, kept - 3)).url), 0, 'three rows back');
    await page.waitForFunction(() => fenwaxPage.scrollBar.back === 3);
    const bar1 = await page.evaluate(() => fenwaxPage.scrollBar);
    assert.ok(bar1.top < bar0.top, `the bar did not move up (${bar1.top} from ${bar0.top})`);
    assert.equal(await page.evaluate(() => window.scrollY), scrollY, 'the wheel scrolled the page');
    // As far as it goes: the oldest row at the top, the bar at its top.
    await page.mouse.wheel({ deltaY: -5000 });
    await page.waitForFunction((k) => fenwaxPage.scrolledBack() === k, {}, kept);
    assert.equal(await matchCanvas((await canvasRows(whole, 0)).url), 0, 'the oldest rows');
    await page.waitForFunction(() => fenwaxPage.scrollBar.top === 0);

    // The PC plays on underneath, the view staying where it is.
    const t0 = await page.evaluate(() => fenwaxPage.machineS());
    await page.waitForFunction((t) => fenwaxPage.machineS() > t + 0.2, {}, t0);
    assert.equal(await page.evaluate(() => fenwaxPage.scrolledBack()), kept, 'the view moved by itself');

    // The bar dragged: half-way up it, the rows there; at its bottom the live screen.
    const dragBar = (part) => page.evaluate((part) => {
      const bar = document.getElementById('scrollbar');
      bar.scrollTop = Math.round((bar.scrollHeight - bar.clientHeight) * part);
    }, part);
    await dragBar(0.5);
    await page.waitForFunction((k) => fenwaxPage.scrolledBack() < k, {}, kept);
    const back = await page.evaluate(() => fenwaxPage.scrolledBack());
    assert.ok(Math.abs(back - kept / 2) <= 1, `half-way up the bar: ${back} rows of ${kept} back`);
    assert.equal(await matchCanvas((await canvasRows(whole, kept - back)).url), 0, 'half-way up');
    await dragBar(1);
    await page.waitForFunction(() => fenwaxPage.scrolledBack() === 0);
    assert.equal(await matchCanvas(live.url), 0, 'the live screen back at the bottom');

    // Scrolled back, a key still reaches the PC (it ends the pause at the
    // end); after the piece its rows are still there to look at.
    await page.mouse.wheel({ deltaY: -100 });
    await page.waitForFunction(() => fenwaxPage.scrolledBack() === 3);
    await page.focus('#screen');
    await page.keyboard.press('Space');
    assert.equal((await ended(i)).status, 0);
    assert.equal(await page.evaluate(() => fenwaxPage.scrolledBack()), 3);
    // (Its screen is cleared as the program leaves.)
    assert.equal(await matchCanvas((await canvasRows(whole, kept - 3, 3)).url), 0, 'after the piece');
    await page.mouse.move(box.x, box.y);
    await page.mouse.wheel({ deltaY: 5000 });
    await page.waitForFunction(() => fenwaxPage.scrolledBack() === 0 && fenwaxPage.scrollBar.back === 0);
  });

  test('no error on the page', () => {
    assert.deepEqual(problems, []);
  });
});
