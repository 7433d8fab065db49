// The page around the PC: the DOS prompt where a command is typed, drive C:
// (an in-memory folder: our samples, the files picked or dropped, or a pack
// unpacked, kept in the browser's IndexedDB across visits), the canvas the
// PC's frames are put on at a whole-number scale, the timeline (pause, a
// seek to any moment, the speed step), the PC keyboard from key events, and
// the speaker in Web Audio. The PC itself is fenwax.wasm (web/page_main.cpp).
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const screen2d = canvas.getContext('2d');
  const scrollBar = $('scrollbar');  // beside the screen: the rows that went off its top
  const scrollRows = $('scrollbar-rows');
  const commandInput = $('command');
  const statusLine = $('status');
  const drive = '/c';

  // What the tests of the page read (web/test/page.test.mjs).
  const page = (window.fenwaxPage = {
    ready: null,      // a promise: the PC is there
    readyMs: null,    // when it was there (performance.now(), from the page's start)
    running: null,    // the command of the program that runs
    runs: [],         // {command, status, startMs, endMs, machineS}
    speakerLog: [],   // {machineS, on, freqHz, audioTime} of each switching
    frames: 0,        // frames put on the canvas
    run: null,        // run(line): the promise of one command's end
    readFile: null,   // readFile(name): the bytes of a file of drive C:
    audio: null,      // {ctx, osc, gain} once sound has started
    pause: null,      // pause(on): the machine's clock stopped or going on
    seek: null,       // seek(seconds): the promise of the show standing at that moment
    machineS: null,   // machineS(): the running machine's time, -1 when none runs
    driveSaved: null, // a promise: drive C: is in IndexedDB as it is now (or gone from it, emptied)
    emptyDrive: null, // emptyDrive(): drive C: emptied, and nothing of it kept
    scrolledBack: null, // scrolledBack(): how many rows up from the live screen the canvas shows
    rowsKept: null,   // rowsKept(): the rows of the piece that went off the top
    scrollBar: null,  // {kept, back, top, max}: the scroll bar as last set
  });

  function say(text, isError) {
    statusLine.textContent = text;
    statusLine.classList.toggle('error', !!isError);
  }

  // ---- The speaker: one square wave whose frequency and gain follow the
  // switchings, at the machine's times carried to the audio clock through
  // the host's (performance.now()).
  let audio = null;
  const kLatencyS = 0.05;
  const kVolume = 0.12;
  const kDriftS = 0.02;  // the most the two clocks may part before the link is taken again

  function startAudio() {
    if (audio) {
      if (audio.ctx.state === 'suspended') audio.ctx.resume();
      return;
    }
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    const ctx = new Ctx();
    const osc = ctx.createOscillator();
    osc.type = 'square';
    const gain = ctx.createGain();
    gain.gain.value = 0;
    osc.connect(gain).connect(ctx.destination);
    osc.start();
    audio = { ctx, osc, gain, link: null };
    page.audio = audio;
  }

  // Where host time `hostMs` lies on the audio clock, from a link between the
  // two clocks taken once a run (and again if they have drifted apart).
  function audioTimeOf(hostMs) {
    const ctx = audio.ctx;
    const stamp = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : {};
    const now = stamp.performanceTime
      ? { audioS: stamp.contextTime, hostMs: stamp.performanceTime }
      : { audioS: ctx.currentTime, hostMs: performance.now() };
    const linked = (l, ms) => l.audioS + (ms - l.hostMs) / 1000;
    if (!audio.link || Math.abs(linked(audio.link, now.hostMs) - now.audioS) > kDriftS) {
      audio.link = now;
    }
    return linked(audio.link, hostMs) + kLatencyS;
  }

  function speakerEvent(machineS, hostMs, on, freqHz) {
    const entry = { machineS, on: !!on, freqHz, audioTime: null };
    page.speakerLog.push(entry);
    if (!audio || audio.ctx.state !== 'running') return;
    const t = Math.max(audio.ctx.currentTime, audioTimeOf(hostMs));
    const audible = on && freqHz >= 20 && freqHz <= 20000;
    if (audible) audio.osc.frequency.setValueAtTime(freqHz, t);
    audio.gain.gain.setValueAtTime(audible ? kVolume : 0, t);
    entry.audioTime = t;
  }

  for (const kind of ['pointerdown', 'keydown']) {
    window.addEventListener(kind, startAudio, { capture: true });
  }

  // ---- Drive C:
  let Module = null;

  // The files of drive C: by their own names, each with the DOS name the PC
  // knows it by (an alias for a name that is no 8.3 name) when that differs,
  // and its SAUCE record's title, author, group and date.
  function sauceLine(title, author, group, date) {
    const by = [author, group].filter((x) => x).join(' / ');
    const when = /^\d{8}$/.test(date) ? `${date.slice(0, 4)}-${date.slice(4, 6)}-${date.slice(6)}` : '';
    return [title, by && 'by ' + by, when].filter((x) => x).join(' · ');
  }
  function listFiles() {
    const list = $('files');
    list.textContent = '';
    const listing = Module.UTF8ToString(Module._fenwax_drive_listing());
    for (const line of listing.split('\n')) {
      if (!line) continue;
      const [dosName, size, hostName, title, author, group, date] = line.split('\t');
      const li = document.createElement('li');
      li.dataset.dos = dosName;
      li.dataset.name = hostName;
      const n = document.createElement('span');
      n.className = 'name';
      n.textContent = hostName;
      if (dosName !== hostName.toUpperCase()) {
        const d = document.createElement('small');
        d.className = 'dos';
        d.textContent = ' ' + dosName;
        n.append(d);
      }
      const s = document.createElement('span');
      s.className = 'size';
      s.textContent = size;
      li.append(n, s);
      const about = sauceLine(title, author, group, date);
      if (about) {
        const a = document.createElement('small');
        a.className = 'sauce';
        a.textContent = about;
        li.append(a);
      }
      li.title = 'play ' + hostName;
      li.addEventListener('click', () => {
        if (page.running) return;
        commandInput.value = 'FENWAX /S1 ' + quoted(hostName);
        commandInput.focus();
      });
      list.append(li);
    }
  }

  // ---- Drive C: in the browser's IndexedDB: its folders and files as they
  // are after each change, read back when the page opens. Nothing leaves the
  // browser.
  const kStore = 'drive';
  function openStore() {
    return new Promise((resolve, reject) => {
      const req = indexedDB.open('fenwax', 1);
      req.onupgradeneeded = () => req.result.createObjectStore(kStore);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  }
  async function storeDo(mode, work) {
    const db = await openStore();
    try {
      return await new Promise((resolve, reject) => {
        const tx = db.transaction(kStore, mode);
        const result = work(tx.objectStore(kStore));
        tx.oncomplete = () => resolve(result.result);
        tx.onerror = () => reject(tx.error);
      });
    } finally {
      db.close();
    }
  }
  // The folders and files under /c, each {path, folder, data, mtimeMs}.
  function driveTree() {
    const out = [];
    const walk = (dir, rel) => {
      for (const name of Module.FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const path = dir + '/' + name;
        const st = Module.FS.stat(path);
        const r = rel ? rel + '/' + name : name;
        if (Module.FS.isDir(st.mode)) {
          out.push({ path: r, folder: true, mtimeMs: st.mtime.getTime() });
          walk(path, r);
        } else {
          out.push({ path: r, folder: false, data: Module.FS.readFile(path), mtimeMs: st.mtime.getTime() });
        }
      }
    };
    walk(drive, '');
    return out;
  }
  function saveDrive() {
    page.driveSaved = storeDo('readwrite', (s) => s.put(driveTree(), 'c')).catch((e) => {
      say('drive C: is not kept: ' + e, true);
    });
    return page.driveSaved;
  }
  function clearFolder(dir) {
    for (const name of Module.FS.readdir(dir)) {
      if (name === '.' || name === '..') continue;
      const path = dir + '/' + name;
      if (Module.FS.isDir(Module.FS.stat(path).mode)) {
        clearFolder(path);
        Module.FS.rmdir(path);
      } else {
        Module.FS.unlink(path);
      }
    }
  }
  // Drive C: replaced by `entries` ({path, folder, data, mtimeMs}, folders
  // before what they hold).
  function fillDrive(entries) {
    clearFolder(drive);
    const stamps = [];
    for (const e of entries) {
      const path = drive + '/' + e.path;
      if (e.folder) Module.FS.mkdir(path);
      else Module.FS.writeFile(path, e.data);
      if (e.mtimeMs) stamps.push([path, e.mtimeMs]);
    }
    // Files first, folders after: writing into a folder changes its time.
    for (const [path, ms] of stamps.reverse()) Module.FS.utime(path, ms, ms);
  }
  // Read while the PC loads; put on drive C: once it is there.
  const keptDrive = storeDo('readonly', (s) => s.get('c')).catch((e) => {
    say('drive C: of the last visit cannot be read: ' + e, true);
    return null;
  });
  async function restoreDrive() {
    const kept = await keptDrive;
    if (kept) fillDrive(kept);
  }
  page.emptyDrive = async () => {
    if (page.running) return false;
    clearFolder(drive);
    listFiles();
    page.driveSaved = storeDo('readwrite', (s) => s.delete('c'));
    await page.driveSaved;
    say('drive C: is empty, and nothing of it is kept');
    return true;
  };

  // A pack dropped or picked becomes drive C:, as a pack named by --dir is;
  // any other file is put on it beside what is there.
  async function addFiles(files) {
    const added = [];
    const refused = [];
    const lines = [];
    for (const file of files) {
      if (page.running) {
        refused.push(file.name);
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (window.fenwaxPacks.isPack(file.name)) {
        const pack = window.fenwaxPacks.unpack(file.name, bytes);
        if (pack.error) {
          lines.push(pack.error);
          continue;
        }
        fillDrive([...pack.folders.map((f) => ({ ...f, folder: true })), ...pack.files]);
        added.length = 0;
        lines.push(...pack.left);
        added.push(`${file.name} (${pack.files.length} files)`);
        continue;
      }
      const path = drive + '/' + file.name;
      Module.FS.writeFile(path, bytes);
      if (file.lastModified) Module.FS.utime(path, file.lastModified, file.lastModified);
      added.push(file.name);
    }
    listFiles();
    if (added.length) {
      linkPack = null;  // drive C: is no longer the link's pack alone
      saveDrive();
    }
    if (refused.length) lines.push('not put on drive C: while a program runs: ' + refused.join(', '));
    if (lines.length) say(lines.join('; '), true);
    else if (added.length) say('on drive C: ' + added.join(', '));
  }

  $('picker').addEventListener('change', (e) => {
    addFiles(Array.from(e.target.files)).then(() => (e.target.value = ''));
  });
  const driveBox = $('drive');
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    driveBox.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => driveBox.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    driveBox.classList.remove('dragging');
    if (e.dataTransfer && e.dataTransfer.files.length) addFiles(Array.from(e.dataTransfer.files));
  });

  // ---- The screen: frames put on the canvas when the PC has a new one or
  // its blink phase has changed, at the largest whole-number scale that fits
  // (every pixel of the PC the same number of screen pixels: even strokes).
  function fitCanvas() {
    const w = canvas.width;
    const h = canvas.height;
    const dpr = window.devicePixelRatio || 1;
    // The width of the page (drive C: goes below the screen when they do not
    // fit side by side) and the height left for the timeline and the prompt.
    const room = Math.max(w, window.innerWidth - 48 - scrollBar.offsetWidth);
    const roomH = Math.max(h, window.innerHeight - 190);
    // Scaled in device pixels, so that a whole number there is whole on the screen.
    const scale = Math.max(1, Math.floor(Math.min((room * dpr) / w, (roomH * dpr) / h)));
    canvas.style.width = (w * scale) / dpr + 'px';
    canvas.style.height = (h * scale) / dpr + 'px';
    page.scale = scale;
  }
  window.addEventListener('resize', fitCanvas);

  function drawFrame() {
    if (Module) {
      const ptr = Module._fenwax_frame(performance.now());
      if (ptr) {
        const w = Module._fenwax_frame_width();
        const h = Module._fenwax_frame_height();
        if (canvas.width !== w || canvas.height !== h) {
          canvas.width = w;
          canvas.height = h;
          fitCanvas();
        }
        const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, ptr, w * h * 4);
        screen2d.putImageData(new ImageData(pixels, w, h), 0, 0);
        page.frames++;
      }
      showScrollBar();
      showTimeline();
    }
    requestAnimationFrame(drawFrame);
  }

  // ---- Looking back: the mouse wheel over the screen and the scroll bar
  // beside it scroll through the rows that went off the top of the screen,
  // input the PC never sees (it goes on playing underneath); at the bottom the
  // canvas shows the live screen again. The bar holds a row of the screen's
  // height for each row kept and each row of the screen, and stands at the
  // bottom while the canvas is live.
  const kScreenRows = 25;
  const kRowsPerNotch = 3;   // as the window's and the terminal's wheel
  const kPixelsPerNotch = 100;
  let wheelRows = 0;         // the part of a row the wheel has moved so far
  let barShows = null;       // {kept, back, rowPx} the bar was last set to
  let barTop = null;         // the bar's scrollTop as set from here
  function scrollBy(rows) {
    // Called directly, not through ccall, as the keys are.
    if (rows !== 0 && Module._fenwax_scroll(rows)) showScrollBar();
  }
  function showScrollBar() {
    const kept = Module._fenwax_scroll_rows();
    const back = Module._fenwax_scrolled_back();
    const rowPx = scrollBar.clientHeight / kScreenRows;
    if (barShows && barShows.kept === kept && barShows.back === back && barShows.rowPx === rowPx) return;
    barShows = { kept, back, rowPx };
    scrollRows.style.height = (kept + kScreenRows) * rowPx + 'px';
    scrollBar.scrollTop = (kept - back) * rowPx;
    barTop = scrollBar.scrollTop;
    page.scrollBar = { kept, back, top: barTop, max: scrollBar.scrollHeight - scrollBar.clientHeight };
  }
  scrollBar.addEventListener('scroll', () => {
    if (!Module || scrollBar.scrollTop === barTop) return;  // set from here
    const kept = Module._fenwax_scroll_rows();
    const rowPx = scrollBar.clientHeight / kScreenRows;
    const atBottom = scrollBar.scrollTop >= scrollBar.scrollHeight - scrollBar.clientHeight - 1;
    const want = atBottom ? 0 : Math.max(0, kept - Math.round(scrollBar.scrollTop / rowPx));
    barTop = scrollBar.scrollTop;
    scrollBy(want - Module._fenwax_scrolled_back());
  });
  canvas.addEventListener('wheel', (e) => {
    if (!Module || !Module._fenwax_scroll_rows()) return;  // nothing to look back at: the page scrolls
    e.preventDefault();  // the page itself stays where it is
    const notches = e.deltaMode === 1 ? e.deltaY / 3 : e.deltaMode === 2 ? e.deltaY * 8 : e.deltaY / kPixelsPerNotch;
    wheelRows -= notches * kRowsPerNotch;  // down the wheel: towards the live screen
    const rows = Math.trunc(wheelRows);
    wheelRows -= rows;
    scrollBy(rows);
  }, { passive: false });
  page.scrolledBack = () => Module._fenwax_scrolled_back();
  page.rowsKept = () => Module._fenwax_scroll_rows();

  // ---- The timeline: the machine's moment, pause and go on, a seek, and the
  // show's speed step.
  const pauseButton = $('pause');
  const seekBar = $('seek');
  const momentText = $('moment');
  const speedText = $('speed');
  const pieceText = $('piece');
  let seeking = false;  // the bar is held
  let lastLine = null;  // the command that runs or ran last
  const lengths = new Map();  // a command's machine time at its end, when known
  function showTimeline() {
    const t = Module._fenwax_machine_seconds();
    const paused = !!Module._fenwax_paused();
    pauseButton.textContent = paused ? 'go on' : 'pause';
    pauseButton.setAttribute('aria-pressed', paused ? 'true' : 'false');
    const known = lastLine !== null ? lengths.get(lastLine) : undefined;
    const at = t >= 0 ? t : page.lastEndS ?? 0;
    seekBar.disabled = lastLine === null;
    if (!seeking) {
      seekBar.max = String(Math.max(known ?? 0, Math.ceil(at * 1.25 / 10) * 10, 10));
      seekBar.value = String(at);
    }
    momentText.textContent = at.toFixed(1) + ' s' + (known !== undefined ? ' of ' + known.toFixed(1) : '');
    const speed = Module._fenwax_speed();
    speedText.textContent = speed >= 0 ? '/S' + speed : '';
    const piece = page.running ? Module.UTF8ToString(Module._fenwax_piece()) : pieceText.textContent;
    if (pieceText.textContent !== piece) pieceText.textContent = piece;
  }
  page.pause = (on) => {
    Module._fenwax_pause(on ? 1 : 0);
    // The speaker is quiet while the machine stands (a tone that was on when
    // the pause began stays off until the next switching).
    if (on && audio) audio.gain.gain.setValueAtTime(0, audio.ctx.currentTime);
    showTimeline();
  };
  page.machineS = () => Module._fenwax_machine_seconds();
  pauseButton.addEventListener('click', () => {
    page.pause(!Module._fenwax_paused());
    if (page.running) canvas.focus();  // keys go on to the PC
  });
  seekBar.addEventListener('input', () => {
    seeking = true;
    momentText.textContent = Number(seekBar.value).toFixed(1) + ' s';
  });
  seekBar.addEventListener('change', () => {
    seeking = false;
    page.seek(Number(seekBar.value)).then(() => canvas.focus());
  });

  // The show of the last command at machine time `atS`: the same show played
  // again on the fast clock to that moment, with the keys it got before, and
  // going on in real time from there (still paused, when it was).
  page.seek = async (atS) => {
    if (lastLine === null) return null;
    const line = lastLine;
    if (page.running) {
      const current = page.runs[page.runs.length - 1];
      current.stopped = true;  // its end is no end of the show
      Module._fenwax_stop();
      await current.done;
    }
    const record = await start(line, atS);
    if (!record) return null;
    // Resolved once the machine stands at the moment, or the show ended first.
    while (page.running === record.command && Module._fenwax_machine_seconds() < atS - 1e-6) {
      await new Promise((r) => setTimeout(r, 5));
    }
    return record;
  };

  // ---- The keyboard: while a program runs every key that gives a PC key
  // goes to the PC.
  const kKeyNameBytes = 64;
  let keyName = 0;  // the key's name for the PC, in the PC's memory
  document.addEventListener('keydown', (e) => {
    if (!Module) return;
    if (!page.running) {
      // Typing anywhere on the page types at the prompt.
      if (e.target === document.body || e.target === canvas) commandInput.focus();
      return;
    }
    if (e.altKey || e.metaKey) return;
    if (e.target === seekBar || e.target === pauseButton) return;  // the timeline's own keys
    // Called directly, not through ccall: the program is asleep in Asyncify,
    // and ccall would take this call for the program's own return.
    Module.stringToUTF8(e.key, keyName, kKeyNameBytes);
    if (Module._fenwax_key(keyName, e.ctrlKey ? 1 : 0)) e.preventDefault();
  });

  // ---- The prompt: PROGRAM [host options] the program's words, as on a
  // host's command line; a word in double quotes may hold blanks (a long
  // name). The host options are read by the PC's host (web/page_main.cpp)
  // from the same table as the native programs'.
  function words(line) {
    const out = [];
    const re = /"([^"]*)"?|(\S+)/g;
    for (let m; (m = re.exec(line));) out.push(m[1] !== undefined ? m[1] : m[2]);
    return out;
  }
  function quoted(name) {
    return /\s/.test(name) ? '"' + name + '"' : name;
  }
  function parseCommand(line) {
    const w = words(line.trim());
    // Host options may stand before the program's name too.
    const at = w.findIndex((x) => !x.startsWith('--'));
    if (at < 0) return w.length ? { error: 'no program named (FENWAX or SCREENSHOW)' } : null;
    const program = w[at].toLowerCase().replace(/\.(exe|com)$/, '');
    if (program !== 'fenwax' && program !== 'screenshow') {
      return { error: 'Bad command or file name' };
    }
    return { program, words: [...w.slice(0, at), ...w.slice(at + 1)] };
  }

  // What fenwax_run's statuses below 0 mean.
  const kRunFailures = {
    [-1]: 'Bad command or file name',
    [-2]: 'the PC font could not be loaded',
    [-3]: 'a program runs already',
  };

  // Starts `line` (at machine time `atS` of its show when given); resolves
  // to its record once it runs, with `done`, the promise of its end.
  async function start(line, atS = -1) {
    if (page.running) return null;
    const cmd = parseCommand(line);
    if (!cmd) return null;
    if (cmd.error) {
      say(cmd.error, true);
      return null;
    }
    page.running = line;
    lastLine = line;
    commandInput.value = line;
    commandInput.disabled = true;
    canvas.focus();
    say('running ' + line.trim().toUpperCase() + (atS >= 0 ? ' from ' + atS.toFixed(1) + ' s' : '') +
        (audio ? '' : ' (click or press a key for sound)'));
    if (audio) audio.link = null;  // a new run links the clocks again
    const record = { command: line, status: null, startMs: performance.now(), endMs: null,
                     machineS: null, atS, message: '' };
    page.runs.push(record);
    if (atS < 0) Module._fenwax_pause(0);
    const finished = (async () => {
      let status;
      try {
        status = await Module.ccall('fenwax_run', 'number', ['string', 'string', 'number', 'number'],
                                    [cmd.program, cmd.words.join('\n'), $('mono').checked ? 1 : 0, atS],
                                    { async: true });
      } catch (e) {
        status = null;
        say('the PC stopped: ' + e, true);
        console.error(e);
      }
      record.endMs = performance.now();
      record.status = status;
      record.machineS = Module._fenwax_end_seconds();
      record.message = Module.UTF8ToString(Module._fenwax_message()).trim();
      page.lastEndS = status === null || status < 0 ? 0 : record.machineS;
      if (status !== null && status >= 0 && !record.stopped) lengths.set(line, record.machineS);
      page.running = null;
      commandInput.disabled = false;
      commandInput.value = '';
      commandInput.focus();
      listFiles();
      if (status === -4) say(record.message, true);
      else if (status !== null && status < 0) say(kRunFailures[status] ?? 'the PC did not start', true);
      else if (record.message) say(record.message.split('\n').join('; '), true);
      else if (status !== null) say(line.trim().toUpperCase() + ' ended' + (status ? ' with status ' + status : ''));
      return record;
    })();
    record.done = finished;
    return record;
  }
  async function run(line) {
    const record = await start(line);
    return record ? record.done : null;
  }
  page.run = run;
  page.readFile = (name) => Module.FS.readFile(drive + '/' + name);

  $('prompt').addEventListener('submit', (e) => {
    e.preventDefault();
    run(commandInput.value);
  });
  $('empty').addEventListener('click', () => page.emptyDrive());

  // ---- The gallery: each piece of drive C: as a thumbnail, played on the
  // fast clock by a PC of its own in a worker (the page goes on meanwhile);
  // a click plays it paced on the big screen.
  const kThumbWidth = 160;
  const galleryBox = $('gallery');
  let worker = null;
  let job = 0;
  page.thumbnails = {};  // name -> the thumbnail canvas
  page.gallery = () => {
    if (!worker) worker = new Worker('gallery.js');
    const names = Array.from(document.querySelectorAll('#files li'))
      .map((li) => li.dataset.name)
      .filter((n) => /\.(ans|asc|ice|txt|diz|nfo|bin|xb|pcb|avt|drk)$/i.test(n));
    galleryBox.textContent = '';
    galleryBox.hidden = false;
    page.thumbnails = {};
    const mine = ++job;
    const start = performance.now();
    const about = new Map(Array.from(document.querySelectorAll('#files li'))
      .map((li) => [li.dataset.name, li.querySelector('.sauce')?.textContent ?? '']));
    return new Promise((resolve) => {
      worker.onmessage = (e) => {
        const d = e.data;
        if (d.job !== mine) return;
        if (d.done) {
          page.galleryMs = performance.now() - start;
          resolve(page.galleryMs);
          return;
        }
        const figure = document.createElement('figure');
        figure.dataset.name = d.name;
        const thumb = document.createElement('canvas');
        if (!d.error) {
          const full = document.createElement('canvas');
          full.width = d.width;
          full.height = d.height;
          full.getContext('2d').putImageData(new ImageData(d.rgba, d.width, d.height), 0, 0);
          thumb.width = kThumbWidth;
          thumb.height = Math.round((d.height * kThumbWidth) / d.width);
          thumb.getContext('2d').drawImage(full, 0, 0, thumb.width, thumb.height);
          page.thumbnails[d.name] = thumb;
        }
        const caption = document.createElement('figcaption');
        caption.textContent = d.name;
        const s = about.get(d.name);
        if (s) {
          const small = document.createElement('small');
          small.textContent = s;
          caption.append(small);
        }
        figure.append(thumb, caption);
        figure.title = 'play ' + d.name;
        figure.addEventListener('click', () => {
          if (page.running) return;
          run('FENWAX /S1 ' + quoted(d.name));
        });
        galleryBox.append(figure);
      };
      worker.postMessage({ job: mine, tree: driveTree(), names });
    });
  };
  $('show-gallery').addEventListener('click', () => page.gallery());

  // ---- Links: index.html?pack=URL&at=SECONDS#COMMAND. The pack (of this
  // page's own origin only) becomes drive C:, and the command starts at that
  // moment of its show.
  let linkPack = null;  // the pack's address as the link gave it, while drive C: is that pack
  async function packFromLink(address) {
    let url;
    try {
      url = new URL(address, location.href);
    } catch {
      say(`the link's pack ${address} is no address`, true);
      return false;
    }
    if (url.origin !== location.origin) {
      say(`the link's pack ${address} is not on this page's site; nothing is fetched from elsewhere`, true);
      return false;
    }
    let bytes;
    try {
      const response = await fetch(url, { credentials: 'same-origin' });
      if (!response.ok) throw new Error('HTTP ' + response.status);
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      say(`the link's pack ${address} cannot be fetched (${e.message})`, true);
      return false;
    }
    const name = decodeURIComponent(url.pathname.split('/').pop() || 'pack');
    const pack = window.fenwaxPacks.unpack(name, bytes);
    if (pack.error) {
      say(pack.error, true);
      return false;
    }
    fillDrive([...pack.folders.map((f) => ({ ...f, folder: true })), ...pack.files]);
    linkPack = address;
    listFiles();
    if (pack.left.length) say(pack.left.join('; '), true);
    return true;
  }
  // The link of what is showing: the command, its moment, and the pack when
  // drive C: came from a link's.
  page.link = () => {
    if (lastLine === null) return location.href.split(/[?#]/)[0];
    const t = Module._fenwax_machine_seconds();
    const at = t >= 0 ? t : page.lastEndS ?? 0;
    const query = new URLSearchParams();
    if (linkPack) query.set('pack', linkPack);
    if (at > 0) query.set('at', at.toFixed(2));
    const q = query.toString();
    return location.href.split(/[?#]/)[0] + (q ? '?' + q : '') + '#' + encodeURIComponent(lastLine.trim());
  };
  $('copy').addEventListener('click', async () => {
    const link = page.link();
    $('link').value = link;
    try {
      await navigator.clipboard.writeText(link);
      say('the link is copied');
    } catch {
      say('the link is in the field beside the button');
    }
  });

  async function runFromHash() {
    const line = decodeURIComponent(location.hash.replace(/^#/, ''));
    if (!line.trim()) return;
    const query = new URLSearchParams(location.search);
    const at = Number(query.get('at'));
    if (query.has('at') && at > 0) start(line, at);
    else run(line);
  }
  window.addEventListener('hashchange', runFromHash);

  page.ready = FenwaxModule({
    fenwaxSpeaker: speakerEvent,
    printErr: (text) => console.warn(text),
  }).then(async (m) => {
    Module = m;
    keyName = Module._malloc(kKeyNameBytes);
    await restoreDrive();
    const query = new URLSearchParams(location.search);
    // A link whose pack cannot be had starts nothing: its command was for the pack.
    const packed = !query.has('pack') || (await packFromLink(query.get('pack')));
    page.readyMs = performance.now();
    listFiles();
    fitCanvas();
    if (packed) say('ready');
    commandInput.focus();
    requestAnimationFrame(drawFrame);
    if (packed) runFromHash();
  });
})();
