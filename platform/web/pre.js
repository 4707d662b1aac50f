// Runs inside the game's loader, before the game starts (linked with --pre-js).
//
// Stored files: preferences, the best score and the local leaderboard are SQLite files in the
// folder the game uses on every system ($HOME/.local/share/kip). On the web that folder is kept
// in the browser's IndexedDB: it is read back before the game starts, and written out while the
// game runs, when the page is hidden and when it is left.
//
// Sound: browsers keep audio still until the player touches the page, so the first touch, click
// or key resumes it; a hidden page is silent, and the game pauses itself (see kipLeft below).
var kipDataDir = '/home/web_user/.local/share/kip';

// The page's drawing context, made while the program is still on its way: making one is some of
// the slowest work before the first frame on a phone. The game's renderer takes it up
// (GL_PREINITIALIZED_CONTEXT) instead of making its own, so it must be the one SDL would ask for:
// WebGL 1, no alpha, a depth buffer, no stencil, no antialiasing (the browser test compares).
// Made in a task of its own once the page has loaded, not as this loader runs: the page's load
// would wait for it, and a page left that soon after its load could be frozen in the back-forward
// cache in the middle of opening the stored files, which then hold up the next page's opening of
// them (it waits, then starts without them; the browser test's back button case leaves the page
// right after its load).
Module['kipContextAttributes'] = { alpha: false, depth: true, stencil: false, antialias: false };
function kipMakeContextEarly() {
  // Too late once the game runs: its renderer has made its own.
  if (Module['calledRun'] || Module['preinitializedWebGLContext'] || !Module['canvas']) return;
  try {
    var early = Module['canvas'].getContext('webgl', Module['kipContextAttributes']);
    if (!early) return;
    Module['preinitializedWebGLContext'] = early;
    // The extensions the renderer turns on as it starts (every one the browser has but the
    // debugging ones, as Emscripten's GL does), turned on now: asked again, each comes at once.
    (early.getSupportedExtensions() || []).forEach(function(name) {
      if (name.indexOf('lose_context') < 0 && name.indexOf('debug') < 0) early.getExtension(name);
    });
  } catch (e) {
    // None made here: the renderer makes its own as it starts, or says why it cannot.
  }
}
if (typeof document !== 'undefined') {
  if (document.readyState === 'complete') setTimeout(kipMakeContextEarly, 0);
  else window.addEventListener('load', function() { setTimeout(kipMakeContextEarly, 0); });
}

var kipSaving = false;
var kipSaveAgain = false;
// Set once the stored files have been read back. Before that the game's folder is empty, and
// writing it out would take every stored file away from the browser's copy.
var kipStorageRead = false;
// How the stored files stand: 'reading' while they are read back at the start, 'read' once
// they are (and kept from then on), 'memory' when they could not be read in time and the game
// started without them. Module.kipStorage shows it (the browser test reads it).
var kipStorage = 'reading';
Module['kipStorage'] = kipStorage;
// How long the start waits for the stored files. Reading them back takes a few milliseconds;
// a wait this long means another page of the game holds them and cannot let go: one frozen by
// the browser while it was still making the database, on the first visit, holds that making
// (and with it every other page's opening) until it is thawed or thrown away, and an open
// request cannot be called off.
var kipStorageWait = 4000;
function kipStorageIs(state) {
  kipStorage = state;
  Module['kipStorage'] = state;
}
// The page is being left (pagehide) and not yet shown again.
var kipLeaving = false;

function kipSave() {
  if (!kipStorageRead) return;
  if (kipSaving) {
    kipSaveAgain = true;
    return;
  }
  kipSaving = true;
  FS.syncfs(false, function(err) {
    kipSaving = false;
    if (err) console.warn('kip: the stored files could not be kept: ' + err);
    if (kipSaveAgain) {
      kipSaveAgain = false;
      kipSave();
    } else if (kipLeaving) {
      kipLetStorageGo();
    }
  });
}

// The stored files' database, opened as Emscripten's IDBFS does (the same version, store and
// index, so either reads the other's), and let go of as the page is left: a page kept in the
// back-forward cache is frozen, and whatever it holds of the database then holds up every other
// page of the game opening it. An open that still makes the database (the first visit) is
// undone as the page goes, and opened again if the page is shown again; a connection is closed
// once no reading or writing uses it, and made again at the next.
var kipUpgrade = null;  // the database's making, while it runs
var kipUpgradeUndone = false;  // undone by the page's leaving
var kipWhenShown = [];  // opens waiting for the page to come back
function kipOpenStorage(name, callback) {
  var open = IDBFS.dbs[name];
  if (open) return callback(null, open);
  var req;
  try {
    req = IDBFS.indexedDB().open(name, IDBFS.DB_VERSION);
  } catch (e) {
    return callback(e);
  }
  req.onupgradeneeded = function(e) {
    var db = e.target.result;
    var making = e.target.transaction;
    kipUpgrade = making;
    making.addEventListener('complete', function() { if (kipUpgrade === making) kipUpgrade = null; });
    making.addEventListener('abort', function() { if (kipUpgrade === making) kipUpgrade = null; });
    if (kipLeaving) {
      // Left before the browser got to it: undone at once, for the same reason.
      kipUpgradeUndone = true;
      making.abort();
      return;
    }
    var store = db.objectStoreNames.contains(IDBFS.DB_STORE_NAME) ? making.objectStore(IDBFS.DB_STORE_NAME)
                                                                    : db.createObjectStore(IDBFS.DB_STORE_NAME);
    if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', { unique: false });
  };
  req.onsuccess = function() {
    var db = req.result;
    // Another page of the game asks for a newer database: this one lets go of it (and opens it
    // again at its next save, where the newer page's answer decides).
    db.onversionchange = function() {
      db.close();
      if (IDBFS.dbs[name] === db) delete IDBFS.dbs[name];
    };
    IDBFS.dbs[name] = db;
    callback(null, db);
  };
  req.onerror = function(e) {
    e.preventDefault();
    if (kipUpgradeUndone) {
      kipUpgradeUndone = false;
      kipWhenShown.push(function() { kipOpenStorage(name, callback); });
      if (!kipLeaving) kipShown();
      return;
    }
    callback(req.error || new Error('the stored files cannot be opened'));
  };
  req.onblocked = function() {
    console.warn('kip: the stored files wait for another page of the game to let go of them');
  };
}

// The page is being left: the database's making undone, the connections closed once nothing
// reads or writes through them (the save the leaving started finishes first).
function kipLetStorageGo() {
  if (kipUpgrade) {
    kipUpgradeUndone = true;
    try {
      kipUpgrade.abort();
    } catch (e) {
      kipUpgradeUndone = false;  // it had just finished: the database is whole
    }
    kipUpgrade = null;
  }
  if (kipSaving || !kipStorageRead) return;
  Object.keys(IDBFS.dbs).forEach(function(name) {
    IDBFS.dbs[name].close();
    delete IDBFS.dbs[name];
  });
}

function kipShown() {
  kipLeaving = false;
  var waiting = kipWhenShown;
  kipWhenShown = [];
  waiting.forEach(function(open) { open(); });
}
Module['kipSave'] = kipSave;

function kipAudioContext() {
  var sdl = Module['SDL2'];
  return sdl && sdl.audioContext ? sdl.audioContext : null;
}

function kipWakeAudio() {
  var ctx = kipAudioContext();
  if (ctx && ctx.state === 'suspended' && !document.hidden) ctx.resume();
}

// Every real way of leaving the page: another tab, another app, a minimised window, a locked
// phone, a page frozen or put in the back-forward cache. A hidden page runs no frames, so the
// game would meet the leaving and the return in the same first frame back; each leaving is
// counted here instead, and the next frame hands it to the game as a loss of focus of its own
// (app/WebRun.cpp), so the stage is found paused.
// Chromium hides a page before it freezes it, so a freeze mostly comes second; it is counted all
// the same, for a browser that freezes a page it never hid. kipLeavings keeps each way's count
// for the browser test.
Module['kipAway'] = 0;
Module['kipLeavings'] = {};
function kipLeft(how) {
  Module['kipAway'] += 1;
  Module['kipLeavings'][how] = (Module['kipLeavings'][how] || 0) + 1;
  var ctx = kipAudioContext();
  if (ctx) ctx.suspend();
  kipSave();
}

// The browser's back button: in a stage it asks whether to leave (as Escape does), and again
// while asked it answers NO; on the title it leaves the page. One entry of our own stands in
// front while a stage plays; a back press uses it up, the game hears it (app/WebRun.cpp) and
// the entry is put back, so entries never pile up. Outside the stages it is taken away again.
Module['kipBackPresses'] = 0;
var kipInStage = false;
var kipDroppingEntry = false;
function kipHasEntry() {
  return !!(history.state && history.state.kipBack);
}
function kipPutEntry() {
  // Browsers skip entries a page adds before the player ever touched it: the entry waits for
  // the first touch or key.
  var active = !navigator.userActivation || navigator.userActivation.hasBeenActive;
  if (kipInStage && active && !kipHasEntry()) history.pushState({ kipBack: true }, '');
}
// Where the browser allows: a phone's first tap takes the whole screen, turned sideways (an
// installed game starts so already), and the screen stays lit while a stage is played.
var kipWentFullscreen = false;
function kipFirstTapFullscreen() {
  if (kipWentFullscreen || !window.matchMedia || !matchMedia('(pointer: coarse)').matches) return;
  kipWentFullscreen = true;
  var root = document.documentElement;
  if (document.fullscreenElement || !root.requestFullscreen) return;
  root.requestFullscreen({ navigationUI: 'hide' }).then(function() {
    if (screen.orientation && screen.orientation.lock) return screen.orientation.lock('landscape');
  }).catch(function() {});
}
var kipWakeLock = null;
var kipTimeStill = false;  // the stage stands paused (its dialog, the leave question)
function kipKeepScreenLit() {
  if (!kipInStage || kipTimeStill || kipWakeLock || document.hidden || !navigator.wakeLock) return;
  kipWakeLock = 'asking';
  navigator.wakeLock.request('screen').then(function(lock) {
    kipWakeLock = lock;
    // The browser lets it go when the page is hidden: asked again on coming back.
    lock.addEventListener('release', function() { if (kipWakeLock === lock) kipWakeLock = null; });
    if (!kipInStage || kipTimeStill || document.hidden) kipLetScreenDim();
  }).catch(function() { kipWakeLock = null; });
}
function kipLetScreenDim() {
  if (kipWakeLock && kipWakeLock !== 'asking') {
    var lock = kipWakeLock;
    kipWakeLock = null;
    lock.release().catch(function() {});
  }
}
// A short buzz the game asks for (platform/haptics/WebHaptics.cpp): a death, the power ball. A
// hidden page's would come late and out of place, and a browser that refuses one (no touch yet)
// costs nothing.
Module['kipVibrate'] = function(ms) {
  if (document.hidden || !navigator.vibrate) return;
  try {
    navigator.vibrate(ms);
  } catch (e) {
    // refused: no buzz
  }
};
// A paused stage lets the screen dim like any page; resumed, it is kept lit again.
Module['kipTimeStopped'] = function(still) {
  kipTimeStill = still;
  if (still) kipLetScreenDim();
  else kipKeepScreenLit();
};
function kipSceneShown(name, byItself) {
  kipInStage = !byItself && /^Stage[0-9]+$/.test(name);
  if (kipInStage) kipKeepScreenLit();
  else kipLetScreenDim();
  if (kipInStage) {
    kipPutEntry();
  } else if (kipHasEntry()) {
    kipDroppingEntry = true;
    history.back();
  }
}
Module['kipSceneShown'] = kipSceneShown;

// Typing the name on a phone: while the title's name field is being edited, a real text field
// lies over it, so the phone's own keyboard opens (app/WebRun.cpp opens and closes it). What the
// game takes in a name is kept and typed into the game as keys; anything else is refused with a
// hint beside the field, never dropped unseen.
var kipNameInput = null;
var kipNameHint = null;
var kipNameSent = '';
var kipLongestName = 12;  // kip::PlayerNaming::kLongestName
// The game's rule (game/services/PlyrName.cpp): the letters A to Z, in capitals, digits, spaces.
function kipNameRule(text) {
  var kept = '';
  var refused = '';
  for (var ch of text) {
    if (/^[A-Za-z0-9 ]$/.test(ch)) kept += ch.toUpperCase();
    else refused += ch;
  }
  return { kept: kept.slice(0, kipLongestName), refused: refused, cut: kept.length > kipLongestName };
}
function kipNameType(keys) {
  Module['kipNameKeys'] = (Module['kipNameKeys'] || '') + keys;
}
var kipNameHintTimer = 0;
function kipNameSay(text) {
  kipNameHint.textContent = text;
  kipNameHint.style.display = 'block';
  // Long enough to be read while typing on.
  clearTimeout(kipNameHintTimer);
  kipNameHintTimer = setTimeout(function() { kipNameHint.style.display = 'none'; }, 4000);
}
function kipNameChanged() {
  var rule = kipNameRule(kipNameInput.value);
  if (rule.refused) kipNameSay('Only the letters A to Z, digits and spaces: \u201c' + rule.refused + '\u201d is not taken');
  else if (rule.cut) kipNameSay('A name has ' + kipLongestName + ' characters at most');
  if (kipNameInput.value !== rule.kept) kipNameInput.value = rule.kept;
  var same = 0;
  while (same < kipNameSent.length && same < rule.kept.length && kipNameSent[same] === rule.kept[same]) same += 1;
  kipNameType('\b'.repeat(kipNameSent.length - same) + rule.kept.slice(same));
  kipNameSent = rule.kept;
}
function kipNameField(open, x, y, w, h, name) {
  if (!kipNameInput) {
    kipNameInput = document.createElement('input');
    kipNameInput.id = 'name-input';
    kipNameInput.type = 'text';
    kipNameInput.autocomplete = 'off';
    kipNameInput.autocapitalize = 'characters';
    kipNameInput.spellcheck = false;
    kipNameInput.enterKeyHint = 'done';
    kipNameInput.setAttribute('aria-label', 'Your name on the leaderboard');
    kipNameHint = document.createElement('div');
    kipNameHint.id = 'name-hint';
    document.body.appendChild(kipNameInput);
    document.body.appendChild(kipNameHint);
    kipNameInput.addEventListener('input', kipNameChanged);
    // The field's keys are the field's: the game hears only what the field types into it.
    ['keydown', 'keyup', 'keypress'].forEach(function(type) {
      kipNameInput.addEventListener(type, function(e) {
        e.stopPropagation();
        if (type !== 'keydown') return;
        if (e.key === 'Enter') { e.preventDefault(); kipNameType('\n'); }
        else if (e.key === 'Escape') { e.preventDefault(); kipNameType('\x1b'); }
      });
    });
    // Leaving the field (the phone's keyboard closed, a tap elsewhere) keeps the name.
    kipNameInput.addEventListener('blur', function() {
      if (kipNameInput.style.display !== 'none') kipNameType('\n');
    });
  }
  if (!open) {
    kipNameInput.style.display = 'none';
    kipNameHint.style.display = 'none';
    kipNameInput.blur();
    return;
  }
  // Over the game's own field, through the letterbox the game is drawn in (1920x1080, 100 to a unit).
  var r = Module['canvas'].getBoundingClientRect();
  var scale = Math.min(r.width / 1920, r.height / 1080);
  var left = r.left + (r.width - 1920 * scale) / 2 + (960 + 100 * (x - w / 2)) * scale;
  var top = r.top + (r.height - 1080 * scale) / 2 + (540 - 100 * (y + h / 2)) * scale;
  var height = Math.max(48, 100 * h * scale);
  kipNameInput.style.left = left + 'px';
  kipNameInput.style.top = top - (height - 100 * h * scale) / 2 + 'px';
  kipNameInput.style.width = 100 * w * scale + 'px';
  kipNameInput.style.height = height + 'px';
  kipNameHint.style.left = left + 'px';
  kipNameHint.style.top = top + height + 4 + 'px';
  // The game's name may hold what the field does not take (the system's user name): the game
  // is given the field's own start, so both hold the same from here on.
  name = name || '';
  kipNameInput.value = kipNameRule(name).kept;
  kipNameType('\b'.repeat(name.length) + kipNameInput.value);
  kipNameSent = kipNameInput.value;
  kipNameHint.style.display = 'none';
  kipNameInput.style.display = 'block';
  kipNameInput.focus();
  kipNameInput.select();
}
Module['kipNameField'] = kipNameField;

// The stored files came too late, the game running on its own: they are not read into its
// folder under it. If they turn out to hold nothing (the first visit, whose database another
// page was still making), nothing can be lost by keeping this visit's files there from now on;
// otherwise this visit keeps none, and the stored ones stay as they are for the next.
function kipStorageCameLate() {
  // The reading's own result says little now (its writes into the folder were refused): what
  // the database holds decides.
  IDBFS.getRemoteSet(FS.lookupPath(kipDataDir).node.mount, function(err, remote) {
    if (!err && Object.keys(remote.entries).length === 0) {
      kipStorageRead = true;
      kipStorageIs('read');
      console.warn('kip: the stored files opened late and held nothing: this visit\'s are kept from now on');
      // Written at once (a page being left lets go of them once this is done).
      kipSave();
      return;
    }
    console.warn('kip: the stored files opened late' + (err ? ' (' + err + ')' : '') + ': this visit keeps none, and they stay as they were');
    kipStorageRead = false;
    Object.keys(IDBFS.dbs).forEach(function(name) {
      IDBFS.dbs[name].close();
      delete IDBFS.dbs[name];
    });
  });
}

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  FS.mkdirTree(kipDataDir);
  IDBFS.getDB = kipOpenStorage;
  // The stored files go into the game's folder only while the start waits for them: once it
  // has stopped waiting, the game owns its folder, and a late reading must not write over it
  // or take its files away.
  ['storeLocalEntry', 'removeLocalEntry'].forEach(function(name) {
    var write = IDBFS[name];
    IDBFS[name] = function(path, entry, callback) {
      if (kipStorage === 'reading') return write.apply(this, arguments);
      (callback || entry)(new Error('the game started without its stored files'));
    };
  });
  FS.mount(IDBFS, {}, kipDataDir);
  addRunDependency('kip-storage');
  var waited = setTimeout(function() {
    if (kipStorage !== 'reading') return;
    kipStorageIs('memory');
    console.warn('kip: the stored files did not open within ' + kipStorageWait / 1000 + ' s (another page of the game holds them): ' +
                 'the game starts without them, and keeps none unless they open');
    removeRunDependency('kip-storage');
  }, kipStorageWait);
  FS.syncfs(true, function(err) {
    if (kipStorage !== 'reading') return kipStorageCameLate();
    clearTimeout(waited);
    // Unread, they are not written over either: the game runs on what it has in memory.
    if (err) {
      console.warn('kip: the stored files could not be read back, and this visit keeps none: ' + err);
      kipStorageIs('memory');
    } else {
      kipStorageRead = true;
      kipStorageIs('read');
    }
    removeRunDependency('kip-storage');
    // Left while reading: the connection it used goes now.
    if (kipLeaving) kipLetStorageGo();
  });
  // Written every few seconds (a best score must not wait for the page to be left), and at once
  // when the page goes out of sight: a phone may end a hidden page without telling it.
  setInterval(kipSave, 3000);
  // Coming back leaves the sound still: a stage waits behind its pause dialog, and the next
  // touch (the player's resume) wakes it.
  document.addEventListener('visibilitychange', function() {
    if (document.hidden) kipLeft('hidden');
    else kipKeepScreenLit();
  });
  // A page holding the screen lit is not kept in the back-forward cache: it lets go as it goes.
  window.addEventListener('pagehide', function() {
    kipLeaving = true;
    kipLetScreenDim();
    kipLeft('pagehide');
    kipLetStorageGo();
  });
  document.addEventListener('freeze', function() {
    kipLeaving = true;
    kipLetScreenDim();
    kipLeft('freeze');
    kipLetStorageGo();
  });
  window.addEventListener('pageshow', function(e) {
    kipShown();
    if (e.persisted) kipLeft('cache');
    kipKeepScreenLit();
  });
  document.addEventListener('resume', function() {
    kipShown();
    kipKeepScreenLit();
  });
  window.addEventListener('popstate', function() {
    if (kipDroppingEntry) {
      kipDroppingEntry = false;
      return;
    }
    if (!kipInStage) return;
    Module['kipBackPresses'] += 1;
    kipPutEntry();
  });
  ['pointerup', 'touchend', 'mousedown', 'keydown'].forEach(function(type) {
    window.addEventListener(type, function() {
      kipWakeAudio();
      kipPutEntry();
      if (type === 'pointerup' || type === 'touchend') kipFirstTapFullscreen();
    }, true);
  });
});

// The online board's requests (platform/boardclient/WebBoardClient.cpp): one fetch each, its
// answer queued for the game's next frame, which takes it at the same point of the frame as the
// desktop client's. No answer in time, or none at all, is status 0. A score's recording goes
// packed as the service reads it: zlib, then base64.
Module['kipBoardAnswers'] = [];
function kipPackRecording(text) {
  var packed = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Response(packed).arrayBuffer().then(function(buffer) {
    var bytes = new Uint8Array(buffer);
    var chars = '';
    for (var i = 0; i < bytes.length; i += 0x8000) chars += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(chars);
  });
}
Module['kipBoardFetch'] = function(id, url, method, token, body, recording, timeoutMs) {
  var headers = { 'Content-Type': 'application/json' };
  if (token) headers['Authorization'] = 'Bearer ' + token;
  var stop = new AbortController();
  var timer = setTimeout(function() { stop.abort(); }, timeoutMs);
  (recording ? kipPackRecording(recording) : Promise.resolve(''))
    .then(function(packed) {
      if (packed) {
        var fields = JSON.parse(body);
        fields.recording = packed;
        body = JSON.stringify(fields);
      }
      return fetch(url, { method: method, headers: headers, body: method === 'GET' ? undefined : body,
                          signal: stop.signal, cache: 'no-store' });
    })
    .then(function(answer) {
      return answer.text().then(function(text) { return { status: answer.status, body: text }; });
    })
    .catch(function() { return { status: 0, body: '' }; })
    .then(function(answer) {
      clearTimeout(timer);
      answer.id = id;
      Module['kipBoardAnswers'].push(answer);
    });
};

// The program comes in two parts (platform/web/Web.cmake): kip.wasm holds what the start, the
// first frame and the first seconds of play run, and kip.deferred.wasm the rest, fetched once the
// first frame is up: on a phone's link the first part alone is what the first frame waits for.
// The game leaves the work that waited for its first frame (the sounds, the boards) until the rest
// is in (Module.kipRestIn), as every part of it could call into the rest. A later visit, which
// its service worker serves, takes the rest before the game starts: it comes at once from there,
// and a part of it called before it came would otherwise need the network (below).
var kipRest = 'waiting';  // 'loading', then 'in' or 'failed' (the rest is then fetched when needed)
var kipRestCompiled = null;
var kipRestWaiting = [];
function kipRestFinished(state, why) {
  if (kipRest !== 'in') kipRest = state;
  if (why) console.warn('kip: the rest of the game waits until it is needed: ' + why);
  var waiting = kipRestWaiting;
  kipRestWaiting = [];
  waiting.forEach(function(then) { then(); });
}
// Made once both are there, the rest compiled and the part it calls into; at once, not in a task
// of its own, so that nothing calls the rest in between.
function kipMakeRest() {
  if (kipRest !== 'loading' || !kipRestCompiled || !Module['asm']) return;
  new WebAssembly.Instance(kipRestCompiled, { 'primary': Module['asm'] });
  kipRestCompiled = null;
  kipRestFinished('in');
}
// Fetches the rest in the background; `then` once it is in, or could not be.
function kipLoadRest(then) {
  if (then) kipRestWaiting.push(then);
  if (kipRest === 'in' || kipRest === 'failed') return kipRestFinished(kipRest);
  if (kipRest === 'loading') return;
  kipRest = 'loading';
  // Beside the page, as the rest of the game's files (this may run before the loader knows its
  // own folder).
  var fetched = fetch('kip.deferred.wasm', { credentials: 'same-origin' });
  var compiled = WebAssembly.compileStreaming
    ? WebAssembly.compileStreaming(fetched)
    : fetched.then(function(r) { return r.arrayBuffer(); }).then(function(b) { return WebAssembly.compile(b); });
  compiled.then(function(module) {
    kipRestCompiled = module;
    kipMakeRest();
  }, function(err) {
    if (kipRest === 'loading') kipRestFinished('failed', err && err.message ? err.message : String(err));
  });
}
Module['kipLoadRest'] = kipLoadRest;
Module['kipRestIn'] = function() {
  return kipRest === 'in' || kipRest === 'failed';
};
// A part of the rest called before it came: fetched at once, the game waiting for it. A
// synchronous request from a page cannot ask for bytes, but it can for text that holds them. It
// goes to the network, never to the service worker: a page the worker serves has the rest by now.
Module['loadSplitModule'] = function(file, imports) {
  if (kipRest === 'in') return;
  var xhr = new XMLHttpRequest();
  xhr.open('GET', file, false);
  xhr.overrideMimeType('text/plain; charset=x-user-defined');
  xhr.send(null);
  if (xhr.status !== 200) throw new Error('the rest of the game could not be loaded (' + file + ': ' + xhr.status + ')');
  var text = xhr.responseText;
  var bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xff;
  new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
  kipRestCompiled = null;
  kipRestFinished('in');
};
if (typeof navigator !== 'undefined' && navigator.serviceWorker && navigator.serviceWorker.controller) {
  kipLoadRest();
  // The game waits for it, as for its files; the part the rest calls into is there by then.
  Module['preRun'].push(function() {
    if (kipRest !== 'loading') return;
    addRunDependency('kip-rest');
    kipRestWaiting.push(function() { removeRunDependency('kip-rest'); });
    kipMakeRest();
  });
}
