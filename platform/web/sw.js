// The game's service worker: it keeps the game's files, so the game starts with no network,
// and takes a new build when one is served. Written beside the build by install.mjs, which
// puts in the build's version (a hash of its files) and each file's own SHA-256.
const kVersion = '@VERSION@';
const kFiles = { '@FILES@': '' };
const kCache = 'kip-' + kVersion;

// The page itself answers to its folder's address, with or without its name and a query.
const kPage = './';

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

// One file as this build has it, or null. `cache` is the fetch's cache mode.
async function fetchChecked(url, name, cache) {
  const answer = await fetch(new Request(url, { cache }));
  if (!answer.ok) throw new Error(`${name}: ${answer.status}`);
  const body = await answer.arrayBuffer();
  const sum = hex(await crypto.subtle.digest('SHA-256', body));
  const headers = new Headers(answer.headers);
  // The body is kept as it was decoded; its compressed length no longer describes it.
  headers.delete('Content-Length');
  headers.delete('Content-Encoding');
  return { matches: sum === kFiles[name], response: new Response(body, { status: answer.status, statusText: answer.statusText, headers }) };
}

// A file for the cache. The page's own first visit has just downloaded it (the worker is
// registered once the game's first frame is up), so it is taken from the browser's HTTP cache,
// as it is, with no request on the network; it is kept only if it is this build's, by its
// SHA-256. Not there, or left from another build, it is fetched anew as before.
async function keepFile(cache, name, pages) {
  // The page's address, as it was opened (a query, its name or not), is where its HTTP cache
  // copy is.
  const candidates = name === kPage ? [...pages, kPage] : [name];
  for (const url of candidates) {
    try {
      const held = await fetchChecked(url, name, 'force-cache');
      if (held.matches) return cache.put(name, held.response);
    } catch (e) {
      // not held: fetched below
    }
  }
  const fresh = await fetchChecked(name, name, 'reload');
  // What the server gives now is kept even if it is not the build this worker lists (as
  // fetching anew always did): a newer build brings its own worker, which the browser finds at
  // its next check.
  return cache.put(name, fresh.response);
}

self.addEventListener('install', (event) => {
  // Every file, or none: a half-kept game would not start offline.
  event.waitUntil((async () => {
    const scope = new URL(self.registration.scope);
    const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
    const pages = windows.map((w) => new URL(w.url)).filter((u) => u.origin === scope.origin &&
      (u.pathname === scope.pathname || u.pathname === scope.pathname + 'index.html')).map((u) => u.href);
    const cache = await caches.open(kCache);
    // The page is kept once, under its folder's address (the fetch handler answers its name
    // from there too).
    await Promise.all(Object.keys(kFiles).filter((name) => name !== 'index.html').map((name) => keepFile(cache, name, pages)));
    await self.skipWaiting();
  })().catch(async (err) => {
    await caches.delete(kCache);
    throw err;
  }));
});

self.addEventListener('activate', (event) => {
  // The caches of older builds go.
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('kip-') && n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  // Only the game's own files; anything else (the online board) goes to the network as it is.
  if (url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope);
  const path = url.pathname.startsWith(scope.pathname) ? url.pathname.slice(scope.pathname.length) : null;
  const name = path === '' || path === 'index.html' ? kPage : path;
  if (name === null || !(name in kFiles)) return;
  event.respondWith(caches.open(kCache).then((cache) => cache.match(name).then((kept) => kept || fetch(request))));
});
