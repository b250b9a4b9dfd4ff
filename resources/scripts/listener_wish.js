// One wish of the listener or of the program for the player page: the program calls it with the
// wish, a word ("play", "pause", "fade:6000", ...) or a volume from 0 to 1, which reaches the
// stream watchdog as a `listener` event on the audio element.
(function (wish) {
  'use strict';
  var audio = document.getElementById('stream');
  if (audio) audio.dispatchEvent(new CustomEvent('listener', {detail: wish}));
})
