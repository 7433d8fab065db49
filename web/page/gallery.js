// The gallery's worker: a PC of its own (fenwax.wasm again), never the
// page's, which plays each piece alone on the fast clock and hands back the
// picture of its first moment, as the native --each --snapshot takes it. The
// page gives it drive C: as it is and the pieces' names; it answers with one
// message a piece ({name, width, height, rgba} or {name, error}), then {done}.
'use strict';

importScripts('fenwax.js');

const pc = FenwaxModule({ printErr: () => {} });

function clearFolder(FS, dir) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = dir + '/' + name;
    if (FS.isDir(FS.stat(path).mode)) {
      clearFolder(FS, path);
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  }
}

onmessage = async (e) => {
  const m = await pc;
  const { tree, names, job } = e.data;
  clearFolder(m.FS, '/c');
  const stamps = [];
  for (const entry of tree) {
    const path = '/c/' + entry.path;
    if (entry.folder) m.FS.mkdir(path);
    else m.FS.writeFile(path, entry.data);
    if (entry.mtimeMs) stamps.push([path, entry.mtimeMs]);
  }
  for (const [path, ms] of stamps.reverse()) m.FS.utime(path, ms, ms);
  for (const name of names) {
    const ptr = m.ccall('fenwax_thumbnail', 'number', ['string'], [name]);
    if (!ptr) {
      postMessage({ job, name, error: true });
      continue;
    }
    const width = m._fenwax_thumbnail_width();
    const height = m._fenwax_thumbnail_height();
    const rgba = new Uint8ClampedArray(m.HEAPU8.buffer, ptr, width * height * 4).slice();
    postMessage({ job, name, width, height, rgba }, [rgba.buffer]);
  }
  postMessage({ job, done: true });
};
