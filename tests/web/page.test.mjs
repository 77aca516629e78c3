// The page in headless Chromium: it loads, its pictures are the native
// program's, its sound plays without a gap, and its keys seek and pause.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {differingPixels, launchChromium, readPng, runNative, serveSite, tempDir} from './support.mjs';

let server, chromium, dir;
before(async () => {
  server = await serveSite();
  chromium = await launchChromium();
  dir = tempDir('page');
});
after(async () => {
  if (chromium) await chromium.close();
  if (server) server.close();
  if (dir) fs.rmSync(dir, {recursive: true, force: true});
});

async function open(query) {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({width: 800, height: 600});
  await page.goto(server.url + query);
  await page.waitForFunction(() => window.tanzhaus && window.tanzhaus.state !== 'loading',
                             {timeout: 60000});
  assert.equal(await page.evaluate(() => window.tanzhaus.state), 'ready');
  return {page, errors};
}

// The page's picture named `name`, as it came out of the canvas.
async function pageShot(page, name) {
  const shot = await page.evaluate((n) => {
    const s = window.tanzhaus.shots[n];
    if (!s) return null;
    let text = '';
    for (let i = 0; i < s.rgba.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, s.rgba.subarray(i, i + 0x8000));
    }
    return {width: s.width, height: s.height, data: btoa(text)};
  }, name);
  assert.ok(shot, `no picture ${name}`);
  return {width: shot.width, height: shot.height, rgba: Buffer.from(shot.data, 'base64')};
}

function nativeShots(times) {
  const args = ['--headless', '--time-of-day', '12:00:00'];
  for (const t of times) args.push('--shot', `${t}=${path.join(dir, `native-${t}.png`)}`);
  assert.equal(runNative(args).status, 0);
  return (t) => readPng(path.join(dir, `native-${t}.png`));
}

test('the pictures at show times across every scene are the native ones', async () => {
  const times = [0.3, 5, 12, 32, 50, 100, 140, 162];
  const native = nativeShots(times);
  const {page, errors} = await open(
    '?headless&time-of-day=12:00:00&' + times.map((t) => `shot=${t}=s${t}`).join('&'));
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.state === 'ended', {timeout: 120000});
  assert.equal(await page.evaluate(() => window.tanzhaus.status), 0);
  for (const t of times) {
    assert.equal(differingPixels(await pageShot(page, `s${t}`), native(t)), 0, `at ${t} s`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('played in real time: pictures on the canvas, the sound running without a gap', async () => {
  const native = nativeShots([3]);
  const {page, errors} = await open('?time-of-day=12:00:00&shot=3=live');
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 12, {timeout: 60000});
  const s = await page.evaluate(() => {
    const t = window.tanzhaus;
    return {state: t.state, audio: t.audioState, underruns: t.underruns, pictures: t.pictures,
            first: t.firstPictureAt !== null};
  });
  assert.equal(s.state, 'playing');
  assert.equal(s.audio, 'running');
  assert.equal(s.underruns, 0);
  assert.ok(s.first && s.pictures > 50, `${s.pictures} pictures drawn`);
  assert.equal(differingPixels(await pageShot(page, 'live'), native(3)), 0);
  // The machine's state, taken while the program waits for its sound, is what
  // --state-at gives at the frame it waits in.
  const {machine, heard} = await page.evaluate(
      () => ({machine: window.tanzhaus.machineState(), heard: window.tanzhaus.heard}));
  assert.equal(machine.scene, 'intro');
  assert.ok(machine.time > heard && machine.time < heard + 1, `${machine.time} s, ${heard} s heard`);
  const at = runNative(['--state-at', (machine.time - 1e-6).toFixed(6), '--time-of-day', '12:00:00']);
  assert.equal(at.status, 0, at.stderr);
  assert.deepEqual(machine, JSON.parse(at.stdout));
  // The canvas shows the picture of the time heard: the hand at 12 s is gone.
  const lit = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 60) n++;
    return n / (d.length / 4);
  });
  assert.ok(lit > 0.05, `only ${lit} of the canvas lit`);
  if (process.env.TANZHAUS_SCREENSHOT) await page.screenshot({path: process.env.TANZHAUS_SCREENSHOT});
  // Escape ends the show; the page offers to play it again.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.tanzhaus.state === 'ended', {timeout: 30000});
  assert.equal(await page.evaluate(() => window.tanzhaus.status), 0);
  assert.equal(await page.$eval('#play', (b) => b.textContent), 'Play again');
  assert.deepEqual(errors, []);
  await page.close();
});

test('keys: a seek gives the native picture of its time, a scene key its start, a pause holds', async (t) => {
  const {page, errors} = await open('?time-of-day=12:00:00');
  await page.click('#play');
  const state = () => page.evaluate(() => {
    const s = window.tanzhaus;
    return {heard: s.heard, seeks: s.seeks, scenes: s.scenes, length: s.length, paused: s.paused,
            overlay: s.overlay};
  });
  await page.waitForFunction(() => window.tanzhaus.heard > 1 && window.tanzhaus.scenes.length > 0,
                             {timeout: 60000});
  const before = await state();
  assert.equal(before.scenes.length, 7, 'the scenes from the program');
  assert.ok(before.length > 160, `${before.length} s long`);
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => window.tanzhaus.seeks.length === 1, {timeout: 30000});
  let s = await state();
  assert.ok(Math.abs(s.seeks[0].to - s.seeks[0].from - 5) < 1e-9);
  assert.ok(s.overlay, 'the overlay after a seek');
  const shot = await page.evaluate(() => {
    const p = window.tanzhaus.seekShot;
    let text = '';
    for (let i = 0; i < p.rgba.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, p.rgba.subarray(i, i + 0x8000));
    }
    return {width: p.width, height: p.height, data: btoa(text)};
  });
  const to = s.seeks[0].to;
  const file = path.join(dir, 'seek.png');
  assert.equal(runNative(['--headless', '--time-of-day', '12:00:00', '--shot', `${to}=${file}`,
                          '--end', String(to + 0.1)]).status, 0);
  assert.equal(differingPixels({width: shot.width, height: shot.height,
                                rgba: Buffer.from(shot.data, 'base64')}, readPng(file)), 0,
               `the picture at ${to} s`);
  // Page Down: the next scene's start, the title fire.
  await page.keyboard.press('PageDown');
  await page.waitForFunction(() => window.tanzhaus.seeks.length === 2, {timeout: 30000});
  s = await state();
  assert.equal(s.seeks[1].to, s.scenes[2].start);
  t.diagnostic(`seek latency: ${s.seeks.map((x) => `${x.to.toFixed(2)} s in ${x.ms.toFixed(0)} ms`).join(', ')}`);
  // Space: the time heard stands until Space again.
  await page.waitForFunction(() => window.tanzhaus.heard > window.tanzhaus.seeks[1].to + 0.5,
                             {timeout: 30000});
  await page.keyboard.press(' ');
  await new Promise((r) => setTimeout(r, 200));
  const held = (await state()).heard;
  await new Promise((r) => setTimeout(r, 500));
  s = await state();
  assert.ok(s.paused);
  assert.equal(s.heard, held, 'the clock while paused');
  await page.keyboard.press(' ');
  await page.waitForFunction((h) => window.tanzhaus.heard > h + 0.2, {timeout: 30000}, held);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.tanzhaus.state === 'ended', {timeout: 30000});
  assert.deepEqual(errors, []);
  await page.close();
});
