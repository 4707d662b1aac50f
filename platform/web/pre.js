// Runs inside the game's loader, before the game starts (linked with --pre-js).
//
// Stored files: preferences, the best score and the local leaderboard are SQLite files in the
// folder the game uses on every system ($HOME/.local/share/kip). On the web that folder is kept
// in the browser's IndexedDB: it is read back before the game starts, and written out while the
// game runs, when the page is hidden and when it is left.
//
// Sound: browsers keep audio still until the player touches the page, so the first touch, click
// or key resumes it; a hidden page is silent, and the game pauses itself (see app/SdlInput.cpp).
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
  document.addEventListener('visibilitychange', function() {
    var ctx = kipAudioContext();
    if (document.hidden) {
      if (ctx) ctx.suspend();
      kipSave();
    } else {
      kipWakeAudio();
    }
  });
  window.addEventListener('pagehide', kipSave);
  ['pointerup', 'touchend', 'mousedown', 'keydown'].forEach(function(type) {
    window.addEventListener(type, kipWakeAudio, true);
  });
});
