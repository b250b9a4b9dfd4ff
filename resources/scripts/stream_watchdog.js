// The stream watchdog: the program adds it to every document the web view loads and calls it with
// its settings, {"scale": the program's time scale, "resume": null or the listener's state to take
// over, {"playback", "volume", "muted"}}. It acts on the element with id "stream" and does nothing
// in documents without one.
//
// The engine's audio element, left to itself, either fires `ended` and stays paused when the
// stream is cut, or freezes silently (not paused, no event, the position standing still), and it
// never connects again. The watchdog notices both and runs the element's source selection again
// (load(): the same source element, address and query), with a back-off, until it plays. It wakes
// when the element reports something (`ended`, `error`, `emptied`, `stalled`, `waiting`, `pause`,
// `play`, `progress`, `timeupdate` only while a reload waits to play) and on one slow look every
// FROZEN_MS / 4 while it should play: a frozen stream brings no event (the engine's `stalled`
// comes once, early, when data flows without buffering).
//
// The listener's wishes are kept:
// - A `pause` is the listener's when it is not part of playback ending (an engine stop at the end
//   of the stream fires `pause` and `ended` together, so a pause is judged half a second later,
//   by whether the element has ended) and did not come from the watchdog's own reload (its first
//   1.5 s). While the listener pauses, nothing is reloaded or played; their `play` ends it.
// - The volume is the one set last outside a reload (the page's 0.5 at start); a reload that
//   plays again restores it, also when the new pipeline reports the start volume back up to 5 s
//   later. addVolume and subtractVolume keep working on the same element. Muting is kept alike.
//
// The program's media controls and keys reach the listener's state here too: a `listener` event
// on the element carries a wish in its detail ('play', 'pause', 'toggle', 'stop', 'mute', 'up' and
// 'down' (the page's addVolume and subtractVolume), or a volume from 0 to 1). Wishes count also
// while a reload is under way. 'play' after a pause or stop loads the stream afresh, so that the
// listener joins the live broadcast rather than the sound buffered before the pause. The program's
// own wishes leave the listener's playback as it is: 'sound-lost' reloads the stream as after a
// stall (the program sees that its sound no longer reaches the sound server), 'drop' lets the
// stream go (the element pauses, nothing is reloaded) before the machine sleeps, and 'rejoin' loads
// the stream afresh at once, a reload waiting for its turn included, unless the listener paused;
// 'look' (the network changed) loads it afresh only when its position has not advanced within
// LOOK_PLAY_MS.
// 'fade:<ms>' is the program's fade before it stops the player: the element's volume falls from
// where it is to silence over that many ms while the listener's volume stays as it was (the
// volume changes of the fade are not the listener's); 'unfade' puts the listener's volume back.
// A pause or a play ends a fade: playing, the listener's volume is back at once; paused, a moment
// after the pause, once the sound server holds the stream, so that the stream's volume the
// server keeps for the next one is the listener's and the end of the fade is not heard again.
// When the program has a message handler named `listener`, the script reports to it, as JSON, what
// the listener hears whenever that changes: {"playback": "Playing" | "Paused" | "Stopped",
// "volume", "muted", "sound"}; a reload or an outage that the watchdog is working on is still
// "Playing", and its "sound" says "missing" until the element plays again ("starting" when it has
// not played yet since the page was loaded, "playing" otherwise, "dropped" while the stream is
// let go for the machine's sleep, "paused" while the listener pauses or stops). Nothing of the page is changed or added: the script keeps its state in a closure.
// Costs: a look every FROZEN_MS / 4 (2 s) while it should play, nothing while paused; a timer per
// reload, pause and network look, and the engine's `timeupdate` (four a second) while a reload
// waits to play.
(function (settings) {
  'use strict';
  var audio = document.getElementById('stream');
  if (!audio || audio.tagName !== 'AUDIO') return;

  // The waits of the watchdog's own choosing run SCALE times faster in test environments
  // (ProgramTimeScale); those that wait for the engine (a new pipeline starting, its reports)
  // do not.
  var SCALE = settings.scale;
  // The listener's state when the page was loaded into a new engine after the old one's process
  // ended: their pause, volume and muting are kept, not the page's own start. The new engine's
  // first play is judged as a reload's.
  var RESUME = settings.resume;
  var FROZEN_MS = 8000 / SCALE;  // no progress this long while it should play: the stream is dead
  var LOOK_MS = FROZEN_MS / 4;   // the slow look at the element while it should play
  var STALL_MS = 1000;     // after `stalled`: a position that has not advanced since has stopped
  var ATTEMPT_MS = 8000;   // a reload that has not played by then has failed
  var SETTLE_MS = 1500;    // after a (re)load: state not judged, pause and emptied are its own
  var HEALTHY_MS = 10000 / SCALE;  // playing this long starts the back-off afresh
  var REPIPE_MS = 5000;    // after a reload plays: the new pipeline may still report its volume
  var PAUSE_MS = 500;      // a pause is judged this long after it, once an `ended` had its chance
  var FADE_STEP_MS = 50;   // the fade's volume steps
  var ECHO_MS = 2000;      // after a fade: the pipeline may still report one of its volumes back
  // The network look: the position must advance within LOOK_PLAY_MS, looked at every LOOK_STEP_MS.
  var LOOK_PLAY_MS = 2000;
  var LOOK_STEP_MS = 500;
  // Before the 1st, 2nd, 3rd, and every later reload.
  var DELAYS = [1000 / SCALE, 2000 / SCALE, 4000 / SCALE, 5000 / SCALE];

  function now() { return performance.now(); }
  var volume = audio.volume;
  var muted = audio.muted;
  var pipelineVolume = audio.volume;  // what a new pipeline reports: the page's own start volume
  var userPaused = false;
  var stopped = false;     // the listener's pause was a stop
  var dropped = false;     // the stream let go while the machine sleeps, the listener still playing
  var reloadTimer = 0;     // the reload that waits for its turn
  var state = 'watching';  // or 'waiting' for a reload, or 'loading' one
  var failures = 0;        // reloads since playback was last healthy: picks the next delay
  var lastTime = audio.currentTime;  // the position when last looked at
  var lastProgress = now();  // when the position was last seen advancing
  var lastJudged = now();    // when the element was last judged
  var played = false;        // it has played since the page was loaded (or took over a player)
  var healthySince = now();
  var loadedAt = now();
  var reloadedAt = now();      // when the pipeline last started: the page's load, or a reload's play
  var reloadStartedAt = -Infinity;  // when the watchdog last reloaded
  var pauseAt = 0;         // time of a pause not yet judged
  var dead = false;        // ended, error or a foreign emptied since playback last advanced
  var stalledAt = 0;       // time of a `stalled` not yet judged
  var judgeTimer = 0;      // the next judgement, due at judgeDue
  var judgeDue = Infinity;
  var lookFrom = 0;        // the network look under way: its start, the position then, its timer
  var lookTime = 0;
  var lookTimer = 0;
  var fadeTimer = 0;       // the program's fade while it runs
  var fadeStart = 0, fadeLength = 1, fadeFrom = 1;  // its start, length and starting fraction
  var faded = false;       // the element's volume is the fade's, not the listener's
  var fadeEchoUntil = -Infinity;  // until then a volume other than the listener's is the fade's

  function settling(t) { return t - loadedAt < SETTLE_MS; }
  // Pauses and volume changes this soon after the watchdog's own reload are the reload's; those
  // right after the page's load are the listener's.
  function reloading(t) { return t - reloadStartedAt < SETTLE_MS; }

  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.listener;
  var lastReport = '';
  function report() {
    if (!channel) return;
    var playback = stopped ? 'Stopped' : userPaused ? 'Paused' : 'Playing';
    // A reload plays as soon as its position advances, before it is judged healthy.
    var back = state === 'watching' || (state === 'loading' && lastProgress > loadedAt);
    var sound = userPaused ? 'paused' : dropped ? 'dropped' :
        back ? 'playing' : played ? 'missing' : 'starting';
    var text = JSON.stringify({playback: playback, volume: volume, muted: muted, sound: sound});
    if (text === lastReport) return;
    lastReport = text;
    channel.postMessage(text);
  }

  // The element is judged again at `t` at the latest.
  function judgeAt(t) {
    if (t >= judgeDue) return;
    clearTimeout(judgeTimer);
    judgeDue = t;
    judgeTimer = setTimeout(judgeNow, Math.max(0, t - now()));
  }
  function judgeNow() {
    judgeTimer = 0;
    judgeDue = Infinity;
    check();
  }

  // Whether the position advanced since it was last looked at.
  function notePosition(t) {
    var time = audio.currentTime;
    var advanced = !audio.paused && time > lastTime;
    lastTime = time;
    if (advanced) {
      lastProgress = t;
      dead = false;
      played = true;
      if (state === 'loading') report();
    }
    return advanced;
  }

  // While a reload waits to play, each step of the position is looked at: the sound is back.
  var followingTime = false;
  function followTime(on) {
    if (on === followingTime) return;
    followingTime = on;
    if (on) audio.addEventListener('timeupdate', check);
    else audio.removeEventListener('timeupdate', check);
  }

  function failed() {
    return dead || audio.ended || audio.error !== null ||
        audio.networkState === audio.NETWORK_NO_SOURCE;
  }

  function scheduleReload() {
    state = 'waiting';
    followTime(false);
    reloadTimer = setTimeout(reload, DELAYS[Math.min(failures, DELAYS.length - 1)]);
    failures++;
    report();
  }

  function reload() {
    clearTimeout(reloadTimer);
    reloadTimer = 0;
    if (userPaused || dropped) {
      state = 'watching';
      report();
      return;
    }
    state = 'loading';
    loadedAt = reloadStartedAt = now();
    dead = false;
    stalledAt = pauseAt = 0;
    audio.load();
    lastTime = audio.currentTime;
    var playing = audio.play();
    if (playing) playing.catch(function () {});
    followTime(true);
    judgeAt(loadedAt + SETTLE_MS);
    report();
  }

  function check() {
    var t = now();
    var progressed = notePosition(t) || lastProgress > lastJudged;
    lastJudged = t;
    if (pauseAt) {
      if (t - pauseAt < PAUSE_MS) {
        judgeAt(pauseAt + PAUSE_MS);
        return;
      }
      pauseAt = 0;
      if (audio.paused && !audio.ended) {
        userPaused = true;
        unfade(true);
      }
      report();
    }
    if (userPaused || dropped || state === 'waiting') return;
    if (settling(t)) {
      judgeAt(loadedAt + SETTLE_MS);
      return;
    }
    if (state === 'loading') {
      if (progressed) {
        state = 'watching';
        followTime(false);
        healthySince = t;
        reloadedAt = t;
        if (!faded && Math.abs(audio.volume - volume) > 0.001) audio.volume = volume;
        if (audio.muted !== muted) audio.muted = muted;
        report();
      } else if (failed() || t - loadedAt >= ATTEMPT_MS) {
        scheduleReload();
        return;
      } else {
        judgeAt(loadedAt + ATTEMPT_MS);
        return;
      }
    }
    if (failures && t - healthySince >= HEALTHY_MS) failures = 0;
    // A stall alone may just be a full buffer: the position must have stood still since.
    var stalledStill = false;
    if (stalledAt && t - stalledAt >= STALL_MS) {
      stalledStill = lastProgress <= stalledAt;
      stalledAt = 0;
    }
    if (failed() || stalledStill || t - lastProgress >= FROZEN_MS) {
      scheduleReload();
      return;
    }
    var next = Math.min(t + LOOK_MS, lastProgress + FROZEN_MS);
    if (stalledAt) next = Math.min(next, stalledAt + STALL_MS);
    if (failures) next = Math.min(next, healthySince + HEALTHY_MS);
    judgeAt(next);
  }

  // Capturing: a source that cannot be fetched reports its error on the source element.
  ['ended', 'error', 'emptied'].forEach(function (name) {
    audio.addEventListener(name, function () {
      if (name === 'ended') pauseAt = 0;
      if (name !== 'emptied' || !settling(now())) {
        dead = true;
        judgeAt(now());
      }
    }, true);
  });
  audio.addEventListener('stalled', function () {
    var t = now();
    notePosition(t);
    stalledAt = t;
    judgeAt(t + STALL_MS);
  });
  // The element ran out of data: it has stood still since the position last advanced.
  audio.addEventListener('waiting', function () {
    var t = now();
    notePosition(t);
    judgeAt(lastProgress + FROZEN_MS);
  });
  // Data arrived (the engine tells it only while it buffers, not while a live stream flows).
  audio.addEventListener('progress', function () { notePosition(now()); });
  audio.addEventListener('pause', function () {
    if (!dropped && !reloading(now())) {
      pauseAt = now();
      judgeAt(pauseAt + PAUSE_MS);
    }
  });
  audio.addEventListener('play', function () {
    userPaused = stopped = dropped = false;
    pauseAt = 0;
    if (!reloading(now())) unfade(false);
    lastProgress = now();
    judgeAt(lastProgress + LOOK_MS);
    report();
  });
  // A reload's new pipeline reports the page's start volume back, during the reload or a little
  // after it plays again: that change is put back. Every other change outside a reload is the
  // listener's, addVolume and subtractVolume right after a reload included.
  audio.addEventListener('volumechange', function () {
    var t = now();
    if (state === 'loading' || reloading(t)) return;
    if (faded || t < fadeEchoUntil) {
      if (!faded && Math.abs(audio.volume - volume) > 0.001) audio.volume = volume;
      return;
    }
    var reported = t - reloadedAt < REPIPE_MS && Math.abs(audio.volume - pipelineVolume) < 0.001;
    if (!reported) {
      volume = audio.volume;
      muted = audio.muted;
    } else if (Math.abs(audio.volume - volume) > 0.001) {
      audio.volume = volume;
    }
    report();
  });

  function fadeStep() {
    var left = Math.max(0, 1 - (now() - fadeStart) / fadeLength);
    audio.volume = volume * fadeFrom * left;
    if (left === 0) {
      clearInterval(fadeTimer);
      fadeTimer = 0;
    }
  }
  function fade(ms) {
    if (userPaused || stopped || !(ms >= 0)) return;
    fadeFrom = faded && volume > 0 ? Math.min(1, audio.volume / volume) : 1;
    faded = true;
    fadeStart = now();
    fadeLength = Math.max(1, ms);
    clearInterval(fadeTimer);
    fadeTimer = setInterval(fadeStep, FADE_STEP_MS);
    fadeStep();
  }
  // The listener's volume back on the element; a paused element gets it a moment later.
  function unfade(later) {
    if (!faded) return;
    clearInterval(fadeTimer);
    fadeTimer = 0;
    if (later) {
      setTimeout(function () { if (audio.paused) unfade(false); }, PAUSE_MS);
      return;
    }
    faded = false;
    fadeEchoUntil = now() + ECHO_MS;
    if (Math.abs(audio.volume - volume) > 0.001) audio.volume = volume;
  }

  function endLook() {
    clearTimeout(lookTimer);
    lookTimer = lookFrom = 0;
  }
  // The network look: the stream plays on while the position advances; otherwise it is joined
  // afresh at once. (Whether data still arrives on the connection is the program's to see.)
  function judgeLook() {
    var t = now();
    if (userPaused || dropped || state !== 'watching' || audio.currentTime > lookTime) {
      endLook();
    } else if (t - lookFrom >= LOOK_PLAY_MS) {
      endLook();
      rejoin();
    } else {
      lookTimer = setTimeout(judgeLook, Math.min(LOOK_STEP_MS, lookFrom + LOOK_PLAY_MS - t));
    }
  }
  function lookAtStream() {
    if (userPaused || dropped || state !== 'watching' || lookFrom) return;
    lookFrom = now();
    lookTime = audio.currentTime;
    lookTimer = setTimeout(judgeLook, LOOK_STEP_MS);
  }

  function listen() {
    unfade(false);
    var resume = userPaused || stopped || audio.paused;
    userPaused = stopped = dropped = false;
    pauseAt = 0;
    // While a reload waits for its turn, that reload rejoins the stream.
    if (resume && state !== 'waiting') {
      failures = 0;
      reload();
    }
  }
  function hold(stop) {
    userPaused = true;
    stopped = stop;
    dropped = false;
    pauseAt = 0;
    endLook();
    audio.pause();
    unfade(true);
  }
  function drop() {
    // A pause of the page's own controls that waits to be judged is the listener's.
    if (pauseAt && audio.paused && !audio.ended) {
      pauseAt = 0;
      userPaused = true;
      report();
    }
    if (userPaused) return;
    clearTimeout(reloadTimer);
    reloadTimer = 0;
    dropped = true;
    state = 'watching';
    followTime(false);
    endLook();
    pauseAt = 0;
    audio.pause();
  }
  function rejoin() {
    dropped = false;
    if (userPaused) return;
    failures = 0;
    reload();
  }
  audio.addEventListener('listener', function (event) {
    var wish = event.detail;
    var playing = !userPaused && !stopped;
    if (wish === 'play' || (wish === 'toggle' && !playing)) {
      listen();
    } else if ((wish === 'pause' && !stopped) || wish === 'toggle') {
      hold(false);
    } else if (wish === 'stop') {
      hold(true);
    } else if (wish === 'drop') {
      drop();
    } else if (wish === 'rejoin') {
      rejoin();
    } else if (wish === 'look') {
      lookAtStream();
    } else if (typeof wish === 'string' && wish.indexOf('fade:') === 0) {
      fade(Number(wish.substring(5)));
    } else if (wish === 'unfade') {
      unfade(false);
    } else if (wish === 'mute') {
      muted = !muted;
      audio.muted = muted;
    } else if (wish === 'up' || wish === 'down') {
      // The page's own step, from the listener's volume (a reload may show another meanwhile).
      if (Math.abs(audio.volume - volume) > 0.001) audio.volume = volume;
      if (wish === 'up') addVolume(); else subtractVolume();
      volume = audio.volume;
    } else if (wish === 'sound-lost') {
      // The program saw the sound lost on its way to the sound server while the element plays
      // on: loaded afresh, as after a stall. An outage the script works on already is left to it.
      // A stream let go for the machine's sleep is not lost.
      if (!userPaused && !stopped && !dropped && state === 'watching') {
        failures = 0;
        reload();
      }
    } else if (typeof wish === 'number' && wish >= 0 && wish <= 1) {
      volume = wish;
      if (!faded) audio.volume = wish;  // a fade goes on from the new volume
    }
    report();
  });
  if (RESUME) {
    volume = RESUME.volume;
    muted = RESUME.muted;
    audio.volume = volume;
    audio.muted = muted;
    if (RESUME.playback === 'Playing') {
      played = true;
      state = 'loading';
      loadedAt = reloadStartedAt = now();
      followTime(true);
    } else {
      hold(RESUME.playback === 'Stopped');  // before the element's autoplay starts it
    }
  }
  judgeAt(now() + (state === 'loading' ? SETTLE_MS : LOOK_MS));
  report();

  // --- the stream's lag, for a hand-over to another engine (player/engine_handover.cpp) -------
  // How far the element plays behind the stream's data, less the server's first burst (the same
  // for every listener): the seconds since the current load's first data, less those played.
  // Read by the program as window[Symbol.for('ormelund-radio.lag')](); null before any data.
  // An element that had its first data before the script ran counts from its start.
  var firstData = audio.readyState >= audio.HAVE_METADATA ? Date.now() - audio.currentTime * 1000 : 0;
  audio.addEventListener('loadstart', function () { firstData = 0; });
  audio.addEventListener('loadedmetadata', function () { firstData = Date.now(); });
  Object.defineProperty(window, Symbol.for('ormelund-radio.lag'), {value: function () {
    return firstData ? (Date.now() - firstData) / 1000 - audio.currentTime : null;
  }});
  // --- end of the stream's lag ---------------------------------------------------------------
})
