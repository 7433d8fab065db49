// The page around the PC: the DOS prompt where a command is typed, drive C:
// (an in-memory folder: our samples, and the files picked or dropped), the
// canvas the PC's frames are put on, the PC keyboard from key events, and the
// speaker in Web Audio. The PC itself is fenwax.wasm (web/page_main.cpp).
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const screen2d = canvas.getContext('2d');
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
  // knows it by (an alias for a name that is no 8.3 name) when that differs.
  function listFiles() {
    const list = $('files');
    list.textContent = '';
    const listing = Module.UTF8ToString(Module._fenwax_drive_listing());
    for (const line of listing.split('\n')) {
      if (!line) continue;
      const [dosName, size, hostName] = line.split('\t');
      const li = document.createElement('li');
      li.dataset.dos = dosName;
      const n = document.createElement('span');
      n.textContent = hostName;
      if (dosName !== hostName.toUpperCase()) {
        const d = document.createElement('small');
        d.className = 'dos';
        d.textContent = ' ' + dosName;
        n.append(d);
      }
      const s = document.createElement('span');
      s.textContent = size;
      li.append(n, s);
      li.title = 'play ' + dosName;
      li.addEventListener('click', () => {
        if (page.running) return;
        commandInput.value = 'FENWAX /S1 ' + dosName;
        commandInput.focus();
      });
      list.append(li);
    }
  }

  async function addFiles(files) {
    const added = [];
    const refused = [];
    for (const file of files) {
      const path = drive + '/' + file.name;
      // A file that a running program may have open is not replaced under it.
      if (page.running && Module.FS.analyzePath(path).exists) {
        refused.push(file.name);
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      Module.FS.writeFile(path, bytes);
      added.push(file.name.toUpperCase());
    }
    listFiles();
    if (refused.length) say('not replaced while a program runs: ' + refused.join(', '), true);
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
  // its blink phase has changed.
  function drawFrame() {
    if (Module) {
      const ptr = Module._fenwax_frame(performance.now());
      if (ptr) {
        const w = Module._fenwax_frame_width();
        const h = Module._fenwax_frame_height();
        if (canvas.width !== w || canvas.height !== h) {
          canvas.width = w;
          canvas.height = h;
        }
        const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, ptr, w * h * 4);
        screen2d.putImageData(new ImageData(pixels, w, h), 0, 0);
        page.frames++;
      }
    }
    requestAnimationFrame(drawFrame);
  }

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
    // Called directly, not through ccall: the program is asleep in Asyncify,
    // and ccall would take this call for the program's own return.
    Module.stringToUTF8(e.key, keyName, kKeyNameBytes);
    if (Module._fenwax_key(keyName, e.ctrlKey ? 1 : 0)) e.preventDefault();
  });

  // ---- The prompt: PROGRAM [--adapter=color|mono] [--clock=real|fast] TAIL
  function parseCommand(line) {
    const words = line.trim().split(/\s+/).filter((w) => w !== '');
    if (words.length === 0) return null;
    const program = words[0].toLowerCase().replace(/\.(exe|com)$/, '');
    if (program !== 'fenwax' && program !== 'screenshow') {
      return { error: 'Bad command or file name' };
    }
    const options = { mono: $('mono').checked, fast: false };
    let i = 1;
    for (; i < words.length && words[i].startsWith('--'); ++i) {
      const w = words[i].toLowerCase();
      if (w === '--') {
        ++i;
        break;
      } else if (w === '--adapter=mono' || w === '--adapter=color') {
        options.mono = w === '--adapter=mono';
      } else if (w === '--clock=fast' || w === '--clock=real') {
        options.fast = w === '--clock=fast';
      } else {
        return { error: 'unknown host option ' + words[i] };
      }
    }
    return { program, tail: words.slice(i).join(' '), ...options };
  }

  // What fenwax_run's statuses below 0 mean.
  const kRunFailures = {
    [-1]: 'Bad command or file name',
    [-2]: 'the PC font could not be loaded',
    [-3]: 'a program runs already',
  };

  async function run(line) {
    if (page.running) return null;
    const cmd = parseCommand(line);
    if (!cmd) return null;
    if (cmd.error) {
      say(cmd.error, true);
      return null;
    }
    page.running = line;
    commandInput.value = line;
    commandInput.disabled = true;
    canvas.focus();
    say('running ' + line.trim().toUpperCase() + (audio ? '' : ' (click or press a key for sound)'));
    if (audio) audio.link = null;  // a new run links the clocks again
    const record = { command: line, status: null, startMs: performance.now(), endMs: null,
                     machineS: null };
    page.runs.push(record);
    let status;
    try {
      status = await Module.ccall('fenwax_run', 'number', ['string', 'string', 'number', 'number'],
                                  [cmd.program, cmd.tail, cmd.mono ? 1 : 0, cmd.fast ? 1 : 0],
                                  { async: true });
    } catch (e) {
      status = null;
      say('the PC stopped: ' + e, true);
      console.error(e);
    }
    record.endMs = performance.now();
    record.status = status;
    record.machineS = Module._fenwax_end_seconds();
    page.running = null;
    commandInput.disabled = false;
    commandInput.value = '';
    commandInput.focus();
    listFiles();
    if (status !== null && status < 0) say(kRunFailures[status] ?? 'the PC did not start', true);
    else if (status !== null) say(line.trim().toUpperCase() + ' ended' + (status ? ' with status ' + status : ''));
    return record;
  }
  page.run = run;
  page.readFile = (name) => Module.FS.readFile(drive + '/' + name);

  $('prompt').addEventListener('submit', (e) => {
    e.preventDefault();
    run(commandInput.value);
  });

  function runFromHash() {
    const line = decodeURIComponent(location.hash.replace(/^#/, ''));
    if (line.trim()) run(line);
  }
  window.addEventListener('hashchange', runFromHash);

  page.ready = FenwaxModule({
    fenwaxSpeaker: speakerEvent,
    printErr: (text) => console.warn(text),
  }).then((m) => {
    Module = m;
    page.readyMs = performance.now();
    keyName = Module._malloc(kKeyNameBytes);
    listFiles();
    say('ready');
    commandInput.focus();
    requestAnimationFrame(drawFrame);
    runFromHash();
  });
})();
