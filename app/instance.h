// One player per desktop session, under the application id: a later start shows the first
// player's window, or runs the launcher's action it was asked for ("play-pause",
// "stop-after-song") in the first player, and ends. The first player runs those actions for the
// desktop's launchers and `gapplication action` too.
#pragma once

#include <string>

// At start, before anything is opened: true when another player runs and has been asked (for
// `action`, or to show its window when `action` is empty); this start then ends with nothing
// opened, loaded or sent. False when this start is the player (and answers later ones).
bool JoinRunningPlayer(const std::string& action);

// The end of the start-up: the window is up, and a later start may bring it to the front.
void NoteWindowUpForLaterStarts();
