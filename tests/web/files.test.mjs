// Files of one's own in the page, in headless Chromium: a tune dropped in (or
// chosen) or built from its source replaces the show's, and the show replays
// with it as the native program plays it from a folder with that file;
// what the show or the recipe refuses is refused in their words, a name that
// is no data file's is named; Share gives an address that starts the show
// at the frame shown.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {endShow, launchChromium, native, run, runNative, serveSite, sleep, tempDir} from './support.mjs';

const tool = path.join(path.dirname(native), 'tanzhaus-tool');
let server, chromium, dir, flute;
before(async () => {
  server = await serveSite();
  chromium = await launchChromium();
  dir = tempDir('files');
  // The show's sources with the intro's melody on the flute, and the data
  // set they make.
  assert.equal(run(tool, ['assets', 'new', path.join(dir, 'mine')]).status, 0);
  const tune = path.join(dir, 'mine/tunes/indian.tune');
  flute = fs.readFileSync(tune, 'utf8').replace('sample 1 sitar volume 52', 'sample 1 flute volume 52');
  assert.ok(flute.includes('sample 1 flute'));
  fs.writeFileSync(tune, flute);
  assert.equal(run(tool, ['assets', 'build', path.join(dir, 'data'), '--assets', path.join(dir, 'mine')]).status, 0);
});
after(async () => {
  if (chromium) await chromium.close();
  if (server) server.close();
  if (dir) fs.rmSync(dir, {recursive: true, force: true});
});

// In the page, hash(bytes) and pictureHash(): the picture on the canvas's.
const hashes = () => {
  window.hash = (bytes) => {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  };
  window.pictureHash = () => window.hash(window.tanzhaus.picture.rgba);
};

async function open(query) {
  const page = await chromium.browser.newPage();
  await page.evaluateOnNewDocument(hashes);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({width: 800, height: 600});
  await page.goto(server.url + query);
  await page.waitForFunction(() => window.tanzhaus.state === 'ready', {timeout: 60000});
  return {page, errors};
}

// Files dropped onto the picture as a browser drops them: [name, text or bytes].
async function drop(page, files) {
  await page.evaluate((list) => {
    window.tanzhaus.dropped = null;
    const data = new DataTransfer();
    for (const [name, bytes] of list) data.items.add(new File([new Uint8Array(bytes)], name));
    const at = document.getElementById('screen');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      at.dispatchEvent(new DragEvent(type, {dataTransfer: data, bubbles: true, cancelable: true}));
    }
  }, files.map(([name, content]) => [name, [...Buffer.from(content)]]));
  await page.waitForFunction(() => window.tanzhaus.dropped !== null, {timeout: 60000});
  return page.evaluate(() => window.tanzhaus.dropped);
}

// The sound the program hands over once the page has taken the files it is
// handed next (the replay's), kept in window.heardSound until `seconds` of
// it are there: {from: its show time, samples}.
const collectSound = (page, seconds) => page.evaluate((s) => {
  const t = window.tanzhaus;
  t.dropped = null;
  window.heardSound = {from: null, samples: [], frames: 0, want: Math.round(s * t.audioRate)};
  t.observer = {
    picture: () => {},
    sound: (at, samples) => {
      const h = window.heardSound;
      if (h.frames >= h.want || t.dropped === null) return;
      if (h.from === null) h.from = at;
      h.samples.push(...samples);
      h.frames += samples.length / 2;
    },
  };
}, seconds);

// The card's own stream of a native run from `start` (with --data `data`):
// interleaved 16-bit stereo samples.
function nativeCardSound(start, seconds, data) {
  const wav = path.join(dir, `card-${Math.random().toString(36).slice(2)}.wav`);
  const args = ['--headless', '--time-of-day', '12:00:00', '-y', '--start', String(start),
                '--end', String(start + seconds + 0.5), '--record', wav, '--card-rate'];
  if (data) args.push('--data', data);
  const r = runNative(args);
  assert.equal(r.status, 0, r.stderr);
  const bytes = fs.readFileSync(wav);
  fs.rmSync(wav);
  const at = bytes.indexOf('data') + 8;
  return new Int16Array(bytes.buffer.slice(bytes.byteOffset + at, bytes.byteOffset + bytes.length));
}

// The page's sound after the replay against a native run from the replay's
// time, with the dropped file's folder and without.
async function assertNativeSound(page, seconds) {
  await page.waitForFunction(() => window.heardSound.frames >= window.heardSound.want, {timeout: 60000});
  const heard = await page.evaluate(() => {
    const h = window.heardSound;
    return {from: h.from, to: window.tanzhaus.seeks.at(-1).to, rate: window.tanzhaus.audioRate,
            samples: h.samples.slice(0, 2 * h.want)};
  });
  assert.equal(heard.rate, 41160, 'the page plays the card\'s own stream');
  assert.ok(Math.abs(heard.from - heard.to) < 1e-9, `the replay's sound starts at ${heard.from}, not ${heard.to}`);
  const withFile = nativeCardSound(heard.to, seconds, path.join(dir, 'data'));
  const builtin = nativeCardSound(heard.to, seconds, null);
  const n = heard.samples.length;
  assert.ok(withFile.length >= n && builtin.length >= n);
  const same = (a) => heard.samples.every((v, i) => v === a[i]);
  assert.ok(same(withFile), `the page's sound from ${heard.from} s is the native run's with the file`);
  assert.ok(!same(builtin), 'and not the built-in tune\'s');
}

test('a tune chosen, and one built from its source, replaces the show\'s: the show replays with it as natively', async () => {
  const {page, errors} = await open('?time-of-day=12:00:00');
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 2, {timeout: 60000});

  // Chosen with the button's file input, under a name in capitals.
  await collectSound(page, 1.5);
  const input = await page.$('#files');
  fs.copyFileSync(path.join(dir, 'data/indian.mod'), path.join(dir, 'INDIAN.MOD'));
  await input.uploadFile(path.join(dir, 'INDIAN.MOD'));
  await page.waitForFunction(() => window.tanzhaus.dropped !== null, {timeout: 60000});
  const chosen = await page.evaluate(() => window.tanzhaus.dropped);
  assert.deepEqual(chosen, {taken: true, files: ['indian.mod'], words: [], refused: [],
                            scenes: chosen.scenes});
  assert.match(chosen.scenes, /\(end\)/);
  await assertNativeSound(page, 1.5);
  assert.match(await page.$eval('#message', (m) => m.textContent), /indian\.mod/);

  // Dropped in again as its source: built in the page, the same tune.
  await page.keyboard.press('Home');
  await page.waitForFunction(() => window.tanzhaus.heard > 3, {timeout: 60000});
  await collectSound(page, 1.5);
  const built = await drop(page, [['indian.tune', flute]]);
  assert.equal(built.taken, true, built.words.join('\n'));
  assert.deepEqual(built.files, ['indian.mod']);
  await assertNativeSound(page, 1.5);
  await endShow(page, errors);
});

test('refused: a tune the show refuses in its own words, a source with a fault in the recipe\'s, a name that is no data file\'s', async () => {
  const {page, errors} = await open('?time-of-day=12:00:00');
  // Before Play too: the file is tried by a run of the show.
  const refused = await drop(page, [['indian.mod', 'no tune at all'.repeat(200)],
                                    ['nothing.mod', 'x'], ['../anifi', 'x']]);
  assert.equal(refused.taken, false);
  assert.deepEqual(refused.refused, ['no data file of that name: nothing.mod',
                                     'not a file\'s name: ../anifi']);
  assert.deepEqual(refused.words, ['Keine gültige .MOD - Datei !!!']);
  const message = await page.$eval('#message', (m) => ({text: m.textContent, hidden: m.hidden}));
  assert.equal(message.hidden, false);
  for (const line of ['Keine gültige .MOD - Datei !!!', 'no data file of that name: nothing.mod']) {
    assert.ok(message.text.includes(line), message.text);
  }

  // The show plays as ever: its first seconds' scene list and its length unchanged.
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 1, {timeout: 60000});
  const seeks = await page.evaluate(() => window.tanzhaus.seeks.length);
  const fault = await drop(page, [['indian.tune', flute.replace('sample 1 flute', 'sample 1 flut')]]);
  assert.equal(fault.taken, false);
  assert.deepEqual(fault.words, ['tunes/indian.tune:16: instrument \'flut\' is not defined']);
  assert.equal(await page.evaluate(() => window.tanzhaus.seeks.length), seeks, 'nothing replayed');
  assert.ok(Math.abs(await page.evaluate(() => window.tanzhaus.duration) - 164.36) < 0.01);
  await endShow(page, errors);
});

test('Share: the address starts the show at the frame shown and keeps the page\'s parameters; refused, a field shows it', async () => {
  const {page, errors} = await open('?time-of-day=12:00:00&start=47&end=160');
  await chromium.browser.defaultBrowserContext().overridePermissions(server.url,
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 48, {timeout: 60000});
  await page.keyboard.press(' ');
  await page.waitForFunction(() => window.tanzhaus.paused && window.tanzhaus.frame !== null, {timeout: 30000});
  await sleep(300);  // the sound queued for the output plays out
  const paused = (await page.evaluate(() => window.tanzhaus.frame)).number;
  await page.keyboard.press('.');
  await page.waitForFunction((n) => window.tanzhaus.frame.number === n + 1,
                             {timeout: 30000}, paused);
  await sleep(300);
  const shown = await page.evaluate(() => ({frame: window.tanzhaus.frame, picture: pictureHash()}));
  await page.click('#share');
  await page.waitForFunction(() => window.tanzhaus.shared !== null, {timeout: 10000});
  const url = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(url, await page.evaluate(() => window.tanzhaus.shared));
  const start = Number(new URL(url).searchParams.get('start'));
  assert.ok(start <= shown.frame.time && shown.frame.time - start < 1e-6, `${start} for ${shown.frame.time}`);
  assert.ok(url.startsWith(`${server.url}?time-of-day=12:00:00&end=160&start=`), url);

  // Refused: the address in a field to copy by hand.
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
  });
  await page.click('#share');
  await page.waitForFunction(() => !document.getElementById('share-box').hidden, {timeout: 10000});
  assert.equal(await page.$eval('#share-url', (i) => i.value), url);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#share-box', (b) => b.hidden), true);
  await endShow(page, errors);

  // The address opened: its first picture is the frame shown.
  const again = await chromium.browser.newPage();
  await again.evaluateOnNewDocument(hashes);
  await again.setViewport({width: 800, height: 600});
  await again.goto(url);
  await again.waitForFunction(() => window.tanzhaus.state === 'ready', {timeout: 60000});
  await again.evaluate(() => {
    window.first = null;
    window.tanzhaus.observer = {picture: (t, w, h, rgba) => { if (!window.first) window.first = window.hash(rgba); }, sound: () => {}};
  });
  await again.click('#play');
  await again.waitForFunction(() => window.first !== null, {timeout: 60000});
  assert.equal(await again.evaluate(() => window.first), shown.picture);
  await again.close();
});
