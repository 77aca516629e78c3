// Under node, tanzhaus.js is a command-line program: this is its side of the
// host's calls (in a page, the page's script provides Module.tanzhausHost).
if (typeof process === 'object' && process.versions && process.versions.node &&
    !Module.tanzhausHost) {
  const fs = require('fs');
  const path = require('path');
  const zlib = require('zlib');
  // The program is read from beside this file: node's own fetch does not
  // take file paths.
  Module.wasmBinary = fs.readFileSync(path.join(__dirname, 'tanzhaus.wasm'));

  const crcTable = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  const crc32 = (bytes) => {
    let c = -1;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  // 8-bit RGB, as the native program writes its frames.
  const writePng = (file, w, h, rgba) => {
    const raw = Buffer.alloc(h * (1 + 3 * w));
    for (let y = 0, o = 0; y < h; y++) {
      raw[o++] = 0;
      for (let x = 0; x < w; x++, o += 3) {
        const i = 4 * (y * w + x);
        raw[o] = rgba[i], raw[o + 1] = rgba[i + 1], raw[o + 2] = rgba[i + 2];
      }
    }
    const head = Buffer.alloc(13);
    head.writeUInt32BE(w, 0);
    head.writeUInt32BE(h, 4);
    head[8] = 8, head[9] = 2;
    const png = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head),
                               chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
    fs.mkdirSync(path.dirname(path.resolve(file)), {recursive: true});
    fs.writeFileSync(file, png);
  };

  const traces = new Map();  // file -> {fd, lines}
  const flush = (t) => {
    if (t.lines.length) fs.writeSync(t.fd, t.lines.join('\n') + '\n');
    t.lines = [];
  };
  Module.tanzhausHost = {
    inPage: false,
    stopRequested: false,
    audioRate: () => 48000,
    picture() {},
    sound() {},
    lead: () => 1,
    wait: async () => {},
    // False when the file cannot be written: the program says so and ends with 70.
    shot(file, w, h, rgba) {
      try {
        writePng(file, w, h, rgba);
        return true;
      } catch (e) {
        return false;
      }
    },
    trace(file, line) {
      let t = traces.get(file);
      if (!t) {
        try {
          t = {fd: fs.openSync(file, 'w'), lines: []};
        } catch (e) {
          t = {fd: -1, lines: []};
        }
        traces.set(file, t);
      }
      if (t.fd < 0) return false;
      t.lines.push(line);
      if (t.lines.length >= 4096) flush(t);
      return true;
    },
    finished() {
      for (const t of traces.values()) {
        if (t.fd < 0) continue;
        flush(t);
        fs.closeSync(t.fd);
      }
      traces.clear();
    },
  };
}
