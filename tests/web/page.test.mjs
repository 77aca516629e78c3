// The page in headless Chromium: it loads, its pictures are the native
// program's, and its sound plays without a gap.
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
  const times = [0.3, 5, 12, 32, 50, 100, 140, 182];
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
