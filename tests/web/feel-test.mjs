// How the web build feels on a phone, in headless Chromium as a phone with touch (run by
// scripts/web-test after the browser test): the browser's own APIs watched, each wrapped before
// the page loads (the DevTools protocol's Page.addScriptToEvaluateOnNewDocument) so that every
// call the game makes is seen, and passed on to the real one.
//  1. Vibration: a death in a stage buzzes once through navigator.vibrate, and nothing before it
//     does; the title offers the switch, a thumb's size on the phone (48 CSS px, text 12). Switched off there, the page opened again after the
//     game kept its files finds it off, and a death buzzes no more. A browser without
//     navigator.vibrate has no switch on its title.
//  2. Frozen: a stage frozen by the browser and made active again (Page.setWebLifecycleState)
//     is found paused and silent once the player is back, and stays so until resumed. Chromium
//     hides a page as it freezes it, and "active" only thaws it: the page stays hidden until the
//     browser shows it again (here: another tab in front, then this one), as a phone does when
//     its player comes back to the browser.
//  3. Full screen and the screen kept lit: the first tap on a phone takes the whole screen and
//     asks for the landscape lock (which headless Chromium refuses: the ask is what is seen); a
//     desktop browser's click takes neither. A screen wake lock is held while a stage is played,
//     let go behind the pause dialog, held again on resuming, and let go on the title and in its
//     attract mode.
//  4. Installed: the manifest's start address opened as an installed game opens, in an app window
//     of its own (Chromium's --app: display-mode standalone, no browser bars), starts the game
//     over the whole window, and its first tap takes the whole screen (display-mode
//     fullscreen); a screenshot of each. (Emulating display-mode through the protocol's
//     Emulation.setEmulatedMedia is taken without complaint and changes nothing.)
// Prints "ok"/"FAILED" per case; exits 1 when any failed. Each case has a deadline of its own, and
// so has the whole run. KIP_WEB_ONLY=PATTERN runs the cases whose names match.
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { audioState, caseRunner, desktop, expect, firstFrame, landscape, openPhone, pagePoint, resumeWithSound, start, tap, waitForPage, waitForTrace } from './phone.mjs';

const site = process.argv[2];
const shots = process.argv[3] || join(site, 'shots');
if (!site) {
  console.error('usage: node feel-test.mjs BUILD-WEB-FOLDER [SCREENSHOT-FOLDER]');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const puppeteer = createRequire(process.env.KIP_TEST_MODULES + '/package.json')('puppeteer-core');

// Logical points (x right, y up): the title's vibration switch (world 8.03, -1.8); in a stage the
// pause button, the pause dialog's resume and title buttons, and an empty spot low in the middle.
const kVibrationSwitch = { x: 1763, y: 360 };
const kPauseButton = { x: 1675, y: 1010 };
const kResumeButton = { x: 630, y: 615 };
const kTitleButton = { x: 755, y: 460 };
const kEmptySpot = { x: 960, y: 700 };
// Stage8 with seed 1, left alone: its first death comes about 13 s into the stage.
const kDeathStage = '?scene=Stage8&seed=1&trace';
const kSaved = 3500;  // the game keeps its stored files every 3 s

// Wrapped before any script of the page runs. Each keeps what the page asked in a list of its
// own and hands the call on to the browser's real one.
const kWatchVibrate = `(() => {
  window.kipBuzzes = [];
  const real = Navigator.prototype.vibrate;
  if (!real) return;
  Navigator.prototype.vibrate = function (pattern) {
    window.kipBuzzes.push(pattern);
    return real.call(this, pattern);
  };
})();`;
const kNoVibrate = `window.kipBuzzes = []; delete Navigator.prototype.vibrate;`;
const kWatchScreen = `(() => {
  window.kipLocks = [];
  window.kipTurns = [];
  if (window.WakeLock) {
    const request = WakeLock.prototype.request;
    WakeLock.prototype.request = function (type) {
      window.kipLocks.push('asked ' + type);
      return request.call(this, type).then((sentinel) => {
        window.kipLocks.push('held');
        sentinel.addEventListener('release', () => window.kipLocks.push('let go'));
        return sentinel;
      });
    };
  }
  if (window.ScreenOrientation) {
    const lock = ScreenOrientation.prototype.lock;
    ScreenOrientation.prototype.lock = function (orientation) {
      window.kipTurns.push(orientation);
      return lock.call(this, orientation);
    };
  }
})();`;

const kCaseDeadline = 120000;
setTimeout(() => {
  console.log('FAILED  the feel test took longer than 6 minutes');
  process.exit(1);
}, 360000).unref();

const session = await start(site);
const { check, failed } = caseRunner(session, kCaseDeadline);

// A page with the given scripts laid in before its own, then opened at `query`.
async function openWatched(viewport, query, ...scripts) {
  const page = await openPhone(session, viewport, null);
  const cdp = await page.createCDPSession();
  // The scripts of a session whose page domain is off are never run.
  await cdp.send('Page.enable');
  for (const source of scripts) await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source });
  page.cdp = cdp;
  await page.goto(session.base + query, { waitUntil: 'load' });
  await firstFrame(page);
  return page;
}
const since = (page, before) => (test, what, ms = 3000) =>
  waitForTrace(page, (e) => page.trace.indexOf(e) >= before && test(e), what, ms);
const playing = (page) => waitForTrace(page, (e) => e.ev === 'flag' && e.name === 'AppManager.inPly' && e.value === true, 'play starting');
const died = (page) => waitForTrace(page, (e) => e.ev === 'create' && e.template === 'Kip_Deth', 'a death', 40000);
const switchMade = (e) => e.ev === 'create' && e.template === 'Prf_VibBtn';
// The title's first frame has run (its name shown), and the buttons have come in.
async function onTheTitle(page) {
  const loaded = await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title', 20000);
  await waitForTrace(page, (e) => page.trace.indexOf(e) > page.trace.indexOf(loaded) && e.ev === 'text' && e.name === 'NameText', "the title's first frame");
  await sleep(1500);
}

try {
  await check('vibration: a death buzzes once, the title has the switch', async () => {
    const page = await openWatched(landscape, kDeathStage, kWatchVibrate);
    expect(await page.read("'vibrate' in navigator"), 'this browser has no navigator.vibrate to watch');
    await playing(page);
    expect((await page.read('JSON.stringify(kipBuzzes)')) === '[]', `buzzes before any death: ${await page.read('JSON.stringify(kipBuzzes)')}`);
    await died(page);
    await waitForPage(page, 'kipBuzzes.length > 0', 'a buzz after the death', 2000);
    await sleep(1000);  // and no second one
    const buzzes = await page.read('JSON.stringify(kipBuzzes)');
    expect(buzzes === '[120]', `the death buzzed ${buzzes}`);
    expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
    await page.close();

    const title = await openWatched(landscape, '?trace', kWatchVibrate);
    await onTheTitle(title);
    expect(title.trace.some(switchMade), 'no vibration switch on the title of a browser that vibrates');
    // Sized for a thumb on the 844x390 phone, at the scale the page really draws: the switch's
    // button and its label from the template the page was given, in CSS pixels.
    const sizes = await title.read(`(() => {
      const t = JSON.parse(Module.FS.readFile('/assets/templates/Prf_VibBtn.json', { encoding: 'utf8' }));
      const r = document.getElementById('canvas').getBoundingClientRect();
      const css = 100 * Math.min(r.width / 1920, r.height / 1080);
      const label = t.children.find((c) => c.text);
      return [Math.min(...t.button.size) * css, label.text.size * css];
    })()`);
    expect(sizes[0] >= 48 && sizes[1] >= 12, `the switch is ${sizes[0].toFixed(1)} CSS px, its text ${sizes[1].toFixed(1)}`);
    await title.close();
  });

  await check('vibration: switched off on the title, kept for the next visit, and a death does not buzz', async () => {
    let page = await openWatched(landscape, '?trace', kWatchVibrate);
    await onTheTitle(page);
    await tap(page, kVibrationSwitch);
    await waitForTrace(page, (e) => e.ev === 'pref' && e.key === 'Vibration', 'Vibration written', 5000);
    const written = page.trace.filter((e) => e.ev === 'pref' && e.key === 'Vibration').map((e) => e.value);
    expect(JSON.stringify(written) === '[0]', `the switch wrote Vibration ${written}`);
    await waitForTrace(page, (e) => e.ev === 'text' && e.name === 'TitleVibrationBtnLabel' && e.text === 'VIBRATION: OFF', 'the switch saying OFF');
    await page.screenshot({ path: join(shots, 'title-vibration-off.png') });
    await sleep(kSaved);
    await page.close();

    page = await openWatched(landscape, kDeathStage, kWatchVibrate);
    await died(page);
    await sleep(1500);
    const buzzes = await page.read('JSON.stringify(kipBuzzes)');
    expect(buzzes === '[]', `with vibration off the death buzzed ${buzzes}`);
    await page.close();
  });

  await check('vibration: a browser without navigator.vibrate has no switch', async () => {
    const page = await openWatched(landscape, '?trace', kNoVibrate);
    expect(!(await page.read("'vibrate' in navigator")), 'navigator.vibrate is still there');
    await onTheTitle(page);
    expect(!page.trace.some(switchMade), 'a vibration switch on the title of a browser that cannot vibrate');
    expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
    await page.close();
  });

  await check('a stage frozen by the browser and made active again is found paused and silent', async () => {
    const page = await openWatched(landscape, '?scene=Stage1&seed=1&trace');
    await playing(page);
    await waitForPage(page, 'Module.SDL2 && Module.SDL2.audioContext', 'the sound device', 5000);
    await tap(page, kEmptySpot);
    await waitForPage(page, "Module.SDL2.audioContext.state === 'running'", 'sound after a touch');
    const before = page.trace.length;
    await page.cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    await sleep(1500);
    const frozenFrames = page.trace.length;
    await sleep(500);
    expect(page.trace.length === frozenFrames, 'the frozen page still ran frames');
    await page.cdp.send('Page.setWebLifecycleState', { state: 'active' });
    // Thawed but still out of sight until the browser shows it again.
    await waitForPage(page, "document.visibilityState === 'hidden'", 'the thawed page still hidden');
    const other = await session.context.newPage();
    await other.goto('about:blank');
    await other.bringToFront();
    await sleep(300);
    await page.bringToFront();
    await other.close();
    await waitForPage(page, "document.visibilityState === 'visible'", 'the page in sight again');
    const after = since(page, before);
    await after((e) => e.ev === 'timescale' && e.value === 0, 'time scale 0 after coming back');
    await after((e) => e.ev === 'active' && e.name === 'PauseDialog' && e.on === true, 'the pause dialog after coming back');
    await sleep(1500);  // it stays so
    expect(!page.trace.slice(before).some((e) => e.ev === 'timescale' && e.value !== 0), 'the stage went on by itself after coming back');
    expect((await audioState(page)) !== 'running', `sound after coming back is ${await audioState(page)}`);
    // Counted as a leaving of its own, beside the hiding that came with it.
    expect((await page.read('Module.kipLeavings.freeze')) === 1, `the leavings counted ${await page.read('JSON.stringify(Module.kipLeavings)')}`);
    await page.screenshot({ path: join(shots, 'paused-after-freeze.png') });
    await resumeWithSound(page, kResumeButton);
    await page.close();
  });

  await check("the first tap on a phone takes the whole screen and asks for landscape; a desktop's click does not", async () => {
    const page = await openWatched(landscape, '?scene=Stage1&seed=1&trace', kWatchScreen);
    await playing(page);
    expect(!(await page.read('!!document.fullscreenElement')), 'full screen before any tap');
    await tap(page, kEmptySpot);
    await waitForPage(page, 'document.fullscreenElement === document.documentElement', 'the whole screen after the first tap');
    await waitForPage(page, 'kipTurns.length > 0', 'the landscape lock asked for');
    const turns = await page.read('JSON.stringify(kipTurns)');
    expect(turns === '["landscape"]', `the orientation locks asked: ${turns}`);
    await page.close();

    const desk = await openWatched(desktop, '?scene=Stage1&seed=1&trace', kWatchScreen);
    await playing(desk);
    const p = await pagePoint(desk, kEmptySpot.x, kEmptySpot.y);
    await desk.mouse.click(p.x, p.y);
    await sleep(800);
    expect(!(await desk.read('!!document.fullscreenElement')), "a desktop browser's click took the whole screen");
    expect((await desk.read('kipTurns.length')) === 0, "a desktop browser's click asked for a landscape lock");
    await desk.close();
  });

  await check('the screen is kept lit while a stage is played, not when paused, on the title or in its attract mode', async () => {
    const page = await openWatched(landscape, '?scene=Stage1&seed=1&trace', kWatchScreen);
    const held = () => page.read("kipLocks.filter((s) => s === 'held').length - kipLocks.filter((s) => s === 'let go').length");
    const log = () => page.read("kipLocks.join(', ')");
    await playing(page);
    await waitForPage(page, "kipLocks.includes('held')", 'a wake lock in play', 5000);
    expect((await held()) === 1, `wake locks in play: ${await log()}`);
    expect((await page.read("kipLocks.filter((s) => s.startsWith('asked')).join()")) === 'asked screen', `asked: ${await log()}`);
    await tap(page, kPauseButton);
    await waitForTrace(page, (e) => e.ev === 'timescale' && e.value === 0, 'the pause', 5000);
    await waitForPage(page, "kipLocks.includes('let go')", 'the wake lock let go behind the pause dialog')
      .catch(async () => { throw new Error(`paused, the wake locks are ${await log()}`); });
    expect((await held()) === 0, `paused: ${await log()}`);
    let before = page.trace.length;
    await tap(page, kResumeButton);
    await since(page, before)((e) => e.ev === 'timescale' && e.value === 1, 'play again once resumed');
    await waitForPage(page, "kipLocks.filter((s) => s === 'held').length === 2", 'the wake lock held again once resumed')
      .catch(async () => { throw new Error(`resumed, the wake locks are ${await log()}`); });
    expect((await held()) === 1, `resumed: ${await log()}`);
    before = page.trace.length;
    await tap(page, kPauseButton);
    await since(page, before)((e) => e.ev === 'timescale' && e.value === 0, 'the pause again');
    await sleep(300);
    await tap(page, kTitleButton);
    await since(page, before)((e) => e.ev === 'scene' && e.name === 'Tite', 'the title from the pause dialog', 5000);
    await sleep(1500);
    expect((await held()) === 0, `on the title: ${await log()}`);
    // Left alone, the title plays a stage by itself: nobody is playing, the screen may dim.
    const asked = await page.read("kipLocks.filter((s) => s.startsWith('asked')).length");
    before = page.trace.length;
    await since(page, before)((e) => e.ev === 'scene' && /^Stage/.test(e.name), "the title's attract mode", 30000);
    await sleep(1500);
    expect((await held()) === 0 && (await page.read("kipLocks.filter((s) => s.startsWith('asked')).length")) === asked,
      `in the attract mode: ${await log()}`);
    await page.close();
  });

  await check("installed: the manifest's start address in an app window, then the whole screen", async () => {
    const page = await openPhone(session, landscape, '');
    const manifest = await page.read(`fetch(document.querySelector('link[rel=manifest]').href).then((r) => r.json())`);
    expect(manifest.display === 'fullscreen' && manifest.orientation === 'landscape', `the manifest says ${JSON.stringify(manifest)}`);
    await page.close();
    // An installed game opens in a window of its own with no browser bars (Chromium's app
    // window: display-mode standalone), and its first tap takes the whole screen, as the
    // manifest's "fullscreen" has it from the start on a phone.
    const app = await puppeteer.launch({
      executablePath: process.env.KIP_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []), '--enable-unsafe-swiftshader', '--use-angle=swiftshader',
             `--app=${new URL(manifest.start_url, session.base).href}?trace`],
    });
    try {
      let game = null;
      for (const until = Date.now() + 10000; !game && Date.now() < until; await sleep(100))
        game = (await app.pages()).find((p) => p.url().startsWith(session.base)) || null;
      expect(game, 'no app window with the game');
      // The app window's own page, watched as openPhone watches a tab's: its trace from the
      // console, reads of it that are no touch.
      const installed = game;
      installed.trace = [];
      installed.errors = [];
      installed.on('console', (msg) => {
        if (msg.text().startsWith('{"f":')) installed.trace.push(JSON.parse(msg.text()));
      });
      installed.on('pageerror', (err) => installed.errors.push(String(err)));
      const cdp = await installed.createCDPSession();
      installed.read = async (expression) => {
        const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
        if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.text}`);
        return result.value;
      };
      await installed.emulate({ viewport: landscape, userAgent: 'Mozilla/5.0 (Linux; Android 14) Mobile Chrome' });
      await installed.reload({ waitUntil: 'load' });
      await firstFrame(installed);
      expect(await installed.read("matchMedia('(display-mode: standalone)').matches"), 'the app window is not display-mode standalone');
      await onTheTitle(installed);
      const covers = () => installed.read(`(() => { const r = document.getElementById('canvas').getBoundingClientRect();
        return r.left === 0 && r.top === 0 && r.width === innerWidth && r.height === innerHeight; })()`);
      expect(await covers(), 'the game does not cover the app window');
      expect((await installed.read("getComputedStyle(document.getElementById('turn')).display")) === 'none', 'the turn hint shows');
      await installed.screenshot({ path: join(shots, 'installed-app-window.png') });
      await tap(installed, kEmptySpot);
      await waitForPage(installed, "matchMedia('(display-mode: fullscreen)').matches", 'display-mode fullscreen after the first tap');
      expect(await covers(), 'the game does not cover the whole screen');
      await installed.screenshot({ path: join(shots, 'installed-fullscreen-tapped.png') });
      expect(installed.errors.length === 0, `page errors: ${installed.errors.join('; ')}`);
    } finally {
      await app.close();
    }
  });
} finally {
  await session.close();
}
console.log(failed() ? `${failed()} feel case(s) failed` : `feel test passed; screenshots in ${shots}`);
process.exit(failed() ? 1 : 0);
