// The web build's budgets, measured in headless Chromium as a phone (landscape, 3x pixels):
//  - download: each file the page fetches, compressed as served, and their sum against 2 MB;
//  - first frame: from opening the page to the game's first frame, median of 5 first visits
//    (each in a fresh browser context: nothing kept from before), against 1.5 s, on this
//    machine's loopback and on a phone's link (10 Mbit/s, 70 ms round trip, the processor
//    slowed 4x by the browser's own throttling); and on the same link shared by the page and its
//    service worker, as a phone's is (the server sends every answer through one 10 Mbit/s link,
//    platform/web/serve.mjs, the browser adds the round trip: its own throttling gives each of
//    them a link of its own);
//  - the start's phases on the phone's link (median of the same visits): when the page, the
//    loader, the program and the packed files had come, when the program was compiled, when its
//    main() was entered and its loop started, and the first frame;
//  - frame rate: frames the browser gave the game per second, in play on each stage, against 60;
//  - over the network on a first visit, by file: how many times each file came and its bytes
//    (headers included), the page's requests and its service worker's (the DevTools protocol's
//    Network events of both), until the worker has kept the game; each once is the budget.
// Run after scripts/web-test (which installs puppeteer-core):
//   KIP_TEST_MODULES=$PWD/build-web/browser-test node bench/web/measure.mjs build-web [--start]
// (--start: the download and the first frame only, no frame rates).
import { firstFrame, landscape, onServiceWorkers, openPhone, start, waitForPage, waitForTrace, watchDownloads } from '../../tests/web/phone.mjs';

const site = process.argv[2] || 'build-web';
const startOnly = process.argv.includes('--start');
const session = await start(site);
const results = [];
const report = (name, value, unit, budget, withinBudget) =>
  results.push(`${name.padEnd(28)} ${String(value).padStart(8)} ${unit.padEnd(4)} budget ${budget}  ${withinBudget ? 'ok' : 'OVER'}`);

// Watched in the page, without changing it: WebAssembly's compile calls and the loader's own
// hooks (set on the page's Module as the page makes it) note when each step of the start ended.
function watchStart() {
  const phases = (window.kipPhases = {});
  const mark = (name) => {
    if (!(name in phases)) phases[name] = performance.now();
  };
  for (const name of ['instantiateStreaming', 'instantiate']) {
    const real = WebAssembly[name];
    if (!real) continue;
    WebAssembly[name] = function (...args) {
      mark(`wasm compile started (${name})`);
      return real.apply(this, args).then((made) => {
        mark('wasm compiled');
        return made;
      });
    };
  }
  let module;
  Object.defineProperty(window, 'Module', {
    configurable: true,
    get: () => module,
    set: (value) => {
      module = value;
      if (!value || typeof value !== 'object' || value.kipWatched) return;
      value.kipWatched = true;
      const ready = value.onRuntimeInitialized;
      value.onRuntimeInitialized = function () {
        mark('main entered');
        // The game's loop starts with its first call for a frame.
        const frame = window.requestAnimationFrame;
        window.requestAnimationFrame = function (callback) {
          mark('loop started');
          window.requestAnimationFrame = frame;
          return frame.call(this, callback);
        };
        if (ready) return ready.apply(this, arguments);
      };
      const monitor = value.monitorRunDependencies;
      value.monitorRunDependencies = function (left) {
        if (left === 0) mark('files and storage ready');
        if (monitor) return monitor.apply(this, arguments);
      };
    },
  });
}

// A first visit; with `phone`, over the phone's link and processor.
async function firstVisit(phone) {
  session.context = await session.browser.createBrowserContext();
  try {
    const page = await openPhone(session, landscape, null);
    const cdp = await page.createCDPSession();
    if (phone) {
      // 'shared': the 10 Mbit/s are the server's one link for the page and its worker together
      // (serve.mjs), the browser adding only the round trip.
      const shared = phone === 'shared';
      session.server.link = shared ? { bytesPerSecond: (10 * 1000 * 1000) / 8 } : null;
      const link = { offline: false, latency: 70, downloadThroughput: shared ? -1 : (10 * 1000 * 1000) / 8, uploadThroughput: shared ? -1 : (5 * 1000 * 1000) / 8 };
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions', link);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
      // The page's service worker is on the same phone: its requests go over a link as slow
      // (the browser throttles each of its own; on a phone both would share one).
      if (!session.workersThrottled) {
        session.workersThrottled = true;
        await onServiceWorkers(session, async (worker) => {
          await worker.send('Network.enable');
          await worker.send('Network.emulateNetworkConditions', session.workerLink);
        });
      }
      session.workerLink = link;
    }
    await page.evaluateOnNewDocument(watchStart);
    await page.goto(session.base + '?scene=Stage1', { waitUntil: 'load' });
    const at = await firstFrame(page, 60000);
    const phases = await page.read(`(() => {
      const phases = Object.assign({}, window.kipPhases);
      const nav = performance.getEntriesByType('navigation')[0];
      phases['index.html came'] = nav.responseEnd;
      phases['page loaded (its load event)'] = nav.loadEventStart;
      for (const r of performance.getEntriesByType('resource')) {
        const name = new URL(r.name).pathname.split('/').pop();
        if (!/^kip[.]/.test(name)) continue;
        phases[name + ' asked'] = r.startTime;
        phases[name + ' came'] = r.responseEnd;
      }
      phases['first frame'] = window.kipFirstFrameAt;
      return phases;
    })()`);
    const files = await page.read(`performance.getEntriesByType('resource').map((r) => [new URL(r.name).pathname.split('/').pop(), r.transferSize])
      .concat([['index.html', performance.getEntriesByType('navigation')[0].transferSize]])`);
    await page.close();
    return { at, files, phases };
  } finally {
    await session.context.close();
    session.context = null;
    session.server.link = null;
  }
}

// A first visit on loopback, watched until its service worker has kept the game.
async function firstVisitDownloads() {
  session.context = await session.browser.createBrowserContext();
  try {
    const page = await openPhone(session, landscape, null);
    const downloads = await watchDownloads(session, page);
    await page.goto(session.base + '?scene=Stage1', { waitUntil: 'load' });
    await firstFrame(page, 60000);
    await waitForPage(page, 'navigator.serviceWorker.getRegistration().then((r) => !!(r && r.active))', 'an active service worker', 20000);
    await new Promise((r) => setTimeout(r, 1000));
    await page.close();
    return downloads();
  } finally {
    await session.context.close();
    session.context = null;
  }
}

try {
  const files = await firstVisitDownloads();
  let twice = 0;
  let total = 0;
  results.push('first visit over the network, page and service worker:');
  for (const name of Object.keys(files).sort()) {
    const came = files[name].filter((f) => f.from === 'network');
    const bytes = came.reduce((sum, f) => sum + f.bytes, 0);
    total += bytes;
    if (came.length > 1) twice += 1;
    results.push(`  ${name.padEnd(26)} ${String(came.length).padStart(2)}x ${(bytes / 1024).toFixed(1).padStart(8)} KiB` +
                 `  (${came.map((f) => (f.by === 'page' ? 'page' : 'worker')).join(', ') || 'from a cache'})`);
  }
  report('files downloaded twice', twice, '', '0', twice === 0);
  report('first visit, network', (total / 1024).toFixed(0), 'KiB', 'each file once', twice === 0);

  for (const [name, phone] of [['loopback', false], ['phone link', 'own'], ['shared phone link', 'shared']]) {
    const firsts = [];
    const phases = {};
    let files = [];
    for (let i = 0; i < 5; ++i) {
      const visit = await firstVisit(phone);
      firsts.push(visit.at);
      if (i === 0) files = visit.files;
      for (const [phase, ms] of Object.entries(visit.phases)) (phases[phase] ||= []).push(ms);
    }
    firsts.sort((a, b) => a - b);
    if (!phone) {
      const downloaded = files.reduce((sum, [, size]) => sum + size, 0);
      for (const [file, size] of files) results.push(`  ${file.padEnd(26)} ${(size / 1024).toFixed(0).padStart(8)} KiB as served`);
      report('download (compressed)', (downloaded / 1024).toFixed(0), 'KiB', '2048 KiB', downloaded < 2 * 1024 * 1024);
    }
    report(`first frame, ${name}`, firsts[2].toFixed(0), 'ms', '1500 ms', firsts[2] <= 1500);
    results.push(`  ${name}: ${firsts.map((t) => t.toFixed(0)).join(', ')} ms`);
    // Each phase's median, in the order they ended.
    const medians = Object.entries(phases).map(([phase, times]) => [phase, times.sort((a, b) => a - b)[Math.floor(times.length / 2)], times.length]);
    medians.sort((a, b) => a[1] - b[1]);
    for (const [phase, ms, seen] of medians) results.push(`    ${phase.padEnd(40)} ${ms.toFixed(0).padStart(6)} ms${seen < 5 ? ` (in ${seen} of 5 visits)` : ''}`);
  }

  for (const [stage, from, seconds] of startOnly ? [] : [['Stage1', 5, 10], ['Stage2', 9, 10]]) {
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
