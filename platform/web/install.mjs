// What makes the web build installable, written beside it after each build (scripts/web):
//   node install.mjs BUILD-WEB-FOLDER SPRITES-FOLDER
//  - icon-192.png and icon-512.png: Kip himself, from the game's own pixel art (a .kpx sprite),
//    each pixel a square block, on the game's night blue;
//  - manifest.webmanifest: name, icons, landscape, full screen, the game's colours;
//  - sw.js: the service worker (from sw.js beside this file), its cache named after a hash of
//    every file it keeps, so a new build is a new cache and the old one is dropped, and each
//    file's own SHA-256.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const kBackground = [0x14, 0x1a, 0x33];  // the night sky of the title
const kTheme = '#141a33';
const kIconSprite = 'kip_clear.kpx';

// A sprite's pixels as rows of [r, g, b, a] (the format: docs/data-format.md).
function readSprite(file) {
  const palette = new Map();
  const rows = [];
  let section = 'header';
  for (const raw of readFileSync(file, 'utf8').split('\n')) {
    const line = raw.replace(/\s+$/, '');
    if (line === '' || line.startsWith('#')) continue;
    if (line === 'palette' || line === 'rows') {
      section = line;
      continue;
    }
    if (section === 'palette') {
      const [key, colour] = line.trim().split(/\s+/);
      if (colour === 'transparent') palette.set(key, [0, 0, 0, 0]);
      else {
        const hex = colour.replace('#', '');
        const n = (i) => parseInt(hex.slice(i, i + 2), 16);
        palette.set(key, [n(0), n(2), n(4), hex.length >= 8 ? n(6) : 255]);
      }
    } else if (section === 'rows') {
      rows.push([...line.trim()].map((key) => {
        if (!palette.has(key)) throw new Error(`${file}: '${key}' is not in the palette`);
        return palette.get(key);
      }));
    }
  }
  if (rows.length === 0) throw new Error(`${file}: no pixel rows`);
  return rows;
}

function png(size, pixelAt) {
  const raw = Buffer.alloc((size * 4 + 1) * size);
  for (let y = 0; y < size; ++y) {
    raw[y * (size * 4 + 1)] = 0;  // no filter
    for (let x = 0; x < size; ++x) raw.set(pixelAt(x, y), y * (size * 4 + 1) + 1 + x * 4);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);  // 8 bits, RGBA
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// The sprite in whole blocks, centred, within the middle of the icon (the rest is the margin a
// phone's round or squircle mask cuts away).
function icon(sprite, size) {
  const h = sprite.length;
  const w = Math.max(...sprite.map((r) => r.length));
  const block = Math.floor((size * 0.7) / Math.max(w, h));
  const left = Math.floor((size - w * block) / 2);
  const top = Math.floor((size - h * block) / 2);
  return png(size, (x, y) => {
    const sx = Math.floor((x - left) / block);
    const sy = Math.floor((y - top) / block);
    const p = x >= left && y >= top && sy < h && sx < (sprite[sy] || []).length ? sprite[sy][sx] : [0, 0, 0, 0];
    const a = p[3] / 255;
    return [...kBackground.map((b, i) => Math.round(p[i] * a + b * (1 - a))), 255];
  });
}

export function writeInstallFiles(site, sprites) {
  const sprite = readSprite(join(sprites, kIconSprite));
  for (const size of [192, 512]) writeFileSync(join(site, `icon-${size}.png`), icon(sprite, size));
  const manifest = {
    name: 'Kip',
    short_name: 'Kip',
    description: 'A little arcade game about bombs',
    start_url: './',
    scope: './',
    display: 'fullscreen',
    orientation: 'landscape',
    background_color: kTheme,
    theme_color: kTheme,
    icons: [192, 512].map((size) => ({ src: `icon-${size}.png`, sizes: `${size}x${size}`, type: 'image/png', purpose: 'any' })),
  };
  writeFileSync(join(site, 'manifest.webmanifest'), JSON.stringify(manifest, null, 2) + '\n');
  // What the game needs to start with no network; the page's address itself is the folder.
  const files = ['index.html', 'kip.js', 'kip.wasm', 'kip.deferred.wasm', 'kip.data', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png']
    .filter((f) => f !== 'kip.deferred.wasm' || existsSync(join(site, f)));  // a program in one part has none
  // Each file's own SHA-256 as well: the worker keeps a copy the browser already holds only
  // when it is this build's.
  const hash = createHash('sha256');
  const sums = {};
  for (const f of files) {
    const body = readFileSync(join(site, f));
    hash.update(f).update(body);
    sums[f] = createHash('sha256').update(body).digest('hex');
  }
  const version = hash.digest('hex').slice(0, 16);
  const worker = readFileSync(join(here, 'sw.js'), 'utf8')
    .replace("'@VERSION@'", JSON.stringify(version))
    .replace("{ '@FILES@': '' }", JSON.stringify({ './': sums['index.html'], ...sums }));
  if (worker.includes('@FILES@') || worker.includes('@VERSION@')) throw new Error('sw.js: the version or the file list has no place to go');
  writeFileSync(join(site, 'sw.js'), worker);
  return version;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [site, sprites] = process.argv.slice(2);
  if (!site || !sprites) {
    console.error('usage: node install.mjs BUILD-WEB-FOLDER SPRITES-FOLDER');
    process.exit(2);
  }
  try {
    console.log(`install files written, version ${writeInstallFiles(site, sprites)}`);
  } catch (err) {
    console.error(`install.mjs: ${err.message}`);
    process.exit(2);
  }
}
