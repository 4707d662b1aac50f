// The online board from the phone's page (run by scripts/web-test): the page served by a real
// kip-board on loopback (--web, its SQLite store in a temporary folder), with no ?board= option,
// so the page finds its board where it came from.
//  1. A game over on the page posts its score with its recording: the board's API shows the
//     player's post as received (pending, verified or refused, but there).
//  2. kip-board stopped, the page reloaded (the game starts from its installed copy) and played
//     to a game over: the score cannot go and waits in the page's stored files. The page closed,
//     kip-board started again on the same port, the page opened again: the score reaches it.
// Prints "ok"/"FAILED" per case; exits 1 when any failed; the whole run has a deadline.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { firstFrame, landscape, openPhone, start, tap, waitForTrace } from './phone.mjs';

const [site, boardProgram] = process.argv.slice(2);
if (!site || !boardProgram) {
  console.error('usage: node board-test.mjs BUILD-WEB-FOLDER KIP-BOARD-PROGRAM');
  process.exit(2);
}
const kBoard = 'KipWorldRanking001';
// The page signs in on its splash, so each game starts there and goes by the title's play button
// (world 0, 0.15) to Stage1, whose game over comes on its own after about 110 s of play.
const kPlayButton = { x: 960, y: 555 };
async function playToGameOver(page) {
  await firstFrame(page);
  await waitForTrace(page, (e) => e.ev === 'signin' && e.ok === true, 'the sign-in', 20000);
  await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Tite', 'the title', 20000);
  await sleep(1500);  // the title's buttons come in
  await tap(page, kPlayButton);
  await waitForTrace(page, (e) => e.ev === 'scene' && e.name === 'Stage1', 'Stage1 after the play button', 10000);
  const post = await waitForTrace(page, (e) => e.ev === 'post', 'the game over', 200000);
  expect(post.sent === true, 'the game over found the player not signed in');
  return post;
}
const kSaved = 3500;  // the page keeps its stored files every 3 s
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let service = null;
setTimeout(() => {
  console.log('FAILED  the board test took longer than 9 minutes');
  if (service) service.kill('SIGKILL');
  process.exit(1);
}, 540000).unref();

const folder = mkdtempSync(join(tmpdir(), 'kip-board-web-'));
// kip-board on loopback; resolves with its port once it says it listens.
function startBoard(port) {
  return new Promise((resolvePort, reject) => {
    const child = spawn(boardProgram, ['--db', join(folder, 'board.sqlite'), '--web', resolve(site), '--listen', '127.0.0.1',
                                       '--port', String(port)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    const timer = setTimeout(() => reject(new Error(`kip-board did not start: ${said}`)), 10000);
    const listen = (chunk) => {
      said += chunk;
      const m = /listening on http:\/\/[^:]+:(\d+)/.exec(said);
      if (m) {
        clearTimeout(timer);
        service = child;
        resolvePort(Number(m[1]));
      }
    };
    child.stdout.on('data', listen);
    child.stderr.on('data', listen);
    child.on('exit', (code) => {
      if (service !== child) reject(new Error(`kip-board exited ${code}: ${said}`));
    });
  });
}
function stopBoard() {
  return new Promise((done) => {
    service.once('exit', done);
    service.kill('SIGTERM');
    service = null;
  });
}
async function posts(port, player) {
  const answer = await fetch(`http://127.0.0.1:${port}/v1/boards/${kBoard}/players/${player}/posts?n=10`);
  if (answer.status !== 200) return [];
  return (await answer.json()).posts || [];
}
async function waitForPosts(port, player, count, what, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const found = await posts(port, player).catch(() => []);
    if (found.length >= count) return found;
    if (Date.now() > until) throw new Error(`${what}: ${found.length} post(s) on the board after ${timeoutMs} ms`);
    await sleep(250);
  }
}
// Whether the page keeps its outbox (and the player's identity) among its stored files.
const kOutbox = '/home/web_user/.local/share/kip/board-outbox.sqlite';
const outboxKept = (page) => page.read(`FS.analyzePath('${kOutbox}').exists`);

let failed = 0;
function expect(condition, message) {
  if (!condition) throw new Error(message);
}
async function check(name, body) {
  try {
    await body();
    console.log(`ok      ${name}`);
  } catch (err) {
    failed += 1;
    console.log(`FAILED  ${name}: ${err.message}`);
  }
}

let port = await startBoard(0);
const session = await start(site);
session.base = `http://127.0.0.1:${port}/`;
session.context = await session.browser.createBrowserContext();
// The only player of a new store.
const player = 1;
try {
  await check('a game over on the page posts its score to the kip-board that served it', async () => {
    const page = await openPhone(session, landscape, '?seed=1&trace');
    const post = await playToGameOver(page);
    const found = await waitForPosts(port, player, 1, 'the posted score', 10000);
    expect(found[0].score === post.score, `the board has ${found[0].score}, the game posted ${post.score}`);
    expect(['pending', 'verified', 'refused'].includes(found[0].status), `the post is "${found[0].status}"`);
    expect(await outboxKept(page), 'no outbox in the page\'s stored files');
    await sleep(kSaved);
    await page.close();
  });

  await check('a score made while kip-board is down goes after it comes back, across a reload', async () => {
    await stopBoard();
    // The page from its installed copy: the server that gave it is gone.
    const page = await openPhone(session, landscape, '?seed=2&trace');
    await playToGameOver(page);
    expect(await outboxKept(page), 'no outbox in the page\'s stored files');
    await sleep(kSaved);
    await page.close();
    port = await startBoard(port);
    const found = await posts(port, player);
    expect(found.length === 1, `${found.length} post(s) before the page came back`);
    const again = await openPhone(session, landscape, '?trace');
    await firstFrame(again);
    await waitForPosts(port, player, 2, 'the waiting score', 15000);
    await again.close();
  });
} finally {
  await session.context.close();
  await session.close();
  if (service) await stopBoard();
  rmSync(folder, { recursive: true, force: true });
}
console.log(failed ? `${failed} board case(s) failed` : 'board test passed');
process.exit(failed ? 1 : 0);
