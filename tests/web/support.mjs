// What the web tests share: where the builds are, running a program, PNG
// files, a static server for the site and a headless Chromium.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {createRequire} from 'node:module';
import {fileURLToPath, pathToFileURL} from 'node:url';
import zlib from 'node:zlib';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.TANZHAUS_SITE || path.join(root, 'build/web/site');
export const native = process.env.TANZHAUS_NATIVE || path.join(root, 'build/release/bin/tanzhaus');
// Where npm put puppeteer-core (scripts/web-test.sh installs it there).
const modules = process.env.TANZHAUS_NODE_MODULES || path.join(root, 'build/web/tests/node_modules');

// Runs a program to its end: {status, stdout, stderr}.
export function run(command, args) {
  const r = spawnSync(command, args, {encoding: 'utf8', maxBuffer: 64 << 20});
  if (r.error) throw r.error;
  return {status: r.status, stdout: r.stdout, stderr: r.stderr};
}

export const runNative = (args) => run(native, args);
export const runNode = (args) => run(process.execPath, [path.join(site, 'tanzhaus.js'), ...args]);

// The hashes of a headless run's speed line, or null.
export function hashes(stderr) {
  const m = /(\d+) frames, frame hash ([0-9a-f]{16}), audio hash ([0-9a-f]{16})/.exec(stderr);
  return m && {frames: Number(m[1]), frame: m[2], audio: m[3]};
}

export function tempDir(name) {
  return fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', `tanzhaus-${name}-`));
}

// A PNG of 8-bit RGB or RGBA, or of palette indices (4 or 8 bits), not
// interlaced, as RGBA.
export function readPng(file) {
  const data = fs.readFileSync(file);
  let p = 8, w = 0, h = 0, channels = 0, bits = 8, palette = null;
  const idat = [];
  while (p < data.length) {
    const len = data.readUInt32BE(p), type = data.toString('latin1', p + 4, p + 8);
    const body = data.subarray(p + 8, p + 8 + len);
    if (type === 'IHDR') {
      w = body.readUInt32BE(0), h = body.readUInt32BE(4), bits = body[8];
      const indexed = body[9] === 3 && (bits === 4 || bits === 8);
      if (body[12] !== 0 || !(indexed || (bits === 8 && (body[9] === 2 || body[9] === 6)))) {
        throw new Error(`${file}: not 8-bit RGB(A) or 4- or 8-bit indexed`);
      }
      channels = body[9] === 2 ? 3 : body[9] === 6 ? 4 : 1;
    }
    if (type === 'PLTE') palette = body;
    if (type === 'IDAT') idat.push(body);
    p += 12 + len;
  }
  if (channels === 1 && !palette) throw new Error(`${file}: indexed without a palette`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  // Filters work on whole bytes, a byte to the left (a pixel of 4 bits shares one).
  const stride = Math.ceil((w * channels * bits) / 8), step = Math.max(1, (channels * bits) >> 3);
  const rgba = new Uint8Array(w * h * 4);
  let prev = new Uint8Array(stride);
  for (let y = 0; y < h; y++) {
    const filter = raw[y * (stride + 1)];
    const row = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= step ? row[i - step] : 0, b = prev[i];
      const c = i >= step ? prev[i - step] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = (row[i] + add) & 0xFF;
    }
    for (let x = 0; x < w; x++) {
      const at = 4 * (y * w + x);
      if (channels === 1) {
        const index = bits === 8 ? row[x] : (row[x >> 1] >> (x & 1 ? 0 : 4)) & 15;
        for (let k = 0; k < 3; k++) rgba[at + k] = palette[3 * index + k];
        rgba[at + 3] = 255;
        continue;
      }
      for (let k = 0; k < 3; k++) rgba[at + k] = row[x * channels + k];
      rgba[at + 3] = channels === 4 ? row[x * channels + 3] : 255;
    }
    prev = row;
  }
  return {width: w, height: h, rgba};
}

// Pixels that differ between two RGBA pictures of the same size.
export function differingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let n = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    if (a.rgba[i] !== b.rgba[i] || a.rgba[i + 1] !== b.rgba[i + 1] ||
        a.rgba[i + 2] !== b.rgba[i + 2]) n++;
  }
  return n;
}

// The site on a port of the loopback interface, as any static server gives it.
export async function serveSite() {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.join(site, name === '/' ? 'index.html' : path.normalize(name));
    if (!file.startsWith(site)) return res.writeHead(403).end();
    fs.readFile(file, (err, body) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, {'content-type': types[path.extname(file)] || 'application/octet-stream'});
      res.end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()};
}

// Debian's Chromium, headless, with a profile of its own.
export async function launchChromium() {
  const entry = createRequire(path.join(modules, 'index.js')).resolve('puppeteer-core');
  const {default: puppeteer} = await import(pathToFileURL(entry).href);
  const executablePath = ['chromium', 'chromium-browser']
    .map((name) => run('sh', ['-c', `command -v ${name}`]).stdout.trim())
    .find((p) => p);
  if (!executablePath) throw new Error('no chromium on PATH');
  const profile = tempDir('profile');
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath, headless: true, args});
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {browser, close};
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Escape ends the show; nothing went wrong on the page.
export async function endShow(page, errors) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.tanzhaus.state === 'finished', {timeout: 30000});
  assert.deepEqual(errors, []);
  await page.close();
}
