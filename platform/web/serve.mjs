// Serves the web build on the loopback interface: node serve.mjs FOLDER [PORT]. Port 0 takes a
// free one. Prints the address as "kip: http://127.0.0.1:PORT/" once it listens. Files go out
// compressed as the browser takes them: the build's own FILE.br or FILE.gz when there is one
// (platform/web/precompress.mjs), else gzip made here, as any web host would send them.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { gzipSync } from 'node:zlib';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// One slow link shared by every answer while `server.link` is set ({ bytesPerSecond }): each
// answer's body goes in slices, the answers under way taking turns, so that two downloads at
// once each get part of the link, as on a phone (the browser's own throttling gives each
// page and worker a link of its own). For measurements (bench/web/measure.mjs).
function sendOverLink(server, res, body) {
  const link = server.link;
  const under = (server.underWay ||= []);
  under.push({ res, body, sent: 0 });
  if (server.pacing) return;
  const kTickMs = 10;
  server.pacing = setInterval(() => {
    let budget = (link.bytesPerSecond * kTickMs) / 1000;
    // Round after round, a slice to each answer under way, until this tick's bytes are spent.
    while (budget >= 1 && under.length > 0) {
      const slice = Math.max(1, Math.floor(budget / under.length));
      for (const a of [...under]) {
        const n = Math.min(slice, a.body.length - a.sent, Math.floor(budget));
        if (n <= 0) continue;
        a.res.write(a.body.subarray(a.sent, a.sent + n));
        a.sent += n;
        budget -= n;
        if (a.sent >= a.body.length) {
          a.res.end();
          under.splice(under.indexOf(a), 1);
        }
      }
    }
    if (under.length === 0) {
      clearInterval(server.pacing);
      server.pacing = null;
    }
  }, kTickMs);
}

export function serve(folder, port = 0) {
  const root = normalize(folder);
  const zipped = new Map();
  const server = createServer(async (req, res) => {
    let path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    // Only files inside the folder, whatever the request says.
    if (file !== root && !file.startsWith(root.endsWith(sep) ? root : root + sep)) {
      res.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = await readFile(file);
    } catch {
      res.writeHead(404).end('not found');
      return;
    }
    const headers = { 'Content-Type': types[extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache', Vary: 'Accept-Encoding' };
    const accepts = req.headers['accept-encoding'] || '';
    // A compressed form made with the build, if it is as new as the file.
    const made = async (suffix) => {
      try {
        const [plain, packed] = await Promise.all([stat(file), stat(file + suffix)]);
        return packed.mtimeMs >= plain.mtimeMs ? await readFile(file + suffix) : null;
      } catch {
        return null;
      }
    };
    let packed;
    if (/\bbr\b/.test(accepts) && (packed = await made('.br'))) {
      body = packed;
      headers['Content-Encoding'] = 'br';
    } else if (/\bgzip\b/.test(accepts) && (packed = await made('.gz'))) {
      body = packed;
      headers['Content-Encoding'] = 'gzip';
    } else if (/\bgzip\b/.test(accepts)) {
      // Made once per version of the file: a rebuilt file is compressed again.
      const key = `${file} ${(await stat(file)).mtimeMs}`;
      if (!zipped.has(key)) zipped.set(key, gzipSync(body, { level: 9 }));
      body = zipped.get(key);
      headers['Content-Encoding'] = 'gzip';
    }
    headers['Content-Length'] = body.length;
    if (server.link && body.length > 0) {
      res.writeHead(200, headers);
      sendOverLink(server, res, body);
      return;
    }
    res.writeHead(200, headers).end(body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  serve(folder, Number(port || 0)).then(
    (server) => console.log(`kip: http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`),
    (err) => {
      console.error(`kip: cannot serve on port ${port}: ${err.message}`);
      process.exit(2);
    },
  );
}
