// The page in headless Chromium: it loads, its pictures are the native
// program's, its sound plays without a gap, its keys, controls and touch
// seek and pause, its end holds, its API is a media element's, it fits a
// phone and says what is wrong with its address; its inspector shows the
// machine as --state-at does, frames step, a loop repeats itself and a
// slowed show plays slowly.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {differingPixels, endShow, launchChromium, readPng, runNative, serveSite, sleep, tempDir} from './support.mjs';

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

async function open(query, viewport = {width: 800, height: 600}, expect = 'ready') {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport(viewport);
  await page.goto(server.url + query);
  await page.waitForFunction(() => window.tanzhaus && window.tanzhaus.state !== 'loading',
                             {timeout: 60000});
  assert.equal(await page.evaluate(() => window.tanzhaus.state), expect);
  return {page, errors};
}

// A picture of the page's ({width, height, rgba}), `which` naming it:
// 'picture' the one on the canvas, 'seekShot' the last seek's first, else
// the shot of that name.
async function pagePicture(page, which) {
  const shot = await page.evaluate((n) => {
    const t = window.tanzhaus;
    const s = n === 'picture' || n === 'seekShot' ? t[n] : t.shots[n];
    if (!s) return null;
    let text = '';
    for (let i = 0; i < s.rgba.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, s.rgba.subarray(i, i + 0x8000));
    }
    return {width: s.width, height: s.height, data: btoa(text)};
  }, which);
  assert.ok(shot, `no picture ${which}`);
  return {width: shot.width, height: shot.height, rgba: Buffer.from(shot.data, 'base64')};
}

// The native picture at `t` (a show that starts there, as after a seek).
function nativeAt(t) {
  const file = path.join(dir, `at-${t}.png`);
  assert.equal(runNative(['--headless', '--time-of-day', '12:00:00', '--shot', `${t}=${file}`,
                          '--end', String(t + 0.1), '-y']).status, 0);
  return readPng(file);
}

// Counts the player's events from here on, in window.events.
const countEvents = (page) => page.evaluate(() => {
  window.events = {};
  for (const type of ['play', 'pause', 'timeupdate', 'seeking', 'seeked', 'ended', 'volumechange',
                      'ratechange', 'durationchange']) {
    window.events[type] = 0;
    window.tanzhaus.addEventListener(type, () => { window.events[type]++; });
  }
});
const events = (page) => page.evaluate(() => ({...window.events}));

function nativeShots(times) {
  const args = ['--headless', '--time-of-day', '12:00:00', '-y'];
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
  await page.waitForFunction(() => window.tanzhaus.state === 'finished', {timeout: 120000});
  assert.equal(await page.evaluate(() => window.tanzhaus.status), 0);
  for (const t of times) {
    assert.equal(differingPixels(await pagePicture(page, `s${t}`), native(t)), 0, `at ${t} s`);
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
  assert.equal(differingPixels(await pagePicture(page, 'live'), native(3)), 0);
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
  await page.waitForFunction(() => window.tanzhaus.state === 'finished', {timeout: 30000});
  assert.equal(await page.evaluate(() => window.tanzhaus.status), 0);
  assert.equal(await page.$eval('#play', (b) => b.textContent.trim()), 'Play again');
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
  const to = s.seeks[0].to;
  assert.equal(differingPixels(await pagePicture(page, 'seekShot'), nativeAt(to)), 0,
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
  // F1 lists the keys; the next key only closes the list.
  await page.keyboard.press('F1');
  assert.equal(await page.$eval('#help', (h) => !h.hidden && h.textContent.includes('Page Down')), true);
  await page.keyboard.press(' ');
  assert.equal(await page.$eval('#help', (h) => h.hidden), true);
  assert.ok((await state()).paused, 'the key that closed the list');
  await page.keyboard.press(' ');
  await page.waitForFunction((h) => window.tanzhaus.heard > h + 0.2, {timeout: 30000}, held);
  await endShow(page, errors);
});

test('controls: a click on the seek bar lands there, a tap on the picture pauses and plays', async () => {
  const {page, errors} = await open('?time-of-day=12:00:00');
  await countEvents(page);
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 1 && window.tanzhaus.duration > 0,
                             {timeout: 60000});
  const duration = await page.evaluate(() => window.tanzhaus.duration);
  // The pointer over the picture brings the controls; a click at 60 % of the bar.
  await page.mouse.move(400, 300);
  await page.waitForFunction(() => window.tanzhaus.overlay, {timeout: 5000});
  const bar = await page.$eval('#seekbar .track', (e) => {
    const r = e.getBoundingClientRect();
    return {x: r.x, y: r.y, width: r.width, height: r.height};
  });
  await page.mouse.click(bar.x + 0.6 * bar.width, bar.y + bar.height / 2);
  await page.waitForFunction(() => window.tanzhaus.seeks.length === 1, {timeout: 30000});
  const landed = await page.evaluate(() => ({to: window.tanzhaus.seeks[0].to,
                                             now: window.tanzhaus.currentTime}));
  assert.ok(Math.abs(landed.to - 0.6 * duration) < 0.5, `the click at ${0.6 * duration} s: ${landed.to} s`);
  assert.ok(landed.now >= landed.to - 0.1 && landed.now < landed.to + 1,
            `currentTime ${landed.now} after a seek to ${landed.to}`);
  assert.equal(await page.$eval('#seekbar', (e) => Math.round(Number(e.getAttribute('aria-valuenow')))),
               Math.round(landed.now));
  assert.equal(differingPixels(await pagePicture(page, 'seekShot'), nativeAt(landed.to)), 0,
               `the picture at ${landed.to} s`);
  // A tap on the picture pauses; another plays on.
  await page.touchscreen.tap(400, 200);
  await page.waitForFunction(() => window.tanzhaus.paused, {timeout: 5000});
  await page.touchscreen.tap(400, 200);
  await page.waitForFunction(() => !window.tanzhaus.paused, {timeout: 5000});
  // A tap on the bar seeks (the controls are still there after the taps).
  await page.touchscreen.tap(bar.x + 0.25 * bar.width, bar.y + bar.height / 2);
  await page.waitForFunction(() => window.tanzhaus.seeks.length === 2, {timeout: 30000});
  const tapped = await page.evaluate(() => window.tanzhaus.seeks[1].to);
  assert.ok(Math.abs(tapped - 0.25 * duration) < 0.5, `the tap at ${0.25 * duration} s: ${tapped} s`);
  // A drag scrubs: the show plays on from where it is let go.
  await page.mouse.move(bar.x + 0.3 * bar.width, bar.y + bar.height / 2);
  await page.mouse.down();
  await page.mouse.move(bar.x + 0.45 * bar.width, bar.y + bar.height / 2, {steps: 8});
  await page.mouse.up();
  await page.waitForFunction((t) => {
    const s = window.tanzhaus.seeks;
    return s.length > 2 && Math.abs(s.at(-1).to - t) < 0.5 && window.tanzhaus.currentTime > t;
  }, {timeout: 30000}, 0.45 * duration);
  // The volume as a media element's: 0..1, else refused.
  assert.equal(await page.evaluate(() => { window.tanzhaus.volume = 0.5; return window.tanzhaus.volume; }), 0.5);
  assert.equal(await page.evaluate(() => {
    try { window.tanzhaus.volume = 2; } catch (e) { return e.name; }
    return 'taken';
  }), 'IndexSizeError');
  await page.waitForFunction(() => window.tanzhaus.heard > window.tanzhaus.seeks.at(-1).to + 0.6,
                             {timeout: 30000});
  const seen = await events(page);
  for (const type of ['play', 'pause', 'seeking', 'seeked', 'volumechange', 'durationchange']) {
    assert.ok(seen[type] >= 1, `no ${type} event: ${JSON.stringify(seen)}`);
  }
  assert.equal(seen.pause, 1);
  assert.equal(seen.play, 2, 'Play, then the tap that played on');
  assert.ok(seen.timeupdate >= 3, `${seen.timeupdate} timeupdate events`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the end: its screen stays, a seek back plays on; ?quit-at-end ends the program there', async () => {
  // The API's time set before Play is where it starts.
  const {page, errors} = await open('?time-of-day=12:00:00');
  await countEvents(page);
  await page.evaluate(() => { window.tanzhaus.currentTime = 162; });
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.ended, {timeout: 30000});
  const duration = await page.evaluate(() => window.tanzhaus.duration);
  assert.ok((await page.evaluate(() => window.tanzhaus.seeks[0].to)) === 162);
  await sleep(1000);
  let s = await page.evaluate(() => ({state: window.tanzhaus.state, paused: window.tanzhaus.paused,
                                      time: window.tanzhaus.currentTime,
                                      note: document.getElementById('note').textContent}));
  assert.deepEqual(s, {state: 'playing', paused: true, time: duration, note: 'the show has ended'});
  assert.equal(differingPixels(await pagePicture(page, 'picture'), nativeAt(190)), 0,
               'the closing screen');
  assert.deepEqual([(await events(page)).ended, (await events(page)).pause], [1, 1]);
  // Back from the end by the API: the show plays on, and ends again.
  await page.evaluate((t) => { window.tanzhaus.currentTime = t; }, duration - 2);
  await page.waitForFunction(() => !window.tanzhaus.ended && !window.tanzhaus.paused &&
                             window.tanzhaus.seeks.length === 2, {timeout: 30000});
  assert.equal(differingPixels(await pagePicture(page, 'seekShot'), nativeAt(duration - 2)), 0,
               `the picture at ${duration - 2} s`);
  await page.waitForFunction(() => window.tanzhaus.ended, {timeout: 30000});
  assert.equal((await events(page)).ended, 2);
  // Space at the end plays from the start.
  await page.keyboard.press(' ');
  await page.waitForFunction(() => window.tanzhaus.seeks.length === 3 && !window.tanzhaus.paused,
                             {timeout: 30000});
  assert.equal(await page.evaluate(() => window.tanzhaus.seeks[2].to), 0);
  await endShow(page, errors);

  const quits = await open('?time-of-day=12:00:00&start=163&quit-at-end');
  await quits.page.click('#play');
  await quits.page.waitForFunction(() => window.tanzhaus.state === 'finished', {timeout: 30000});
  assert.deepEqual(await quits.page.evaluate(() => [window.tanzhaus.status, window.tanzhaus.ended]),
                   [0, true]);
  assert.deepEqual(quits.errors, []);
  await quits.page.close();
});

test('on a phone: the picture and every control fit, upright and on its side', async () => {
  const inside = (r, v) => r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
                           r.right <= v.width && r.bottom <= v.height;
  const rects = (page, selectors) => page.evaluate((list) => list.map((q) => {
    const r = document.querySelector(q).getBoundingClientRect();
    return {q, left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
            height: r.height};
  }), selectors);
  const upright = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2};
  const {page, errors} = await open('?time-of-day=12:00:00', upright);
  for (const r of await rects(page, ['#screen', '#play', '#about'])) {
    assert.ok(inside(r, upright), `${r.q} at ${JSON.stringify(r)}`);
  }
  await page.tap('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 1, {timeout: 60000});
  await page.touchscreen.tap(195, 422);  // paused: the controls stay
  await page.waitForFunction(() => window.tanzhaus.paused && window.tanzhaus.overlay, {timeout: 5000});
  const controls = ['#screen', '#seekbar', '#toggle', '#mute', '#volume', '#time', '#inspect', '#keys', '#fullscreen'];
  for (const r of await rects(page, controls)) {
    assert.ok(inside(r, upright), `${r.q} at ${JSON.stringify(r)}`);
  }
  if (process.env.TANZHAUS_SCREENSHOT) {
    await page.screenshot({path: process.env.TANZHAUS_SCREENSHOT.replace(/(\.png)?$/, '-phone.png')});
  }
  // Each control says what it is.
  const labels = await page.evaluate(() => [...document.querySelectorAll('#controls button, #volume')]
    .map((b) => b.getAttribute('aria-label')));
  assert.ok(labels.length >= 5 && labels.every((l) => l), JSON.stringify(labels));
  assert.deepEqual(await page.$eval('#seekbar', (e) => [e.getAttribute('role'), e.tabIndex,
                                                        /of \d+:\d\d/.test(e.getAttribute('aria-valuetext'))]),
                   ['slider', 0, true]);
  // On its side the picture fills the height.
  const side = {...upright, width: 844, height: 390};
  await page.setViewport(side);
  await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().height === 390,
                             {timeout: 5000});
  for (const r of await rects(page, controls)) {
    assert.ok(inside(r, side), `${r.q} at ${JSON.stringify(r)}`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('a bad address: the program\'s own words on the page before Play, and no Play', async () => {
  for (const param of ['start=abc', 'bogus=1', 'start=999']) {
    const native = runNative(['--headless', '--time-of-day', '12:00:00', `--${param}`]);
    assert.equal(native.status, 64, param);
    const {page, errors} = await open(`?time-of-day=12:00:00&${param}`, undefined, 'failed');
    const shown = await page.evaluate(() => ({
      text: document.getElementById('status').textContent, error: window.tanzhaus.error,
      disabled: document.getElementById('play').disabled,
    }));
    assert.deepEqual(shown, {text: native.stderr.trim(), error: native.stderr.trim(), disabled: true}, param);
    assert.equal(await page.evaluate(() => window.tanzhaus.play().then(() => 'played', (e) => e.name)),
                 'InvalidStateError');
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// What the inspector shows: its frame, the cells of the row playing (each as
// the state writes a cell), the DAC's swatches as the canvas has them, the
// machine's line and the last event.
const inspected = (page) => page.evaluate(() => {
  const dac = document.getElementById('i-dac');
  const d = dac.getContext('2d').getImageData(0, 0, dac.width, dac.height).data;
  const swatches = [];
  for (let i = 0; i < 256; i++) {
    const x = Math.floor(((i % 16) + 0.4) * dac.width / 16), y = Math.floor((Math.floor(i / 16) + 0.4) * dac.height / 16);
    const o = 4 * (y * dac.width + x);
    swatches.push([d[o], d[o + 1], d[o + 2]]);
  }
  // The bright pixels of the band in the middle of a canvas (the row playing).
  const ink = (c) => {
    const band = c.getContext('2d').getImageData(0, Math.floor(c.height * 0.47), c.width, Math.ceil(c.height * 0.06)).data;
    let n = 0;
    for (let o = 0; o < band.length; o += 4) n += band[o] + band[o + 1] + band[o + 2] > 360;
    return n;
  };
  const events = document.querySelectorAll('#i-events li');
  return {
    frame: window.tanzhaus.frame, head: document.getElementById('i-head').textContent,
    row: window.tanzhaus.inspectedRow, rowInk: ink(document.getElementById('i-rows')),
    tune: document.getElementById('i-tune').textContent, swatches,
    machine: document.getElementById('i-machine').textContent,
    lastEvent: events.length ? events[0].textContent : null,  // the newest comes first, shown at the foot
    note: document.getElementById('note').textContent,
  };
});

test('the inspector: the pictures stay the native ones; paused, the row, the DAC and the machine are --state-at\'s; a frame on and back', async () => {
  const native = nativeShots([3]);
  const {page, errors} = await open('?time-of-day=12:00:00&shot=3=live', {width: 1280, height: 800});
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 0.3, {timeout: 60000});
  await page.keyboard.press('i');
  assert.equal(await page.evaluate(() => window.tanzhaus.inspecting), true);
  await page.waitForFunction(() => window.tanzhaus.shots.live, {timeout: 30000});
  assert.equal(differingPixels(await pagePicture(page, 'live'), native(3)), 0, 'the shot at 3 s');
  // The figure scene, paused: what the panel shows is the frame seen.
  await page.evaluate(() => { window.tanzhaus.currentTime = 45; });
  await page.waitForFunction(() => window.tanzhaus.seeks.length === 1 && window.tanzhaus.heard > 45.4,
                             {timeout: 30000});
  await page.keyboard.press(' ');
  const settled = () => page.waitForFunction(() => {
    const f = window.tanzhaus.frame;
    return f && document.getElementById('i-head').textContent.startsWith(`frame ${f.number} `) &&
           document.getElementById('note').textContent.endsWith(`paused  frame ${f.number}`);
  }, {timeout: 5000});
  await page.waitForFunction(() => window.tanzhaus.paused, {timeout: 5000});
  await sleep(200);
  await settled();
  let shown = await inspected(page);
  const at = runNative(['--state-at', (shown.frame.time - 1e-6).toFixed(6), '--time-of-day', '12:00:00']);
  assert.equal(at.status, 0, at.stderr);
  const s = JSON.parse(at.stdout);
  assert.equal(s.frame, shown.frame.number);
  assert.equal(s.scene, 'figure');
  assert.deepEqual(shown.row, s.tune.cells.map((c) => c.text));
  assert.ok(shown.rowInk > 20, `the row playing drawn (${shown.rowInk} bright pixels)`);
  assert.ok(shown.tune.includes(`${s.tune.file} · position ${s.tune.position} of ${s.tune.song_length} · ` +
                                `pattern ${s.tune.pattern} · row ${s.tune.row - 1}`), shown.tune);
  const level = (v) => (v << 2) | (v >> 4);
  assert.deepEqual(shown.swatches, s.video.dac.map((e) => e.map(level)));
  assert.ok(shown.machine.includes(`timer ${s.timer.handler} at ${s.timer.rate_hz} Hz (divisor ${s.timer.divisor})`) &&
            shown.machine.includes(`heap ${Math.round(s.dos.heap_used / 1024)} KB`), shown.machine);
  assert.equal(shown.lastEvent, `${s.events.at(-1).time.toFixed(3)} ${s.events.at(-1).event}`);
  assert.ok(shown.note.includes(`frame ${shown.frame.number}`), shown.note);
  const first = await pagePicture(page, 'picture');
  assert.equal(differingPixels(first, nativeAt(shown.frame.time - 1e-4)), 0, 'the picture paused');
  // A frame on at a time, until the picture changes: each the native one of
  // its frame; then as many back, to the same picture.
  let steps = 0, picture = first;
  while (differingPixels(picture, first) === 0) {
    assert.ok(++steps <= 6, 'six frames alike');
    await page.keyboard.press('.');
    await page.waitForFunction((n) => window.tanzhaus.frame.number === n, {timeout: 5000}, shown.frame.number + steps);
    await settled();
    picture = await pagePicture(page, 'picture');
    const f = (await inspected(page)).frame;
    assert.equal(differingPixels(picture, nativeAt(f.time - 1e-4)), 0, `the picture of frame ${f.number}`);
  }
  assert.ok(await page.evaluate(() => window.tanzhaus.paused));
  for (let k = 1; k <= steps; k++) {
    const seeks = await page.evaluate(() => window.tanzhaus.seeks.length);
    await page.keyboard.press(',');
    await page.waitForFunction((n, m) => window.tanzhaus.frame.number === n && window.tanzhaus.seeks.length > m,
                               {timeout: 30000}, shown.frame.number + steps - k, seeks);
  }
  assert.equal(differingPixels(await pagePicture(page, 'picture'), first), 0, 'back where the steps began');
  shown = await inspected(page);
  assert.deepEqual(shown.row, s.tune.cells.map((c) => c.text), 'the row after the steps');
  assert.ok(await page.evaluate(() => window.tanzhaus.paused));
  if (process.env.TANZHAUS_SCREENSHOT) {
    await page.screenshot({path: process.env.TANZHAUS_SCREENSHOT.replace(/(\.png)?$/, '-inspector.png')});
  }
  // The button closes it again.
  await page.click('#inspect');
  assert.equal(await page.evaluate(() => window.tanzhaus.inspecting), false);
  await endShow(page, errors);
});

// In the page, a hash of each picture and each piece of sound the program
// hands over, with its show time, from here on (window.handed).
const watchHanded = (page) => page.evaluate(() => {
  const hash = (bytes) => {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  };
  window.handed = [];
  window.tanzhaus.observer = {
    picture: (t, w, h, rgba) => window.handed.push(['picture', t, hash(rgba)]),
    sound: (t, samples) => window.handed.push(['sound', t, hash(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength))]),
  };
});

test('a loop: L at A, L at B, and A to B plays again and again, each pass as the one before; L again ends it', async () => {
  const {page, errors} = await open('?time-of-day=12:00:00&start=44');
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 44.5, {timeout: 60000});
  await page.keyboard.press('l');
  await page.waitForFunction(() => window.tanzhaus.heard > window.tanzhaus.loop.a + 1.2, {timeout: 30000});
  await watchHanded(page);
  await page.keyboard.press('l');
  const {a, b} = await page.evaluate(() => window.tanzhaus.loop);
  assert.ok(b - a > 1.1 && b - a < 2, `a loop from ${a} to ${b}`);
  // Three turns: the passes after the first two.
  await page.waitForFunction((n) => window.tanzhaus.seeks.filter((s) => s.to === n).length >= 3 &&
                             window.tanzhaus.heard > n + 0.5, {timeout: 60000}, a);
  const handed = await page.evaluate(() => window.handed);
  // A pass begins where the time goes back to A; within A..B each is the
  // one before, and the last may be cut short yet.
  const passes = [];
  for (let i = 0; i < handed.length; i++) {
    if (i === 0 || handed[i][1] < handed[i - 1][1] - 1) passes.push({from: handed[i][1], handed: []});
    if (handed[i][1] >= a && handed[i][1] < b) passes.at(-1).handed.push(handed[i]);
  }
  const whole = passes.filter((p) => Math.abs(p.from - a) < 0.01).slice(0, -1).map((p) => p.handed);
  const lengths = passes.map((p) => `${p.handed.length} from ${p.from}`).join(', ');
  assert.ok(whole.length >= 2, lengths);
  assert.ok(whole[0].filter((h) => h[0] === 'picture').length > 50, lengths);
  assert.deepEqual(whole[1], whole[0], lengths);
  assert.ok((await page.evaluate(() => document.getElementById('note').textContent)).includes('loop'));
  // The third L: the show plays on past B.
  await page.keyboard.press('l');
  assert.deepEqual(await page.evaluate(() => window.tanzhaus.loop), {a: null, b: null});
  await page.waitForFunction((t) => window.tanzhaus.heard > t + 0.5, {timeout: 30000}, b);
  await endShow(page, errors);
});

test('slowed: playbackRate 0.5 plays half as fast, [ and ] go through 1/2, 1/4, 1/8 and back', async () => {
  const {page, errors} = await open('?time-of-day=12:00:00');
  await countEvents(page);
  await page.click('#play');
  await page.waitForFunction(() => window.tanzhaus.heard > 1, {timeout: 60000});
  assert.equal(await page.evaluate(() => {
    try { window.tanzhaus.playbackRate = 2; } catch (e) { return e.name; }
    return 'taken';
  }), 'NotSupportedError');
  await page.evaluate(() => { window.tanzhaus.playbackRate = 0.5; });
  await sleep(300);
  const heard = () => page.evaluate(() => ({heard: window.tanzhaus.heard, at: performance.now(),
                                            underruns: window.tanzhaus.underruns}));
  const from = await heard();
  await sleep(3000);
  const to = await heard();
  const pace = (to.heard - from.heard) / ((to.at - from.at) / 1000);
  assert.ok(Math.abs(pace - 0.5) < 0.06, `${pace} s of show a second`);
  assert.equal(to.underruns, 0);
  assert.ok((await page.evaluate(() => document.getElementById('note').textContent)).includes('speed 1/2'));
  const rates = [];
  for (const key of [']', '[', '[', '[', '[', ']']) {
    await page.keyboard.press(key);
    rates.push(await page.evaluate(() => window.tanzhaus.playbackRate));
  }
  assert.deepEqual(rates, [1, 0.5, 0.25, 0.125, 0.125, 0.25]);
  assert.equal((await events(page)).ratechange, 6);
  await endShow(page, errors);
});
