// Writes the list of the functions the page's start runs (startup-functions.txt, read by
// split.mjs), from the program that notes which functions run (kip.instrumented.wasm, which the
// link writes beside the rest):
//   KIP_TEST_MODULES=build-web/browser-test node startup-profile.mjs BUILD-FOLDER LIST-FILE
// (scripts/web --startup-profile). It plays what a page may do before the rest of the program
// comes, in headless Chromium as a phone, each from a fresh visit: the game's own start with the
// splash skipped at once, and a stage opened by the page's address with a fling at once, each
// watched for a second and a half past its first frame (on a phone's link the rest comes in
// about half a second). The work that waits for the rest (the sounds, the boards) is held back
// for the whole visit, as it waits on a phone.
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { firstFrame, landscape, openPhone, start, swipe, tap } from '../../tests/web/phone.mjs';
import { functionKey, splitNames, wasmSplit } from './split.mjs';

const kWatchMs = 1500;
const kHead = [
  "# The functions the page's start runs, which go into kip.wasm; the rest of the program goes into",
  '# kip.deferred.wasm (platform/web/split.mjs). Each is the first 12 hex digits of the SHA-256 of',
  '# its name. Written by scripts/web --startup-profile (platform/web/startup-profile.mjs): run it',
  '# again when the start changes.',
];

async function profileVisits(site, scratch) {
  const session = await start(site);
  const profiles = [];
  // The game asks the page whether the rest is in before it does that work: never, here.
  function holdRest() {
    let module;
    Object.defineProperty(window, 'Module', {
      configurable: true,
      get: () => module,
      set: (value) => {
        module = value;
        if (value && typeof value === 'object') value.kipRestIn = () => false;
      },
    });
  }
  async function visit(name, query, act) {
    session.context = await session.browser.createBrowserContext();
    try {
      const page = await openPhone(session, landscape, null);
      await page.evaluateOnNewDocument(holdRest);
      await page.goto(session.base + query, { waitUntil: 'load' });
      await firstFrame(page, 60000);
      await act(page);
      await new Promise((resolve) => setTimeout(resolve, kWatchMs));
      // The instrumented program writes what ran into its memory: one byte a function at most.
      const bytes = await page.evaluate(() => {
        const size = 1 << 20;
        const at = _malloc(size);
        const written = Module.asm.__write_profile(at, size);
        return Array.from(HEAPU8.subarray(at, at + written));
      });
      if (page.errors.length) throw new Error(`${name}: the page failed: ${page.errors.join('; ')}`);
      const file = join(scratch, `${name}.prof`);
      writeFileSync(file, Buffer.from(bytes));
      profiles.push(file);
    } finally {
      await session.context.close();
      session.context = null;
    }
  }
  try {
    await visit('start', '', (page) => tap(page, { x: 960, y: 540 }));
    await visit('stage', '?scene=Stage1', (page) => swipe(page, { x: 960, y: 700 }, { x: 1300, y: 300 }));
  } finally {
    await session.close();
  }
  return profiles;
}

const [build, listFile] = process.argv.slice(2);
if (!build || !listFile) {
  console.error('usage: KIP_TEST_MODULES=DIR node startup-profile.mjs BUILD-FOLDER LIST-FILE');
  process.exit(2);
}
const scratch = mkdtempSync(join(tmpdir(), 'kip-startup-'));
try {
  // The page as built, with the instrumented program in the whole program's place.
  const site = join(scratch, 'site');
  mkdirSync(site);
  for (const f of ['index.html', 'kip.js', 'kip.data']) copyFileSync(join(build, f), join(site, f));
  copyFileSync(join(build, 'kip.instrumented.wasm'), join(site, 'kip.wasm'));
  const profiles = await profileVisits(site, scratch);
  const merged = join(scratch, 'merged.prof');
  wasmSplit(['--merge-profiles', ...profiles, '-o', merged]);
  const output = wasmSplit([join(build, 'kip.wasm.orig'), `--profile=${merged}`, '-v', '--export-prefix=%', '--placeholder-namespace=placeholder',
    '-o1', join(scratch, 'a.wasm'), '-o2', join(scratch, 'b.wasm')]);
  const kept = splitNames(output, 'Keeping functions');
  if (kept.length === 0) throw new Error('the profile kept no function');
  const keys = [...new Set(kept.map(functionKey))].sort();
  writeFileSync(listFile, [...kHead, ...keys].join('\n') + '\n');
  console.log(`startup-profile.mjs: ${keys.length} functions the start runs, written to ${listFile}`);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
