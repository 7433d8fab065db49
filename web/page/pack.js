// Art packs on the page: a zip, a tar or a gzip'd tar read in the browser into
// the folders and files of drive C:, as the native programs read a pack named
// by --dir: entry paths taken apart the same way ("./" and empty parts left
// out, ".." taken back, never above the root), folders made for the paths
// that name them, links and devices left out, a folder winning over a file of
// its name. The DOS names and the order of /E then come from the PC's own
// listing of the folder, as for any host folder. A pack that asks for a
// password or is damaged anywhere gives one line and nothing of it; an entry
// larger than the PC may open (64 MiB) is left out with one line. Inflating
// is fflate's; the rest is ours.
'use strict';

(function () {
  const kMaxEntryBytes = 64 * 1024 * 1024;
  // The most entries a pack may hold (more: refused), the deepest folder and
  // the longest path an entry may have (beyond: left out), as natively.
  const kMaxEntries = 65536;
  const kMaxDepth = 32;
  const kMaxPathBytes = 1024;

  const crcTable = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();
  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // Code page 437 as Unicode, for names that a DOS tool wrote.
  const cp437High =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
  function cp437Text(bytes) {
    let s = '';
    for (const b of bytes) s += b < 0x80 ? String.fromCharCode(b) : cp437High[b - 0x80];
    return s;
  }
  const utf8 = new TextDecoder('utf-8');

  class PackError extends Error {}
  const damaged = (why) => new PackError('is damaged (' + why + ')');

  // The parts of an entry's path, as the native reader takes them; null for
  // a path too long or too deep.
  const encoder = new TextEncoder();
  function pathParts(path) {
    if (encoder.encode(path).length > kMaxPathBytes) return null;
    const parts = [];
    for (const part of path.split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') parts.pop();
      else parts.push(part);
    }
    return parts.length <= kMaxDepth + 1 ? parts : null;
  }

  // ---- zip: the central directory, each entry's local header, its data
  // stored or deflated, and its CRC checked.
  function readZip(bytes, add) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let end = -1;
    for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); --i) {
      if (view.getUint32(i, true) === 0x06054b50) {
        end = i;
        break;
      }
    }
    if (end < 0) throw damaged('no central directory');
    const count = view.getUint16(end + 10, true);
    let at = view.getUint32(end + 16, true);
    if (count === 0xffff || at === 0xffffffff) throw damaged('a zip64 directory, not read here');
    for (let n = 0; n < count; ++n) {
      if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) {
        throw damaged('its directory stops short');
      }
      const flags = view.getUint16(at + 8, true);
      const method = view.getUint16(at + 10, true);
      const dosTime = view.getUint16(at + 12, true);
      const dosDate = view.getUint16(at + 14, true);
      const crc = view.getUint32(at + 16, true);
      const packed = view.getUint32(at + 20, true);
      const size = view.getUint32(at + 24, true);
      const nameLength = view.getUint16(at + 28, true);
      const extraLength = view.getUint16(at + 30, true);
      const commentLength = view.getUint16(at + 32, true);
      const attributes = view.getUint32(at + 38, true);
      const local = view.getUint32(at + 42, true);
      const nameBytes = bytes.subarray(at + 46, at + 46 + nameLength);
      const name = flags & 0x800 ? utf8.decode(nameBytes) : cp437Text(nameBytes);
      // A Unix timestamp in the extra field (UT) is the time as it was;
      // without one the DOS time is local time.
      let mtimeMs = null;
      const extra = bytes.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength);
      for (let e = 0; e + 4 <= extra.length;) {
        const id = extra[e] | (extra[e + 1] << 8);
        const len = extra[e + 2] | (extra[e + 3] << 8);
        if (id === 0x5455 && len >= 5 && extra[e + 4] & 1) {
          mtimeMs = new DataView(extra.buffer, extra.byteOffset + e + 5, 4).getUint32(0, true) * 1000;
        }
        e += 4 + len;
      }
      if (mtimeMs === null) {
        mtimeMs = new Date(1980 + (dosDate >> 9), ((dosDate >> 5) & 15) - 1, dosDate & 31,
                           dosTime >> 11, (dosTime >> 5) & 63, (dosTime & 31) * 2).getTime();
      }
      at += 46 + nameLength + extraLength + commentLength;
      const isFolder = name.endsWith('/') || (attributes >>> 16 & 0xf000) === 0x4000 ||
                       (attributes & 0x10) !== 0;
      const isLink = (attributes >>> 16 & 0xf000) === 0xa000;
      if (isFolder) {
        add({ path: name, folder: true, mtimeMs });
        continue;
      }
      if (isLink) continue;
      if (flags & 1) throw new PackError('asks for a password (' + name + ' is encrypted)');
      if (size > kMaxEntryBytes) {
        add({ path: name, tooLarge: true });
        continue;
      }
      if (local + 30 > bytes.length || view.getUint32(local, true) !== 0x04034b50) {
        throw damaged(name + ': no local header');
      }
      const dataAt = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      if (dataAt + packed > bytes.length) throw damaged(name + ' stops short');
      const raw = bytes.subarray(dataAt, dataAt + packed);
      let data;
      if (method === 0) {
        data = raw.slice();
      } else if (method === 8) {
        try {
          data = fflate.inflateSync(raw, { out: new Uint8Array(size) });
        } catch (e) {
          throw damaged(name + ': ' + e.message);
        }
      } else {
        throw damaged(name + ': compression method ' + method + ' is not read here');
      }
      if (data.length !== size || crc32(data) !== crc) throw damaged(name + ': wrong CRC');
      add({ path: name, data, mtimeMs });
    }
  }

  // ---- tar (ustar, GNU long names, pax paths and times).
  function octal(bytes, at, length) {
    let s = '';
    for (let i = at; i < at + length && bytes[i] !== 0; ++i) s += String.fromCharCode(bytes[i]);
    s = s.trim();
    if (s !== '' && !/^[0-7]+$/.test(s)) throw damaged('a header field is no number');
    return s === '' ? 0 : parseInt(s, 8);
  }
  function text(bytes, at, length) {
    let end = at;
    while (end < at + length && bytes[end] !== 0) ++end;
    return utf8.decode(bytes.subarray(at, end));
  }
  function readTar(bytes, add) {
    let at = 0;
    let longName = null;
    let pax = {};
    for (;;) {
      if (at + 512 > bytes.length) {
        if (at === bytes.length) break;  // no end blocks: taken as the end, as tar does
        throw damaged('a header stops short');
      }
      const header = bytes.subarray(at, at + 512);
      if (header.every((b) => b === 0)) break;
      let sum = 0;
      for (let i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? 32 : header[i];
      if (octal(header, 148, 8) !== sum) throw damaged('a header checksum is wrong');
      const type = String.fromCharCode(header[156] || 48);
      const size = octal(header, 124, 12);
      const dataAt = at + 512;
      at = dataAt + Math.ceil(size / 512) * 512;
      if (dataAt + size > bytes.length) throw damaged('an entry stops short');
      const data = bytes.subarray(dataAt, dataAt + size);
      if (type === 'L') {
        longName = text(data, 0, data.length);
        continue;
      }
      if (type === 'x') {
        const s = utf8.decode(data);
        for (let p = 0; p < s.length;) {
          const space = s.indexOf(' ', p);
          const len = parseInt(s.slice(p, space), 10);
          if (!(len > 0)) throw damaged('a pax record is bad');
          const record = s.slice(space + 1, p + len - 1);
          const eq = record.indexOf('=');
          pax[record.slice(0, eq)] = record.slice(eq + 1);
          p += len;
        }
        continue;
      }
      if (type === 'g') continue;
      const prefix = text(header, 345, 155);
      let name = text(header, 0, 100);
      if (prefix && text(header, 257, 5) === 'ustar') name = prefix + '/' + name;
      if (longName !== null) name = longName;
      if (pax.path !== undefined) name = pax.path;
      const mtimeMs = (pax.mtime !== undefined ? parseFloat(pax.mtime) : octal(header, 136, 12)) * 1000;
      const entrySize = pax.size !== undefined ? parseInt(pax.size, 10) : size;
      longName = null;
      pax = {};
      if (type === '5') add({ path: name, folder: true, mtimeMs });
      else if (type !== '0' && type !== '7') continue;  // links, devices, FIFOs
      else if (entrySize > kMaxEntryBytes) add({ path: name, tooLarge: true });
      else add({ path: name, data: data.slice(), mtimeMs });
    }
  }

  // What `name` holds: the tree of drive C: ({folders: [{path, mtimeMs}],
  // files: [{path, data, mtimeMs}], left: [lines]}), or {error: line}.
  function unpack(name, bytes) {
    const shown = name.replace(/[\x00-\x1f\x7f]/g, '?');
    // The tree: each path's entry by its parts, folders winning over files.
    const tree = new Map();  // path -> {folder, data, mtimeMs}
    const left = [];
    let headers = 0;
    let tooDeep = 0;
    const tooMany = new PackError(`holds more than ${kMaxEntries} entries (the most a pack may hold)`);
    const add = (e) => {
      if (++headers > kMaxEntries) throw tooMany;
      const parts = pathParts(e.path);
      if (parts === null || (e.folder && parts.length > kMaxDepth)) {
        ++tooDeep;
        return;
      }
      if (parts.length === 0) return;
      if (e.tooLarge) {
        left.push(`${shown}: ${parts.join('/')} is larger than the 64 MiB the PC may open; left out`);
        return;
      }
      const depth = e.folder ? parts.length : parts.length - 1;
      for (let i = 1; i <= depth; ++i) {
        const p = parts.slice(0, i).join('/');
        const had = tree.get(p);
        if (!had && tree.size >= kMaxEntries) throw tooMany;
        if (!had || !had.folder) tree.set(p, { folder: true, mtimeMs: null });
        if (i === depth && e.folder && e.mtimeMs) tree.get(p).mtimeMs = e.mtimeMs;
      }
      if (e.folder) return;
      const p = parts.join('/');
      if (tree.get(p)?.folder) return;
      if (!tree.has(p) && tree.size >= kMaxEntries) throw tooMany;
      tree.set(p, { folder: false, data: e.data, mtimeMs: e.mtimeMs });
    };
    try {
      if (bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b &&
          (bytes[2] === 3 || bytes[2] === 5)) {
        readZip(bytes, add);
      } else {
        let tar = bytes;
        if (bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b) {
          try {
            tar = fflate.gunzipSync(bytes);
          } catch (e) {
            throw damaged(e.message);
          }
        }
        if (tar.length < 512 || (text(tar, 257, 5) !== 'ustar' && !/^[0-7 \0]+$/.test(text(tar, 148, 8)))) {
          throw new PackError('is not an archive the page reads (zip, tar, tar.gz)');
        }
        readTar(tar, add);
      }
    } catch (e) {
      if (e instanceof PackError) return { error: shown + ' ' + e.message };
      return { error: shown + ' is damaged (' + e.message + ')' };
    }
    if (tooDeep) {
      left.push(`${shown}: ${tooDeep} ${tooDeep === 1 ? 'entry' : 'entries'} left out: deeper than ` +
                `${kMaxDepth} folders or a path longer than ${kMaxPathBytes} bytes`);
    }
    const folders = [];
    const files = [];
    for (const [path, e] of tree) {
      if (e.folder) folders.push({ path, mtimeMs: e.mtimeMs });
      else files.push({ path, data: e.data, mtimeMs: e.mtimeMs });
    }
    return { folders, files, left };
  }

  window.fenwaxPacks = {
    // Whether a file of this name is read as a pack.
    isPack: (name) => /\.(zip|tar|tgz|tar\.gz)$/i.test(name),
    unpack,
  };
})();
