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
var kipSaving = false;
var kipSaveAgain = false;

function kipSave() {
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
    }
  });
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
Module['kipAway'] = 0;
function kipLeft() {
  Module['kipAway'] += 1;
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
function kipSceneShown(name) {
  kipInStage = /^Stage[0-9]+$/.test(name);
  if (kipInStage) {
    kipPutEntry();
  } else if (kipHasEntry()) {
    kipDroppingEntry = true;
    history.back();
  }
}
Module['kipSceneShown'] = kipSceneShown;

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  FS.mkdirTree(kipDataDir);
  FS.mount(IDBFS, {}, kipDataDir);
  addRunDependency('kip-storage');
  FS.syncfs(true, function(err) {
    if (err) console.warn('kip: the stored files could not be read back: ' + err);
    removeRunDependency('kip-storage');
  });
  // Written every few seconds (a best score must not wait for the page to be left), and at once
  // when the page goes out of sight: a phone may end a hidden page without telling it.
  setInterval(kipSave, 3000);
  // Coming back leaves the sound still: a stage waits behind its pause dialog, and the next
  // touch (the player's resume) wakes it.
  document.addEventListener('visibilitychange', function() {
    if (document.hidden) kipLeft();
  });
  window.addEventListener('pagehide', kipLeft);
  document.addEventListener('freeze', kipLeft);
  window.addEventListener('pageshow', function(e) {
    if (e.persisted) kipLeft();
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
    }, true);
  });
});
