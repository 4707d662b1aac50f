// The web build played in headless Chromium as a phone (run by scripts/web-test), on the paths a
// player takes: real touches, a real second tab, a real minimised window, pages closed and opened
// again with only the game's own saving in between, and sound under Chromium's own rule.
//  1. Landscape, Stage1: the first frame comes, the loading bar goes, no turn hint; a swipe to
//     the right on a phone, and a mouse drag on a desktop browser, fling Kip (the jump sound in
//     the trace) into the bomb on his right (Bomb10 destroyed); a screenshot of each.
//  2. The best score survives the page: a game over after a bomb stores it, the page is closed
//     a few seconds later, and the page opened again shows it as BEST. The sound setting too:
//     on the title, the sound button writes Muted=1; opened again, the same button writes
//     Muted=0, so the 1 was read back. A first visit's page frozen by the browser, or left for
//     another site into the back-forward cache, while it asks for its stored files (so that the
//     database's making is held by a page that runs nothing) holds up no other page: the next
//     one reaches the title, on memory if it must, keeps its files once the left page is gone,
//     and the visit after it reads them back.
//  3. Sound is held before the first touch (the page's AudioContext suspended) and a touch wakes it.
//  4. Leaving a stage by another tab, by minimising the window, and by another site and back
//     (the page kept in the back-forward cache): coming
//     back finds it paused behind the pause dialog and silent, and so it stays until the resume
//     button is tapped.
//  5. The back button: in a stage it asks whether to leave, pressed again it answers NO, the page
//     stays the game with no history piled up; on the title (reached by tapping the splash, long
//     before it would leave by itself) it leaves the page.
//  6. Sized for a thumb on the 844x390 phone: every button a player meets at least 48 CSS px on
//     its shorter side and no text under 12 CSS px, at the scale the page really draws; the
//     developers' test button gone unless the address asks for it (?dev); the key hints folded
//     away until a key is pressed, and shown from the start in a desktop browser.
//  7. The name typed on the phone: a tap on the title's name field opens a real text field over
//     it (the phone's keyboard comes with it); "Zoë 7" keeps "ZO 7" with a hint naming the "ë"
//     it refused, and Enter gives the game that name; a screenshot.
//  8. Installable: the manifest (name, landscape, full screen, icons of 192 and 512 px that load),
//     and the service worker keeps the game: with the network off, a reload starts it; the
//     installed look (the whole screen, no browser bars) in a screenshot. A new build served
//     where the old one was is taken at the next start, and the old build's cache dropped. The
//     first visit downloads each of the game's files once, the worker's requests counted with
//     the page's (the DevTools protocol's Network events of both).
//  9. Portrait: the title with the hint to turn the phone; a screenshot.
// 10. The drawing context the page makes while the program downloads is the one the game takes up,
//     made as the game's renderer asks for one.
// Prints "ok"/"FAILED" per case; exits 1 when any failed. Each case has a deadline of its own,
// and so has the whole run.
import { appendFileSync, cpSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeInstallFiles } from '../../platform/web/install.mjs';
import { serve } from '../../platform/web/serve.mjs';
import {
  audioState, caseRunner, desktop, drag, expect, firstFrame, landscape, leaveAndComeBack, openPhone, portrait, resumeWithSound, start, swipe, tap, waitForPage,
  waitForTrace,
  watchDownloads,
} from './phone.mjs';

const site = process.argv[2];
const shots = process.argv[3] || join(site, 'shots');
if (!site) {
  console.error('usage: node browser-test.mjs BUILD-WEB-FOLDER [SCREENSHOT-FOLDER]');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });

// Logical points: Kip starts on the floor at the middle; the title's sound button.
const kSwipeFrom = { x: 900, y: 300 };
const kSwipeTo = { x: 1200, y: 300 };
const kSoundButton = { x: 1120, y: 360 };
// In a stage: the pause dialog's resume button; an empty spot low in the middle.
const kResumeButton = { x: 630, y: 615 };
const kEmptySpot = { x: 960, y: 700 };
// The title's name field (world -6.05, 4.65).
const kNameField = { x: 355, y: 1005 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Every on-screen button and text a player meets, from the scene and template files the page
// itself was given (its packed files): [file, object, 'button' | 'text', its shorter side or text
// size in world units (100 logical pixels)]. The developers' scenes and objects (DevOnly) are
// left out.
async function playerControls(page) {
  const found = [];
  const walk = (file, o, sx, sy) => {
    if ((o.components || []).some((c) => c.type === 'DevOnly')) return;
    const scale = Array.isArray(o.scale) ? o.scale : o.scale === undefined ? [1, 1, 1] : [o.scale, o.scale, o.scale];
    const [x, y] = [sx * Math.abs(scale[0]), sy * Math.abs(scale[1])];
    // Folded flat (shown later by an effect): measured at its full size.
    const [fx, fy] = [x || sx, y || sy];
    if (o.button) found.push([file, o.name, 'button', Math.min(o.button.size[0] * fx, o.button.size[1] * fy)]);
    if (o.text && o.text.size !== undefined) found.push([file, o.name, 'text', o.text.size * fy]);
    for (const c of o.children || []) walk(file, c, fx, fy);
  };
  const developers = new Set(['Test.json', 'Sandbox.json', 'Services.json']);
  const files = await page.read(`(() => {
    const files = {};
    for (const folder of ['/assets/scenes', '/assets/templates'])
      for (const f of Module.FS.readdir(folder)) if (f.endsWith('.json')) files[f] = Module.FS.readFile(folder + '/' + f, { encoding: 'utf8' });
    return files;
  })()`);
  expect(Object.keys(files).includes('Tite.json'), `the page's files are ${Object.keys(files)}`);
  for (const [file, text] of Object.entries(files)) {
    if (developers.has(file)) continue;
    const data = JSON.parse(text);
    for (const o of data.objects || [data]) walk(file, o, 1, 1);
  }
  return found;
}
// The game keeps its stored files every 3 s: a player who closes the page after that finds them.
const kSaved = 3500;

// Whatever hangs, the run ends: a case after 200 s (the game over takes about 80), all of it after 6 min.
const kCaseDeadline = 200000;
setTimeout(() => {
  console.log('FAILED  the browser test took longer than 6 minutes');
  process.exit(1);
}, 360000).unref();

const session = await start(site);
const { check, failed } = caseRunner(session, kCaseDeadline);
const shown = (page, id) => page.read(`getComputedStyle(document.getElementById('${id}')).display !== 'none'`);

try {
  // The same fling by a finger on a phone and by the mouse on a desktop browser.
  for (const [name, viewport, gesture, shot] of [
    ['landscape phone, Stage1: a swipe', landscape, swipe, 'landscape-stage1.png'],
    ['desktop browser, Stage1: a mouse drag', desktop, drag, 'desktop-stage1.png'],
  ]) {
    await check(`${name} flings Kip into the bomb on his right`, async () => {
      const page = await openPhone(session, viewport, '?scene=Stage1&seed=1&trace');
      await firstFrame(page);
      expect(!(await shown(page, 'loading')), 'the loading bar is still shown after the first frame');
      expect(!(await shown(page, 'turn')), 'the turn hint is shown in landscape');
      await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Stage1', 'Stage1 loaded');
      await waitForTrace(page, (e) => e.ev === 'flag' && e.name === 'AppManager.inPly' && e.value === true, 'play starting');
      const before = page.trace.length;
      await gesture(page, kSwipeFrom, kSwipeTo);
      const after = (test, what) => waitForTrace(page, (e) => page.trace.indexOf(e) >= before && test(e), what, 5000);
      await after((e) => e.ev === 'create' && e.template === 'SFX_Jmp', 'jump after the gesture');
      const bomb = await after((e) => e.ev === 'destroy' && e.tag === 'Bomb', 'bomb taken after the gesture');
      expect(bomb.name === 'Bomb10', `the first bomb taken is ${bomb.name}, not Bomb10 to Kip's right`);
      await page.screenshot({ path: join(shots, shot) });
      expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
      await page.close();
    });
  }

  // The page makes the drawing context while the program downloads (pre.js); the game takes it
  // up, so it must be made as the game's own renderer asks for one.
  await check('the drawing context made early is the one the game asked for', async () => {
    const page = await openPhone(session, landscape, '?scene=Stage1&seed=1');
    await firstFrame(page);
    const made = await page.read(`(() => {
      const early = Module.preinitializedWebGLContext;
      const used = GL.currentContext && GL.currentContext.GLctx;
      const has = early ? early.getContextAttributes() : {};
      return { early: !!early, taken: !!early && early === used, webgl1: used instanceof WebGLRenderingContext && !(typeof WebGL2RenderingContext !== 'undefined' && used instanceof WebGL2RenderingContext),
               asked: EGL.contextAttributes, has };
    })()`);
    expect(made.early, 'the page made no drawing context before the program');
    expect(made.taken, "the game drew with a context of its own, not the page's");
    expect(made.asked.majorVersion === 1 && made.webgl1, `the game asked for WebGL ${made.asked.majorVersion + 1}, the page made ${made.webgl1 ? 'WebGL 1' : 'another'}`);
    for (const key of ['alpha', 'depth', 'stencil', 'antialias'])
      expect(made.asked[key] === made.has[key], `${key}: the game asked for ${made.asked[key]}, the page's context has ${made.has[key]}`);
    expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
    await page.close();
  });

  await check('the best score survives closing the page', async () => {
    let page = await openPhone(session, landscape, '?scene=Stage1&seed=1&trace');
    await firstFrame(page);
    await waitForTrace(page, (e) => e.ev === 'flag' && e.name === 'AppManager.inPly' && e.value === true, 'play starting');
    await swipe(page, kSwipeFrom, kSwipeTo);
    await waitForTrace(page, (e) => e.ev === 'destroy' && e.tag === 'Bomb', 'a bomb taken', 5000);
    // Left alone, the enemies end the game after about 70 s.
    const post = await waitForTrace(page, (e) => e.ev === 'post', 'the game over', 150000);
    // The best score is written as it is passed during play, so the last write is the one to read.
    expect(post.score >= 10, `scored ${post.score}`);
    await waitForTrace(page, (e) => e.ev === 'pref' && e.key === 'TopScore' && e.value === post.score,
                       `the best score ${post.score} written`, 2000);
    await sleep(kSaved);
    await page.close();

    page = await openPhone(session, landscape, '?scene=Stage1&trace');
    await firstFrame(page);
    const best = String(post.score).padStart(6, '0');
    await waitForTrace(page, (e) => e.ev === 'text' && e.name === 'BestText' && e.text === best, `BEST ${best} after the reload`, 5000);
    await page.close();
  });

  await check('the sound setting survives closing the page', async () => {
    const mutedWrites = (page) => page.trace.filter((e) => e.ev === 'pref' && e.key === 'Muted').map((e) => e.value);
    const toTitle = async (page) => {
      await firstFrame(page);
      await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title', 20000);
      await new Promise((r) => setTimeout(r, 1500));  // the title's buttons come in
    };
    let page = await openPhone(session, landscape, '?trace');
    await toTitle(page);
    await tap(page, kSoundButton);
    await waitForTrace(page, (e) => e.ev === 'pref' && e.key === 'Muted', 'Muted written', 5000);
    expect(JSON.stringify(mutedWrites(page)) === '[1]', `first tap wrote Muted ${mutedWrites(page)}`);
    await sleep(kSaved);
    await page.close();

    page = await openPhone(session, landscape, '?trace');
    await toTitle(page);
    await tap(page, kSoundButton);
    await waitForTrace(page, (e) => e.ev === 'pref' && e.key === 'Muted', 'Muted written after the reload', 5000);
    expect(JSON.stringify(mutedWrites(page)) === '[0]', `after the reload the tap wrote Muted ${mutedWrites(page)}`);
    await page.close();
  });

  // A first visit's page left at the moment it asks for its stored files, before the browser
  // answers, so that the database's making is in the hands of a page that runs nothing: frozen
  // by the browser (as a phone freezes a page left in the background), and thrown away later (as
  // a browser discards one); or another site opened in its tab, the page kept in the
  // back-forward cache, and nothing done about it.
  const leavings = {
    frozen: {
      what: 'a page frozen while it makes the stored files',
      leave: (page, cdp) => cdp.send('Page.setWebLifecycleState', { state: 'frozen' }),
      free: (page) => page.close(),
      // Nothing takes a frozen page's making away: the next page waits, then starts on memory.
      atOnce: false,
    },
    cache: {
      what: 'a page left for another site while it makes the stored files (the back-forward cache)',
      leave: (page) => page.goto('data:text/html,another site'),
      free: async () => {},
      // Its worker's first takeover drops it from the cache, so the next page need not wait.
      atOnce: true,
    },
  };
  for (const how of Object.keys(leavings)) {
    await check(`${leavings[how].what} holds up no other: the next starts, and keeps its files once they open`, async () => {
      const left = await openPhone(session, landscape, null);
      const cdp = await left.createCDPSession();
      await cdp.send('Page.enable');
      await cdp.send('Runtime.enable');
      await cdp.send('Runtime.addBinding', { name: 'kipStorageAsked' });
      await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source: `(() => {
        const open = IDBFactory.prototype.open;
        let told = false;
        IDBFactory.prototype.open = function (...args) {
          const request = open.apply(this, args);
          if (!told) kipStorageAsked(String(args[0]));
          told = true;
          return request;
        };
      })();` });
      const asked = new Promise((resolve) => cdp.on('Runtime.bindingCalled', resolve));
      left.goto(session.base + '?trace').catch(() => {});  // its load may never end: it is left first
      await asked;
      await leavings[how].leave(left, cdp);

      // The next page starts, without the stored files if it must (they hold nothing yet), and
      // says so.
      const toTitle = async (page) => {
        await firstFrame(page, 15000);
        await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title', 20000);
        await sleep(1500);  // the title's buttons come in
      };
      let page = await openPhone(session, landscape, null);
      await page.goto(session.base + '?trace', { waitUntil: 'load' });
      await toTitle(page);
      const state = await page.read('Module.kipStorage');
      expect(state === 'memory' || state === 'read', `the stored files are ${state}`);
      if (leavings[how].atOnce) expect(state === 'read', `the next page started without its stored files: ${page.lines.join(' | ')}`);
      if (state === 'memory') expect(page.lines.some((l) => /stored files did not open/.test(l)), 'no warning of the start without stored files');
      // The left page gone: its making undone, the database opens, holds nothing, and this
      // page's files are kept there from now on.
      await leavings[how].free(left);
      await waitForPage(page, "Module.kipStorage === 'read'", 'the stored files kept once they opened', 10000);
      await tap(page, kSoundButton);
      await waitForTrace(page, (e) => e.ev === 'pref' && e.key === 'Muted' && e.value === 1, 'Muted=1 written', 5000);
      await sleep(kSaved);
      expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
      await page.close();

      page = await openPhone(session, landscape, '?trace');
      await toTitle(page);
      expect((await page.read('Module.kipStorage')) === 'read', `the next visit's stored files are ${await page.read('Module.kipStorage')}`);
      await tap(page, kSoundButton);
      await waitForTrace(page, (e) => e.ev === 'pref' && e.key === 'Muted', 'Muted written after the reload', 5000);
      const muted = page.trace.filter((e) => e.ev === 'pref' && e.key === 'Muted').map((e) => e.value);
      expect(JSON.stringify(muted) === '[0]', `the next visit's tap wrote Muted ${muted}: the setting was not kept`);
      await page.close();
    });
  }

  // In play on Stage1, with the sound woken by a touch: the page and the trace from there on.
  const playing = async () => {
    const page = await openPhone(session, landscape, '?scene=Stage1&seed=1&trace');
    await firstFrame(page);
    await waitForTrace(page, (e) => e.ev === 'flag' && e.name === 'AppManager.inPly' && e.value === true, 'play starting');
    await waitForPage(page, 'Module.SDL2 && Module.SDL2.audioContext', 'the sound device', 5000);
    return page;
  };
  const since = (page, before) => (test, what, ms = 3000) =>
    waitForTrace(page, (e) => page.trace.indexOf(e) >= before && test(e), what, ms);

  await check('sound is held until the first touch, which wakes it', async () => {
    const page = await playing();
    await sleep(500);
    expect((await audioState(page)) === 'suspended', `sound before any touch is ${await audioState(page)}`);
    await tap(page, kEmptySpot);
    await waitForPage(page, "Module.SDL2.audioContext.state === 'running'", 'sound after a touch')
      .catch(async () => { throw new Error(`sound after a touch is ${await audioState(page)}`); });
    await page.close();
  });

  const ways = { tab: 'another tab', minimise: 'minimising the window', cache: 'another site and back (the back-forward cache)' };
  for (const how of Object.keys(ways)) {
    await check(`a stage left by ${ways[how]} is found paused and silent`, async () => {
      const page = await playing();
      await tap(page, kEmptySpot);
      await waitForPage(page, "Module.SDL2.audioContext.state === 'running'", 'sound after a touch');
      const before = page.trace.length;
      await leaveAndComeBack(session, page, how);
      const after = since(page, before);
      await after((e) => e.ev === 'timescale' && e.value === 0, 'time scale 0 after coming back');
      await after((e) => e.ev === 'active' && e.name === 'PauseDialog' && e.on === true, 'the pause dialog after coming back');
      await sleep(1500);  // it stays so
      const resumed = page.trace.slice(before).find((e) => e.ev === 'timescale' && e.value !== 0);
      expect(!resumed, 'the stage went on by itself after coming back');
      expect((await audioState(page)) !== 'running', `sound after coming back is ${await audioState(page)}`);
      if (how === 'tab') await page.screenshot({ path: join(shots, 'paused-after-coming-back.png') });
      await resumeWithSound(page, kResumeButton);
      await page.close();
    });
  }

  await check('the back button asks in a stage, answers no, and leaves from the title', async () => {
    const page = await openPhone(session, landscape, '');
    const game = page.url();
    await page.goto('data:text/html,before the game');
    await page.goto(session.base + '?scene=Stage1&seed=1&trace', { waitUntil: 'load' });
    await firstFrame(page);
    await waitForTrace(page, (e) => e.ev === 'flag' && e.name === 'AppManager.inPly' && e.value === true, 'play starting');
    await tap(page, kEmptySpot);  // a player who is playing has touched the page
    await sleep(300);
    const entries = await page.read('history.length');
    const leaveShown = (on) => (e) => e.ev === 'active' && e.name === 'LeaveDialog' && e.on === on;
    let before = page.trace.length;
    await page.goBack();
    await since(page, before)(leaveShown(true), 'the leave question after going back');
    expect(page.trace.slice(before).some((e) => e.ev === 'timescale' && e.value === 0), 'the stage did not stop for the question');
    before = page.trace.length;
    await page.goBack();
    await since(page, before)(leaveShown(false), 'the question answered no after going back again');
    await since(page, before)((e) => e.ev === 'timescale' && e.value === 1, 'play going on after the no');
    expect(page.url().startsWith(session.base), `the page left the game for ${page.url()}`);
    expect((await page.read('history.length')) === entries, 'history entries piled up');
    expect(!page.trace.some((e) => e.ev === 'scene' && e.name === 'Tite'), 'going back left the stage');
    await page.close();

    // From the splash, tapped at once, to the title; there the back button leaves the game.
    const title = await openPhone(session, landscape, '');
    await title.goto('data:text/html,before the game');
    await title.goto(session.base + '?trace', { waitUntil: 'load' });
    await firstFrame(title);
    await waitForTrace(title, (e) => e.ev === 'scene' && e.name === 'Splash', 'the splash');
    await sleep(300);
    await tap(title, kEmptySpot);
    const shownAt = await waitForTrace(title, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title after tapping the splash', 4000);
    expect(shownAt.t < 2.5, `the tapped splash left at ${shownAt.t} s`);
    await waitForTrace(title, (e) => e.ev === 'signin', 'the sign-in of a skipped splash', 4000);
    await sleep(500);
    await title.goBack();
    expect(title.url().startsWith('data:'), `back on the title stayed at ${title.url()}`);
    expect(game.startsWith(session.base), `the game was at ${game}`);
    await title.close();
  });

  // The title's first frame has run (its name shown), and a few more.
  const titleRunning = async (page) => {
    const loaded = page.trace.findIndex((e) => e.ev === 'scene' && e.name === 'Tite');
    await waitForTrace(page, (e) => page.trace.indexOf(e) > loaded && e.ev === 'text' && e.name === 'NameText', "the title's first frame");
    await sleep(300);
  };

  await check('touch-sized on the 844x390 phone: buttons, texts, no test button, key hints after a key', async () => {
    const page = await openPhone(session, landscape, '?trace');
    await firstFrame(page);
    await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title', 20000);
    // CSS pixels per logical pixel, as the page letterboxes the game.
    const box = await page.read(`(() => { const r = document.getElementById('canvas').getBoundingClientRect(); return [r.width, r.height]; })()`);
    const cssPerWorld = 100 * Math.min(box[0] / 1920, box[1] / 1080);
    const small = [];
    for (const [file, name, what, size] of await playerControls(page)) {
      const css = size * cssPerWorld;
      if (what === 'button' ? css < 48 : css < 12) small.push(`${file} ${name}: ${what} ${css.toFixed(1)} CSS px`);
    }
    expect(small.length === 0, `too small for a phone: ${small.join('; ')}`);
    // Both in the title's first frame, which may come a little after its load.
    await waitForTrace(page, (e) => e.ev === 'active' && e.name === 'TestBtn' && e.on === false, 'test button taken away for a player', 3000)
      .catch(() => { throw new Error('the test button is there for a player'); });
    await waitForTrace(page, (e) => e.ev === 'hint' && e.name === 'TitleKeys' && e.shown === false, 'key hints folded', 3000)
      .catch(() => { throw new Error('the key hints show on a phone with no keyboard'); });
    const before = page.trace.length;
    await page.keyboard.press('KeyX');
    await since(page, before)((e) => e.ev === 'hint' && e.name === 'TitleKeys' && e.shown === true, 'the key hints after a key press');
    await page.screenshot({ path: join(shots, 'phone-title.png') });
    await page.close();

    const dev = await openPhone(session, landscape, '?trace&dev');
    await firstFrame(dev);
    await waitForTrace(dev, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title of a developer run', 20000);
    await titleRunning(dev);
    expect(!dev.trace.some((e) => e.ev === 'active' && e.name === 'TestBtn'), 'no test button in a developer run');
    await dev.close();

    const desk = await openPhone(session, desktop, '?trace');
    await firstFrame(desk);
    await waitForTrace(desk, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title on a desktop', 20000);
    await titleRunning(desk);
    expect(!desk.trace.some((e) => e.ev === 'hint'), 'the key hints folded away in a desktop browser');
    await desk.close();
  });

  await check('the name typed on a phone: a real field, letters outside the rule refused with a hint', async () => {
    const page = await openPhone(session, landscape, '?trace');
    await firstFrame(page);
    await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title', 20000);
    await sleep(1500);  // the title's buttons come in
    await tap(page, kNameField);
    await waitForPage(page, "document.activeElement && document.activeElement.id === 'name-input'", 'a focused text field over the name');
    const field = await page.read(`(() => { const r = document.getElementById('name-input').getBoundingClientRect(); return [r.width, r.height]; })()`);
    expect(field[1] >= 48, `the name field is ${field[1]} CSS px tall`);
    await page.keyboard.type('Zoë 7');  // over the old name, which the field starts selected
    await waitForPage(page, "document.getElementById('name-hint').style.display === 'block'", 'the hint for a refused letter');
    const hint = await page.read("document.getElementById('name-hint').textContent");
    expect(hint.includes('ë'), `the hint says ${hint}`);
    expect((await page.read("document.getElementById('name-input').value")) === 'ZO 7', 'the field keeps what the game takes');
    expect(!page.trace.some((e) => e.ev === 'hint' && e.shown === true), "the phone's own keyboard counted as a keyboard for the key hints");
    await page.screenshot({ path: join(shots, 'name-entry.png') });
    const before = page.trace.length;
    await page.keyboard.press('Enter');
    // The game takes the field's keys one a frame, a couple of dozen here: a loaded machine's
    // slow frames need a while for them.
    await since(page, before)((e) => e.ev === 'text' && e.name === 'NameText' && e.text === 'ZO 7', 'the name ZO 7 kept by the game', 20000);
    await waitForPage(page, "document.getElementById('name-input').style.display === 'none'", 'the field gone once the name is kept');
    expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
    await page.close();
  });

  await check('installable: a manifest with icons, and with the network off a reload starts the game', async () => {
    const page = await openPhone(session, landscape, '?trace');
    await firstFrame(page);
    const manifest = await page.read(`fetch(document.querySelector('link[rel=manifest]').href).then((r) => r.json())`);
    expect(manifest.name === 'Kip' && manifest.display === 'fullscreen' && manifest.orientation === 'landscape',
           `the manifest says ${JSON.stringify(manifest)}`);
    const sizes = await page.read(`Promise.all(${JSON.stringify(manifest.icons.map((i) => i.src))}.map((src) => new Promise((ok, no) => {
      const img = new Image(); img.onload = () => ok(img.naturalWidth + 'x' + img.naturalHeight); img.onerror = () => no(new Error(src)); img.src = src; })))`);
    expect(JSON.stringify(sizes) === '["192x192","512x512"]', `the icons are ${sizes}`);
    await waitForPage(page, 'navigator.serviceWorker.getRegistration().then((r) => !!(r && r.active))', 'an active service worker', 10000);
    // Kept once the worker is active: the next load may come with no network at all.
    await waitForPage(page, `caches.keys().then((k) => k.some((n) => n.startsWith('kip-')))`, 'the game kept in the cache', 10000);
    await page.setOfflineMode(true);
    page.trace.length = 0;
    await page.reload({ waitUntil: 'load' });
    await firstFrame(page);
    await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Splash', 'the splash with no network');
    await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title with no network', 10000);
    await sleep(1500);
    await page.screenshot({ path: join(shots, 'installed-fullscreen.png') });
    expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
    await page.setOfflineMode(false);
    await page.close();
  });

  await check('the first visit downloads each file once: the service worker keeps the copies the page fetched', async () => {
    const page = await openPhone(session, landscape, null);
    const downloads = await watchDownloads(session, page);
    await page.goto(session.base + '?scene=Stage1&trace', { waitUntil: 'load' });
    await firstFrame(page);
    // The worker has kept every file it lists (the page and its folder's address as one).
    const listed = await page.read(`fetch('sw.js').then((r) => r.text()).then((t) => JSON.parse(/const kFiles = (\\{.*\\}|\\[.*\\]);/.exec(t)[1]))
      .then((files) => (Array.isArray(files) ? files : Object.keys(files)))`);
    await waitForPage(page, `caches.keys().then((k) => k.find((n) => n.startsWith('kip-'))).then((n) => n && caches.open(n))
      .then((c) => c && c.keys()).then((kept) => !!kept && kept.length >= ${listed.length - 1})`, 'every file kept by the worker', 15000);
    await sleep(500);
    const files = downloads();
    const over = (name) => (files[name] || []).filter((f) => f.from === 'network');
    for (const name of listed.filter((n) => n !== './')) {
      const fetched = over(name);
      expect(fetched.length === 1, `${name} came over the network ${fetched.length} times: ${JSON.stringify(files[name] || [])}`);
    }
    expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
    await page.close();
  });

  // The program's first part holds what the start runs (platform/web/startup-functions.txt);
  // a function the start needs from the rest makes the page wait for the rest's download the
  // moment it is called. Here the rest comes 1.5 s late, as it may on a phone's link: both starts
  // a player or a link can make, and what they do at once, must not call into it.
  await check("the start runs from the program's first part until the rest comes", async () => {
    for (const [query, act] of [
      ['', (page) => tap(page, { x: 960, y: 540 })],  // the splash, skipped at once
      ['?scene=Stage1', (page) => swipe(page, kSwipeFrom, kSwipeTo)],
    ]) {
      // Each a first visit: nothing kept, no worker.
      const outer = session.context;
      session.context = await session.browser.createBrowserContext();
      try {
        const page = await openPhone(session, landscape, null);
        await page.setRequestInterception(true);
        let asked = 0;
        page.on('request', (request) => {
          if (!request.url().endsWith('/kip.deferred.wasm')) return request.continue();
          asked += 1;
          setTimeout(() => request.continue().catch(() => {}), 1500);
        });
        await page.goto(session.base + query, { waitUntil: 'load' });
        await firstFrame(page);
        await act(page);
        await waitForPage(page, 'Module.kipRestIn()', 'the rest of the program in', 10000);
        const early = page.lines.filter((l) => l.includes('placeholder function called'));
        expect(early.length === 0, `${query || 'the start'}: the rest was called before it came (${early.slice(0, 3).join('; ')}); ` +
               'run scripts/web --startup-profile');
        expect(asked === 1, `${query || 'the start'}: the rest was asked for ${asked} times`);
        const late = page.lines.filter((l) => l.includes('the rest of the game waits until it is needed'));
        expect(late.length === 0, `${query || 'the start'}: ${late.join('; ')}`);
        expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
        await page.close();
      } finally {
        await session.context.close();
        session.context = outer;
      }
    }
  });

  await check('installed: a new build served is taken at the next start and the old cache dropped', async () => {
    // A copy of the build of its own, on a server of its own, so that it can be changed.
    const copy = mkdtempSync(join(tmpdir(), 'kip-web-test-'));
    const server = await serve(copy, 0);
    try {
      // The served files only (the build folder also holds the libraries' builds).
      for (const f of readdirSync(site)) if (statSync(join(site, f)).isFile()) cpSync(join(site, f), join(copy, f));
      const base = `http://127.0.0.1:${server.address().port}/`;
      const page = await openPhone(session, landscape, null);
      await page.goto(base, { waitUntil: 'load' });
      await firstFrame(page);
      const kept = () => page.read(`caches.keys().then((k) => k.filter((n) => n.startsWith('kip-')).join(' '))`);
      await waitForPage(page, `caches.keys().then((k) => k.some((n) => n.startsWith('kip-')))`, 'the first build kept', 10000);
      const first = await kept();
      appendFileSync(join(copy, 'index.html'), '<!-- the next build -->\n');
      const version = writeInstallFiles(copy, join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'assets', 'sprites'));
      expect(`kip-${version}` !== first, 'the next build has the same version');
      await page.reload({ waitUntil: 'load' });
      await waitForPage(page, `caches.keys().then((k) => k.filter((n) => n.startsWith('kip-')).join(' ') === 'kip-${version}')`,
                        `only the next build's cache kip-${version}`, 10000)
        .catch(async () => { throw new Error(`the caches are ${await kept()} (first ${first}, next kip-${version})`); });
      await page.reload({ waitUntil: 'load' });
      await firstFrame(page);
      const cachedPage = await page.read(`caches.open('kip-${version}').then((c) => c.match('./')).then((r) => r ? r.text() : 'none')`);
      expect((await page.read('new XMLSerializer().serializeToString(document)')).includes('the next build'),
             `the page is still the old build (kept: ${cachedPage.includes('the next build')})`);
      await page.close();
    } finally {
      await new Promise((resolve) => server.close(resolve));
      rmSync(copy, { recursive: true, force: true });
    }
  });

  await check('portrait: the title with the hint to turn the phone', async () => {
    const page = await openPhone(session, portrait, '');
    await firstFrame(page);
    expect(await shown(page, 'turn'), 'no turn hint in portrait');
    await new Promise((r) => setTimeout(r, 4000));  // past the splash
    await page.screenshot({ path: join(shots, 'portrait-title.png') });
    expect(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
    await page.close();
  });
} finally {
  await session.close();
}
console.log(failed() ? `${failed()} browser case(s) failed` : `browser test passed; screenshots in ${shots}`);
process.exit(failed() ? 1 : 0);
