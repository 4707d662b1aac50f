// Each file of the web build beside its compressed forms, made once at build time at the
// strongest settings (a host sends them as they are, with no work per request):
//   node precompress.mjs BUILD-WEB-FOLDER FILE...   writes FILE.br (Brotli) and FILE.gz (gzip)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const [site, ...files] = process.argv.slice(2);
if (!site || files.length === 0) {
  console.error('usage: node precompress.mjs BUILD-WEB-FOLDER FILE...');
  process.exit(2);
}
for (const file of files) {
  const body = readFileSync(join(site, file));
  const br = brotliCompressSync(body, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: body.length,
      [constants.BROTLI_PARAM_LGWIN]: 24 },
  });
  writeFileSync(join(site, file + '.br'), br);
  writeFileSync(join(site, file + '.gz'), gzipSync(body, { level: 9 }));
  console.log(`${file.padEnd(22)} ${String(body.length).padStart(9)} bytes, brotli ${String(br.length).padStart(8)}`);
}
