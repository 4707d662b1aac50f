// The web build played in headless Chromium as a phone (run by scripts/web-test):
//  1. Landscape, Stage1: the first frame comes, the loading bar goes, no turn hint; a swipe to
//     the right on a phone, and a mouse drag on a desktop browser, fling Kip (the jump sound in
//     the trace) into the bomb on his right (Bomb10 destroyed); a screenshot of each.
//  2. The best score survives the page: a game over after a bomb stores it, and after a reload
//     the stage shows it as BEST. The stored preference survives the page too: on the title, the sound button writes Muted=1;
//     after a reload the same button writes Muted=0, so the 1 was read back.
//  3. Sound held still before the first touch starts with it; a hidden page (another tab, a locked phone) is silent and
//     its stage pauses itself (time scale 0, the pause dialog on).
//  4. Portrait: the title with the hint to turn the phone; a screenshot.
// Prints "ok"/"FAILED" per case; exits 1 when any failed.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { desktop, drag, firstFrame, landscape, openPhone, portrait, start, swipe, tap, waitForTrace } from './phone.mjs';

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

const session = await start(site);
let failed = 0;
// Each case in a browser context of its own: its pages share their stored files (a reload
// finds what the page before it kept), but no other case's, and whatever the case leaves open,
// even when it fails, is closed with it (a page left running would go on writing its files).
async function check(name, body) {
  session.context = await session.browser.createBrowserContext();
  try {
    await body();
    console.log(`ok      ${name}`);
  } catch (err) {
    failed += 1;
    console.log(`FAILED  ${name}: ${err.message}`);
  } finally {
    await session.context.close();
    session.context = null;
  }
}
function expect(condition, message) {
  if (!condition) throw new Error(message);
}
const shown = (page, id) => page.evaluate((e) => getComputedStyle(document.getElementById(e)).display !== 'none', id);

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
    await page.evaluate(() => new Promise((resolve) => Module.FS.syncfs(false, resolve)));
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
    await page.evaluate(() => new Promise((resolve) => Module.FS.syncfs(false, resolve)));
    await page.close();

    page = await openPhone(session, landscape, '?trace');
    await toTitle(page);
    await tap(page, kSoundButton);
    await waitForTrace(page, (e) => e.ev === 'pref' && e.key === 'Muted', 'Muted written after the reload', 5000);
    expect(JSON.stringify(mutedWrites(page)) === '[0]', `after the reload the tap wrote Muted ${mutedWrites(page)}`);
    await page.close();
  });

  await check('sound starts with the first touch; a hidden page pauses and is silent', async () => {
    const page = await openPhone(session, landscape, '?scene=Stage1&seed=1&trace');
    await firstFrame(page);
    await waitForTrace(page, (e) => e.ev === 'flag' && e.name === 'AppManager.inPly' && e.value === true, 'play starting');
    const audioState = () => page.evaluate(() => Module.SDL2.audioContext.state);
    // Headless Chromium lets sound start by itself; a phone's browser holds it as here.
    await page.evaluate(() => Module.SDL2.audioContext.suspend());
    expect((await audioState()) === 'suspended', `sound before any touch is ${await audioState()}`);
    await tap(page, { x: 960, y: 700 });
    await page.waitForFunction(() => Module.SDL2.audioContext.state === 'running', { timeout: 3000 });
    const before = page.trace.length;
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    const after = (test, what) => waitForTrace(page, (e) => page.trace.indexOf(e) >= before && test(e), what, 3000);
    await after((e) => e.ev === 'timescale' && e.value === 0, 'time scale 0 once hidden');
    await after((e) => e.ev === 'active' && e.name === 'PauseDialog' && e.on === true, 'the pause dialog once hidden');
    expect((await audioState()) === 'suspended', `sound of a hidden page is ${await audioState()}`);
    await page.close();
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
console.log(failed ? `${failed} browser case(s) failed` : `browser test passed; screenshots in ${shots}`);
process.exit(failed ? 1 : 0);
