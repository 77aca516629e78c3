// The page's seeks in headless Chromium, measured: from the key to the
// seek's first picture on the canvas, 5 s back (a replay from power-on)
// and 5 s on (the machine runs on) at show times near 10, 90 and 155 s.
//   node bench/web-seeks.mjs      (after ./web.sh --build and scripts/web-test.sh)
import {launchChromium, serveSite} from '../tests/web/support.mjs';

const server = await serveSite();
const chromium = await launchChromium();
for (const at of [15, 95, 160]) {
  const page = await chromium.browser.newPage();
  await page.setViewport({width: 1280, height: 960});
  await page.goto(`${server.url}?time-of-day=12:00:00&start=${at}`);
  await page.waitForFunction(() => window.tanzhaus.state === 'ready', {timeout: 60000});
  await page.click('#play');
  const seek = async (key, n) => {
    await page.waitForFunction(() => window.tanzhaus.heard > window.tanzhaus.seeks.reduce(
      (t, s) => s.to, 0) + 0.5, {timeout: 60000});
    await page.keyboard.press(key);
    await page.waitForFunction((k) => window.tanzhaus.seeks.length === k, {timeout: 60000}, n);
    return page.evaluate(() => window.tanzhaus.seeks.at(-1));
  };
  await page.waitForFunction((t) => window.tanzhaus.heard > t + 0.5, {timeout: 60000}, at);
  const back = await seek('ArrowLeft', 1), on = await seek('ArrowRight', 2);
  console.log(`${back.from.toFixed(1)} s to ${back.to.toFixed(1)} s (a replay): ${back.ms.toFixed(0)} ms; ` +
              `${on.from.toFixed(1)} s to ${on.to.toFixed(1)} s (on): ${on.ms.toFixed(0)} ms`);
  await page.close();
}
await chromium.close();
server.close();
