// The page in headless Chromium, measured: the site's size, the time from
// loading to the first picture, the processor time of Chromium's processes
// while the show plays, and the sound's underruns. Plays SECONDS of show in
// real time (default: all of it), from show time T with --start, with the
// inspector open with --inspector, in a viewport of --size WxH (1280x960).
//   node bench/web-page.mjs [SECONDS] [--start T] [--inspector] [--size WxH]
//   (after ./web.sh --build and scripts/web-test.sh)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {launchChromium, serveSite, site} from '../tests/web/support.mjs';

const argv = process.argv.slice(2);
const flag = (name) => {
  const i = argv.indexOf(name);
  return i < 0 ? null : argv.splice(i, name === '--inspector' ? 1 : 2).at(1) ?? true;
};
const inspecting = flag('--inspector') !== null;
const start = Number(flag('--start') || 0);
const [width, height] = (flag('--size') || '1280x960').split('x').map(Number);
const seconds = Number(argv[0] || 185);

for (const name of fs.readdirSync(site).sort()) {
  const body = fs.readFileSync(path.join(site, name));
  const gz = zlib.gzipSync(body, {level: 9}).length;
  console.log(`${name.padEnd(20)} ${String(body.length).padStart(9)} bytes, gzip ${gz}`);
}

// Processor seconds of every process under the browser's, from /proc.
const ticks = 100;
function cpuSeconds(rootPid) {
  const byParent = new Map(), cpu = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(f[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(pid));
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const type = (/--type=([a-z-]+)/.exec(cmd) || [, 'browser'])[1];
      const sub = (/--utility-sub-type=([a-zA-Z.]+)/.exec(cmd) || [, ''])[1];
      cpu.set(Number(pid), {type: sub ? `${type} ${sub}` : type,
                            s: (Number(f[11]) + Number(f[12])) / ticks});
    } catch (e) { /* gone */ }
  }
  const out = {};
  const walk = (pid) => {
    const c = cpu.get(pid);
    if (c) out[c.type] = (out[c.type] || 0) + c.s;
    for (const child of byParent.get(pid) || []) walk(child);
  };
  walk(rootPid);
  return out;
}

const server = await serveSite();
const chromium = await launchChromium();
const page = await chromium.browser.newPage();
await page.setViewport({width, height});
const t0 = Date.now();
await page.goto(server.url + `?time-of-day=12:00:00${start ? `&start=${start}` : ''}`);
await page.waitForFunction(() => window.tanzhaus.state === 'ready', {timeout: 60000});
const ready = Date.now() - t0;
await page.click('#play');
await page.waitForFunction(() => window.tanzhaus.firstPictureAt !== null, {timeout: 60000});
const times = await page.evaluate(() => {
  const t = window.tanzhaus;
  return {ready: t.readyAt - t.loadStart, firstAfterPlay: t.firstPictureAt - t.playAt};
});
console.log(`load to ready ${ready} ms (page's own clock ${times.ready.toFixed(0)} ms), ` +
            `Play to first picture ${times.firstAfterPlay.toFixed(0)} ms`);
if (inspecting) {
  await page.keyboard.press('i');
  await page.waitForFunction(() => window.tanzhaus.inspecting, {timeout: 5000});
}

const pid = chromium.browser.process().pid;
const cpu0 = cpuSeconds(pid), m0 = await page.metrics(), w0 = Date.now();
const end = Date.now() + seconds * 1000;
while (Date.now() < end) {
  await new Promise((r) => setTimeout(r, 1000));
  if (await page.evaluate(() => window.tanzhaus.state !== 'playing' || window.tanzhaus.ended)) break;
}
const wall = (Date.now() - w0) / 1000;
const cpu1 = cpuSeconds(pid), m1 = await page.metrics();
const s = await page.evaluate(() => {
  const t = window.tanzhaus;
  return {state: t.state, heard: t.heard, underruns: t.underruns, pictures: t.pictures,
          audio: t.audioState, rate: t.audioRate, inspected: t.inspected};
});
console.log(`played ${wall.toFixed(1)} s: state ${s.state}, sound ${s.audio} at ${s.rate} Hz, ` +
            `${s.underruns} underruns, ${s.pictures} pictures drawn` +
            (inspecting ? `, ${s.inspected} states shown by the inspector` : ''));
console.log(`page main thread busy ${(100 * (m1.TaskDuration - m0.TaskDuration) / wall).toFixed(1)} %` +
            ` (script ${(100 * (m1.ScriptDuration - m0.ScriptDuration) / wall).toFixed(1)} %,` +
            ` layout ${(100 * (m1.LayoutDuration - m0.LayoutDuration) / wall).toFixed(1)} %,` +
            ` style ${(100 * (m1.RecalcStyleDuration - m0.RecalcStyleDuration) / wall).toFixed(1)} %)`);
for (const type of Object.keys(cpu1).sort()) {
  const used = cpu1[type] - (cpu0[type] || 0);
  console.log(`  ${type.padEnd(28)} ${(100 * used / wall).toFixed(1)} % of a core`);
}
await chromium.close();
server.close();
