// The game's service worker: it keeps the game's files, so the game starts with no network,
// and takes a new build when one is served. Written beside the build by install.mjs, which
// puts in the build's version (a hash of its files) and the list of files.
const kVersion = '@VERSION@';
const kFiles = ['@FILES@'];
const kCache = 'kip-' + kVersion;

self.addEventListener('install', (event) => {
  // Every file, or none: a half-kept game would not start offline.
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles.map((f) => new Request(f, { cache: 'reload' })))).then(() => self.skipWaiting()));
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
  const name = path === '' || path === 'index.html' ? './' : path;
  if (name === null || !kFiles.includes(name)) return;
  event.respondWith(caches.open(kCache).then((cache) => cache.match(name === './' ? './' : name).then((kept) => kept || fetch(request))));
});
