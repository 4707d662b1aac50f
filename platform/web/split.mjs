// Splits the page's program in two (platform/web/Web.cmake runs it after each link):
//   node split.mjs BUILD-FOLDER STARTUP-FUNCTIONS
// BUILD-FOLDER holds the linker's whole program, kip.wasm.orig (its functions named); it gets
// kip.wasm, the functions STARTUP-FUNCTIONS names, and kip.deferred.wasm, the rest.
//
// STARTUP-FUNCTIONS names each function by the first 12 hex digits of the SHA-256 of its name as
// binaryen spells it (a C++ name runs to hundreds of letters), one a line; '#' starts a comment.
// scripts/web --startup-profile writes it (startup-profile.mjs).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// What the game's program uses beyond WebAssembly's first version.
const kFeatures = ['--enable-exception-handling', '--enable-bulk-memory', '--enable-mutable-globals', '--enable-sign-ext'];
const kSplit = ['--export-prefix=%', '--placeholder-namespace=placeholder'];

export function functionKey(name) {
  return createHash('sha256').update(name).digest('hex').slice(0, 12);
}

// wasm-split's own list of the functions it keeps or splits out (-v): names joined by ", ",
// in which binaryen writes every comma and space as an escape.
export function splitNames(output, heading) {
  const line = output.split('\n').find((l) => l.startsWith(heading + ': '));
  return line ? line.slice(heading.length + 2).split(', ').filter(Boolean) : [];
}

export function wasmSplit(args) {
  return execFileSync('wasm-split', [...args, ...kFeatures], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
}

// Every function of a program, as binaryen names them.
export function functionNames(program) {
  const scratch = mkdtempSync(join(tmpdir(), 'kip-split-'));
  try {
    const empty = join(scratch, 'none.txt');
    writeFileSync(empty, '');
    const output = wasmSplit([program, '-v', `--keep-funcs=@${empty}`, ...kSplit, '-o1', join(scratch, 'a.wasm'), '-o2', join(scratch, 'b.wasm')]);
    return [...splitNames(output, 'Keeping functions'), ...splitNames(output, 'Splitting out functions')];
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

export function readKeys(file) {
  const keys = new Set();
  for (const raw of readFileSync(file, 'utf8').split('\n')) {
    const line = raw.replace(/#.*/, '').trim();
    if (!line) continue;
    if (!/^[0-9a-f]{12}$/.test(line)) throw new Error(`${file}: "${line}" is not a function's key (12 hex digits)`);
    keys.add(line);
  }
  return keys;
}

function split(dir, listFile) {
  const program = join(dir, 'kip.wasm.orig');
  const keys = readKeys(listFile);
  const names = functionNames(program);
  const kept = names.filter((n) => keys.has(functionKey(n)));
  const keepFile = join(dir, 'kip.startup-functions.txt');
  writeFileSync(keepFile, kept.join('\n') + '\n');
  wasmSplit([program, '--quiet', `--keep-funcs=@${keepFile}`, ...kSplit, '-o1', join(dir, 'kip.wasm'), '-o2', join(dir, 'kip.deferred.wasm')]);
  // Keys the program no longer has: functions renamed or gone since the list was written. The
  // functions that took their place run from the rest, fetched when first called.
  const missing = keys.size - kept.length;
  console.log(`split.mjs: ${kept.length} of ${names.length} functions in kip.wasm, the rest in kip.deferred.wasm` +
              (missing > keys.size / 20 ? ` (${missing} of the list's functions are gone: run scripts/web --startup-profile)` : ''));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [dir, listFile] = process.argv.slice(2);
  if (!dir || !listFile) {
    console.error('usage: node split.mjs BUILD-FOLDER STARTUP-FUNCTIONS');
    process.exit(2);
  }
  try {
    split(dir, listFile);
  } catch (err) {
    console.error(`split.mjs: ${err.stderr || err.message}`);
    process.exit(1);
  }
}
