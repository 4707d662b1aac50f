// The web build's budgets, measured in headless Chromium as a phone (landscape, 3x pixels):
//  - download: each file the page fetches, compressed as served, and their sum against 2 MB;
//  - first frame: from opening the page to the game's first frame, median of 5 first visits
//    (each in a fresh browser context: nothing kept from before), against 1.5 s, on this
//    machine's loopback and on a phone's link (10 Mbit/s, 70 ms round trip, the processor
//    slowed 4x by the browser's own throttling);
//  - frame rate: frames the browser gave the game per second, in play on each stage, against 60.
// Run after scripts/web-test (which installs puppeteer-core):
//   KIP_TEST_MODULES=$PWD/build-web/browser-test node bench/web/measure.mjs build-web
import { firstFrame, landscape, openPhone, start, waitForTrace } from '../../tests/web/phone.mjs';

const site = process.argv[2] || 'build-web';
const session = await start(site);
const results = [];
const report = (name, value, unit, budget, withinBudget) =>
  results.push(`${name.padEnd(28)} ${String(value).padStart(8)} ${unit.padEnd(4)} budget ${budget}  ${withinBudget ? 'ok' : 'OVER'}`);

// A first visit; with `phone`, over the phone's link and processor.
async function firstVisit(phone) {
  session.context = await session.browser.createBrowserContext();
  try {
    const page = await openPhone(session, landscape, null);
    const cdp = await page.createCDPSession();
    if (phone) {
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions', {
        offline: false, latency: 70, downloadThroughput: (10 * 1000 * 1000) / 8, uploadThroughput: (5 * 1000 * 1000) / 8,
      });
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    }
    await page.goto(session.base + '?scene=Stage1', { waitUntil: 'load' });
    const at = await firstFrame(page, 60000);
    const files = await page.read(`performance.getEntriesByType('resource').map((r) => [new URL(r.name).pathname.split('/').pop(), r.transferSize])
      .concat([['index.html', performance.getEntriesByType('navigation')[0].transferSize]])`);
    await page.close();
    return { at, files };
  } finally {
    await session.context.close();
    session.context = null;
  }
}

try {
  for (const [name, phone] of [['loopback', false], ['phone link', true]]) {
    const firsts = [];
    let files = [];
    for (let i = 0; i < 5; ++i) {
      const visit = await firstVisit(phone);
      firsts.push(visit.at);
      if (i === 0) files = visit.files;
    }
    firsts.sort((a, b) => a - b);
    if (!phone) {
      const downloaded = files.reduce((sum, [, size]) => sum + size, 0);
      for (const [file, size] of files) results.push(`  ${file.padEnd(26)} ${(size / 1024).toFixed(0).padStart(8)} KiB as served`);
      report('download (compressed)', (downloaded / 1024).toFixed(0), 'KiB', '2048 KiB', downloaded < 2 * 1024 * 1024);
    }
    report(`first frame, ${name}`, firsts[2].toFixed(0), 'ms', '1500 ms', firsts[2] <= 1500);
    results.push(`  ${name}: ${firsts.map((t) => t.toFixed(0)).join(', ')} ms`);
  }

  for (const [stage, from, seconds] of [['Stage1', 5, 10], ['Stage2', 9, 10]]) {
    const page = await openPhone(session, landscape, `?scene=${stage}&trace`);
    await firstFrame(page);
    await waitForTrace(page, (e) => e.ev === 'flag' && e.name === 'AppManager.inPly' && e.value === true, 'play');
    // Enemies come in over the first seconds: the count covers the most of them (left alone,
    // Stage1 has 6 at once about 11 s in, Stage2 7 about 14 s in).
    await new Promise((r) => setTimeout(r, from * 1000));
    const frames = await page.evaluate(
      (ms) =>
        new Promise((resolve) => {
          const times = [];
          const until = performance.now() + ms;
          const tick = (t) => {
            times.push(t);
            if (t < until) requestAnimationFrame(tick);
            else resolve(times);
          };
          requestAnimationFrame(tick);
        }),
      seconds * 1000,
    );
    const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
    const fps = (frames.length - 1) / ((frames[frames.length - 1] - frames[0]) / 1000);
    const objects = page.trace.filter((e) => e.ev === 'create').length - page.trace.filter((e) => e.ev === 'destroy').length;
    report(`${stage} frame rate`, fps.toFixed(1), 'fps', '60 fps', fps >= 58);
    results.push(`  ${stage}: slowest 1% of frames ${gaps[Math.floor(gaps.length * 0.99)].toFixed(1)} ms; ${objects} objects from templates alive`);
    await page.close();
  }
} finally {
  await session.close();
}
console.log(results.join('\n'));
