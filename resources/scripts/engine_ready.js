// Whether the successor engine's page is ready to take over: its element has played a second
// without a pause (the stream joined, its pipeline past its start), and how far it plays behind
// the stream (the watchdog script's measure; null without one). The program reads the answer.
(function () {
  var a = document.getElementById('stream');
  var lag = window[Symbol.for('ormelund-radio.lag')];
  return {ready: !!a && !a.paused && a.readyState >= 3 && a.currentTime >= 1,
          lag: lag ? lag() : null};
})()
