// The online board from the phone's page (run by scripts/web-test): the page served by a real
// kip-board on loopback (--web, its SQLite store in a temporary folder), with no ?board= option,
// so the page finds its board where it came from.
// kip-board verifies every post by replaying its game with kip-verify (found beside it).
//  1. A game over on the page posts its score with its recording: the board replays the game and
//     the post ends verified, its score the top of the board, and the page's own board view
//     shows it there.
//  2. kip-board stopped, the page reloaded (the game starts from its installed copy) and played
//     to a game over: the score cannot go and waits in the page's stored files, and the page's
//     board view (this phone's board, offline) says it is waiting to be sent. The page closed,
//     kip-board started again on the same port, the page opened again: the score reaches it.
// The board views are kept as screenshots in BUILD-WEB-FOLDER/shots.
// Prints "ok"/"FAILED" per case; exits 1 when any failed; the whole run has a deadline.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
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
// The title's board button (world -4.8, -1.8; logical y runs up), once the game over has brought
// the title back.
const kBoardButton = { x: 480, y: 360 };
// The view opened on the title after `before` lines of the trace: its top as "NAME SCORE" and the
// player's latest scores beside it as "SCORE | WORDS" (lines of words joined by spaces).
async function boardView(page, before, shot) {
  const fresh = (test) => (e) => page.trace.indexOf(e) >= before && test(e);
  await waitForTrace(page, fresh((e) => e.ev === 'scene' && e.name === 'Tite'), 'the title after the game over', 30000);
  await sleep(1500);  // the title's buttons come in
  const asked = page.trace.length;
  await tap(page, kBoardButton);
  await waitForTrace(page, (e) => page.trace.indexOf(e) >= asked && e.ev === 'create' && e.template === 'Prf_LeaderboardView',
                     'the board view', 10000);
  await sleep(500);  // its lines come in the same frame; the trace reaches the test a little later
  mkdirSync(join(site, 'shots'), { recursive: true });
  await page.screenshot({ path: join(site, 'shots', shot) });
  let at = asked;
  page.trace.forEach((e, i) => { if (i >= asked && e.ev === 'create' && e.template === 'Prf_LeaderboardView') at = i; });
  const view = { top: [], recent: [], offline: false };
  let name = '';
  for (const e of page.trace.slice(at)) {
    if (e.ev === 'active' && e.name === 'LbOffline') view.offline = e.on;
    if (e.ev !== 'text') continue;
    if (e.name === 'LbName') name = e.text;
    if (e.name === 'LbScore') view.top.push(`${name} ${e.text}`);
    if (e.name === 'LbPostScore') view.recent.push(e.text);
    if (e.name === 'LbPostWords' && view.recent.length) view.recent[view.recent.length - 1] += ` | ${e.text.replace(/\n/g, ' ')}`;
  }
  return view;
}
const sixDigits = (score) => String(score).padStart(6, '0');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let service = null;
setTimeout(() => {
  console.log('FAILED  the board test took longer than 9 minutes');
  if (service) service.kill('SIGKILL');
  process.exit(1);
}, 540000).unref();

const folder = mkdtempSync(join(tmpdir(), 'kip-board-web-'));
const verifier = join(dirname(resolve(boardProgram)), 'kip-verify');
if (!existsSync(verifier)) {
  console.error(`board-test: no ${verifier}: build kip-verify beside kip-board`);
  process.exit(2);
}
// kip-board on loopback; resolves with its port once it says it listens.
function startBoard(port) {
  return new Promise((resolvePort, reject) => {
    const child = spawn(boardProgram, ['--db', join(folder, 'board.sqlite'), '--web', resolve(site), '--listen', '127.0.0.1',
                                       '--port', String(port), '--verifier', verifier], { stdio: ['ignore', 'pipe', 'pipe'] });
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
// The post once the board's verifier has settled it (or as it stands at the deadline).
async function verdict(port, post, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const answer = await fetch(`http://127.0.0.1:${port}/v1/posts/${post}`);
    const found = answer.status === 200 ? await answer.json() : { status: `answered ${answer.status}` };
    if (found.status !== 'pending' || Date.now() > until) return found;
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
  await check('a game over on the page posts its score to the kip-board that served it, which verifies it', async () => {
    const page = await openPhone(session, landscape, '?seed=1&trace');
    const post = await playToGameOver(page);
    const before = page.trace.indexOf(post);
    const found = await waitForPosts(port, player, 1, 'the posted score', 10000);
    expect(found[0].score === post.score, `the board has ${found[0].score}, the game posted ${post.score}`);
    // Replayed by the board's verifier: a game played in the page verifies as one played on a desktop.
    const settled = await verdict(port, found[0].post, 60000);
    expect(settled.status === 'verified', `the post is "${settled.status}"${settled.reason ? `: ${settled.reason}` : ''}`);
    const top = await fetch(`http://127.0.0.1:${port}/v1/boards/${kBoard}/top?n=10`).then((a) => a.json());
    expect(top.entries.length === 1 && top.entries[0].score === post.score,
           `the board's top is ${JSON.stringify(top.entries)}`);
    const view = await boardView(page, before, 'phone-board-verified.png');
    expect(!view.offline, 'the page\'s board view is offline');
    expect(view.top.length === 1 && view.top[0].endsWith(` ${sixDigits(post.score)}`), `the page's board shows ${view.top}`);
    expect(view.recent.length === 0, `a verified score is still listed as ${view.recent}`);
    expect(await outboxKept(page), 'no outbox in the page\'s stored files');
    await sleep(kSaved);
    await page.close();
  });

  await check('a score made while kip-board is down goes after it comes back, across a reload', async () => {
    await stopBoard();
    // The page from its installed copy: the server that gave it is gone.
    const page = await openPhone(session, landscape, '?seed=2&trace');
    const post = await playToGameOver(page);
    expect(await outboxKept(page), 'no outbox in the page\'s stored files');
    const view = await boardView(page, page.trace.indexOf(post), 'phone-board-waiting.png');
    expect(view.offline, 'the board view is not marked offline');
    expect(view.recent.length === 1 && view.recent[0] === `${sixDigits(post.score)} | waiting to be sent`,
           `the waiting score reads ${JSON.stringify(view.recent)}`);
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
