// How far the page plays behind the stream, in seconds, by the watchdog script's measure; null
// without one. The program reads the answer.
(function () {
  var lag = window[Symbol.for('ormelund-radio.lag')];
  return lag ? lag() : null;
})()
