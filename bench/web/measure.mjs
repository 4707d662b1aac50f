// The web build's budgets, measured in headless Chromium as a phone (landscape, 3x pixels):
//  - download: what the page fetches, compressed as served (gzip), against 2 MB;
//  - first frame: from opening the page to the game's first frame, median of 5, against 1.5 s;
//  - frame rate: frames the browser gave the game per second, in play on each stage, against 60.
// Run after scripts/web-test (which installs puppeteer-core):
//   KIP_TEST_MODULES=$PWD/build-web/browser-test node bench/web/measure.mjs build-web
import { firstFrame, landscape, openPhone, start, waitForTrace } from '../../tests/web/phone.mjs';

const site = process.argv[2] || 'build-web';
const session = await start(site);
const results = [];
const report = (name, value, unit, budget, withinBudget) =>
  results.push(`${name.padEnd(28)} ${String(value).padStart(8)} ${unit.padEnd(4)} budget ${budget}  ${withinBudget ? 'ok' : 'OVER'}`);

try {
  const firsts = [];
  let downloaded = 0;
  for (let i = 0; i < 5; ++i) {
    const page = await openPhone(session, landscape, '?scene=Stage1');
    await page.setCacheEnabled(false);
    firsts.push(await firstFrame(page));
    if (i === 0) {
      downloaded = await page.evaluate(() =>
        performance.getEntriesByType('resource').reduce((sum, r) => sum + r.transferSize, 0) +
        performance.getEntriesByType('navigation')[0].transferSize);
    }
    await page.close();
  }
  firsts.sort((a, b) => a - b);
  report('download (compressed)', (downloaded / 1024).toFixed(0), 'KiB', '2048 KiB', downloaded < 2 * 1024 * 1024);
  report('first frame (median of 5)', firsts[2].toFixed(0), 'ms', '1500 ms', firsts[2] <= 1500);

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
