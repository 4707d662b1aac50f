// The web build in headless Chromium as a phone: a phone's viewport with touch, the page served
// from loopback, the game's trace read from the browser console. Shared by the browser test
// (tests/web/browser-test.mjs) and the measurements (bench/web/measure.mjs).
import { createRequire } from 'node:module';
import { serve } from '../../platform/web/serve.mjs';

// puppeteer-core is installed outside the sources, in build-web/browser-test (scripts/web-test).
const modules = process.env.KIP_TEST_MODULES;
if (!modules) throw new Error('KIP_TEST_MODULES: the folder where puppeteer-core is installed');
const puppeteer = createRequire(modules + '/package.json')('puppeteer-core');

export const kLogicalWidth = 1920;
export const kLogicalHeight = 1080;
export const landscape = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true };
export const desktop = { width: 1280, height: 720, deviceScaleFactor: 1, isMobile: false, hasTouch: false };
export const portrait = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: false };

export async function start(site) {
  const server = await serve(site, 0);
  const browser = await puppeteer.launch({
    executablePath: process.env.KIP_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Sound as a phone's browser has it: not muted, and held until the page is touched
    // (Chromium's own rule, which headless mode would otherwise waive).
    // The back-forward cache on, as in every browser a player has.
    ignoreDefaultArgs: ['--mute-audio', '--disable-back-forward-cache'],
    // WebGL on the CPU, as a machine without a graphics card has it. The sandbox needs a user
    // that is not root.
    args: [
      ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
      '--enable-unsafe-swiftshader',
      '--use-angle=swiftshader',
      '--autoplay-policy=document-user-activation-required',
    ],
  });
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    base,
    browser,
    server,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// A page in the given viewport, in the session's current browser context if it has one; its
// console's trace lines gather in page.trace, the rest in page.lines.
export async function openPhone(session, viewport, query = '') {
  const page = await (session.context || session.browser).newPage();
  await page.emulate({ viewport, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Chrome' });
  page.trace = [];
  page.lines = [];
  page.errors = [];
  page.on('console', (msg) => {
    const text = msg.text();
    if (text.startsWith('{"f":')) {
      try {
        page.trace.push(JSON.parse(text));
        return;
      } catch {
        // not a trace line after all
      }
    }
    page.lines.push(text);
  });
  page.on('pageerror', (err) => page.errors.push(String(err)));
  // Reads of the page that are no touch: puppeteer's own evaluate counts as the player's
  // gesture, which would wake the sound before the player did.
  const cdp = await page.createCDPSession();
  page.read = async (expression) => {
    const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true, userGesture: false });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
    return result.value;
  };
  // Only watched: how the page was last shown (true: from the back-forward cache).
  await page.evaluateOnNewDocument(() => {
    window.addEventListener('pageshow', (e) => { window.kipShownFromCache = e.persisted; });
  });
  // null: not opened yet (the caller sets the page up first).
  if (query !== null) await page.goto(session.base + query, { waitUntil: 'load' });
  return page;
}

// Every request of the page and of the service workers that start from here on, as the
// DevTools protocol's Network events report them: call before the page is opened. Returns a
// function giving, for each file name, the list of its fetches as { by: 'page' or
// 'service_worker', from: 'network', 'disk cache' or 'service worker', bytes } (bytes: as they
// came over the network, headers included). A worker is held at its start until its requests
// are watched, so none is missed.
export async function watchDownloads(session, page) {
  const files = {};
  const watch = (cdp, by) => {
    const requests = new Map();
    cdp.on('Network.requestWillBeSent', (e) => requests.set(e.requestId, { url: e.request.url, by, from: 'network' }));
    cdp.on('Network.responseReceived', (e) => {
      const r = requests.get(e.requestId);
      if (r && e.response.fromDiskCache) r.from = 'disk cache';
      else if (r && e.response.fromServiceWorker) r.from = 'service worker';
    });
    cdp.on('Network.loadingFinished', (e) => {
      const r = requests.get(e.requestId);
      if (!r || !r.url.startsWith(session.base)) return;
      const name = new URL(r.url).pathname.split('/').pop() || 'index.html';
      (files[name] ||= []).push({ by: r.by, from: r.from, bytes: r.from === 'network' ? e.encodedDataLength : 0 });
    });
  };
  await onServiceWorkers(session, async (worker) => {
    watch(worker, 'service_worker');
    await worker.send('Network.enable');
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  watch(cdp, 'page');
  return () => files;
}

// `setup(cdp)` for each service worker of the browser as it starts, before it runs anything.
export async function onServiceWorkers(session, setup) {
  const browser = await session.browser.target().createCDPSession();
  browser.on('Target.attachedToTarget', (e) => {
    const worker = browser.connection().session(e.sessionId);
    if (!worker) return;
    Promise.resolve(setup(worker)).catch(() => {}).then(() => worker.send('Runtime.runIfWaitingForDebugger').catch(() => {}));
  });
  await browser.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true, filter: [{ type: 'service_worker' }] });
}

// Waits until the page's expression is true (read as no touch); returns its value.
export async function waitForPage(page, expression, what, timeoutMs = 3000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    // A read that never answers (a promise left pending) counts as a no when time is up.
    const left = Math.max(1, until - Date.now());
    const value = await Promise.race([page.read(expression).catch(() => undefined), new Promise((r) => setTimeout(r, left))]);
    if (value) return value;
    if (Date.now() > until) throw new Error(`no ${what} within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export async function firstFrame(page, timeoutMs = 20000) {
  await waitForPage(page, 'window.kipFirstFrameAt !== undefined', 'first frame', timeoutMs);
  return page.read('window.kipFirstFrameAt');
}

// Waits until some trace line passes the test; returns it.
export async function waitForTrace(page, test, what, timeoutMs = 15000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const found = page.trace.find(test);
    if (found) return found;
    if (Date.now() > until) throw new Error(`no ${what} in the trace within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Where a logical point (x right, y up, as in input scripts) is on the page, through the
// letterbox the game draws in.
export async function pagePoint(page, x, y) {
  const box = await page.read(`(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  })()`);
  const scale = Math.min(box.width / kLogicalWidth, box.height / kLogicalHeight);
  const left = box.left + (box.width - kLogicalWidth * scale) / 2;
  const top = box.top + (box.height - kLogicalHeight * scale) / 2;
  return { x: left + x * scale, y: top + (kLogicalHeight - y) * scale };
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// A finger from one logical point to another over a few frames.
export async function swipe(page, from, to, steps = 4) {
  const a = await pagePoint(page, from.x, from.y);
  const b = await pagePoint(page, to.x, to.y);
  await page.touchscreen.touchStart(a.x, a.y);
  for (let i = 1; i <= steps; ++i) {
    await pause(40);
    await page.touchscreen.touchMove(a.x + ((b.x - a.x) * i) / steps, a.y + ((b.y - a.y) * i) / steps);
  }
  await pause(40);
  await page.touchscreen.touchEnd();
}

// The same with the mouse's left button, as on a desktop browser.
export async function drag(page, from, to, steps = 4) {
  const a = await pagePoint(page, from.x, from.y);
  const b = await pagePoint(page, to.x, to.y);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; ++i) {
    await pause(40);
    await page.mouse.move(a.x + ((b.x - a.x) * i) / steps, a.y + ((b.y - a.y) * i) / steps);
  }
  await pause(40);
  await page.mouse.up();
}

export async function tap(page, at) {
  const p = await pagePoint(page, at.x, at.y);
  await page.touchscreen.touchStart(p.x, p.y);
  await pause(60);
  await page.touchscreen.touchEnd();
}

// The game's sound, as the page's own AudioContext reports it ("none" before the device opens).
export async function audioState(page) {
  return page.read("Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'");
}

// The page's window out of full screen, as the browser's own key or gesture takes it.
async function windowToNormal(page) {
  const cdp = await page.createCDPSession();
  const { windowId, bounds } = await cdp.send('Browser.getWindowForTarget');
  if (bounds.windowState === 'fullscreen') await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
  await cdp.detach();
}

// The page out of sight, as a player would put it there, for `ms`, then back to the front.
//  - "tab": another tab of the same window brought to the front;
//  - "minimise": the browser's window minimised (DevTools' window bounds) and restored;
//  - "cache": another site opened in the tab, and back: the page comes from the back-forward cache.
export async function leaveAndComeBack(session, page, how, ms = 1500) {
  if (how === 'tab') {
    const other = await (session.context || session.browser).newPage();
    await other.goto('about:blank');
    await other.bringToFront();
    await waitForPage(page, "document.visibilityState === 'hidden'", 'hidden page');
    await pause(ms);
    await page.bringToFront();
    await other.close();
  } else if (how === 'minimise') {
    const cdp = await page.createCDPSession();
    // The game's first tap takes the whole screen; a full-screen window is minimised from normal.
    await windowToNormal(page);
    const { windowId } = await cdp.send('Browser.getWindowForTarget');
    await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
    await waitForPage(page, "document.visibilityState === 'hidden'", 'hidden page');
    await pause(ms);
    await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
    await cdp.detach();
  } else if (how === 'cache') {
    // A page whose service worker takes it over while it waits in the cache is dropped from
    // there: the game's worker has it already, as on any visit after the first.
    await waitForPage(page, 'navigator.serviceWorker.controller !== null', 'the page in the hands of its service worker', 10000);
    // Full screen, a phone's back first leaves full screen (and a full-screen page is never cached).
    await windowToNormal(page);
    await waitForPage(page, '!document.fullscreenElement', 'the page out of full screen');
    await page.goto('data:text/html,another site');
    await pause(ms);
    await page.goBack();
    if (!(await page.read('window.kipShownFromCache'))) throw new Error('the page came back loaded anew, not from the back-forward cache');
  } else {
    throw new Error(`no way of leaving named ${how}`);
  }
  await waitForPage(page, "document.visibilityState === 'visible'", 'page in sight again');
}

// The pause dialog's resume tapped: the game's time runs again and its sound plays, with no page
// error on the way.
export async function resumeWithSound(page, resumeButton) {
  const tapped = page.trace.length;
  await tap(page, resumeButton);
  await waitForTrace(page, (e) => page.trace.indexOf(e) >= tapped && e.ev === 'timescale' && e.value === 1, 'time scale 1 once resumed', 3000);
  await waitForPage(page, "Module.SDL2.audioContext.state === 'running'", 'sound once resumed')
    .catch(async () => { throw new Error(`sound once resumed is ${await audioState(page)}`); });
  expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
}

// The cases of one browser script: each in a browser context of its own (its pages share their
// stored files, so a reload finds what the page before it kept, but no other case's), closed with
// it whatever happens, even when it fails (a page left running would go on writing its files),
// and each with a deadline of its own. KIP_WEB_ONLY=PATTERN runs only the cases whose names match
// (while working on one). `failed()` counts the cases that failed so far.
export function caseRunner(session, deadlineMs) {
  const only = process.env.KIP_WEB_ONLY ? new RegExp(process.env.KIP_WEB_ONLY) : null;
  let failed = 0;
  async function check(name, body) {
    if (only && !only.test(name)) return;
    session.context = await session.browser.createBrowserContext();
    let timer;
    try {
      await Promise.race([
        body(),
        new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error(`no end within ${deadlineMs / 1000} s`)), deadlineMs);
        }),
      ]);
      console.log(`ok      ${name}`);
    } catch (err) {
      failed += 1;
      console.log(`FAILED  ${name}: ${err.message}`);
    } finally {
      clearTimeout(timer);
      await session.context.close();
      session.context = null;
    }
  }
  return { check, failed: () => failed };
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}
