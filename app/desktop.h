// What the desktop learns about the player: an entry as a media player on the session bus (the
// song on display, the listener's playback and volume; the desktop's media controls and media
// keys act through it), the keys of the window, and what screen readers read of the panels and
// buttons that the program draws itself.
#pragma once

// Start-up: after the controls exist and the stream watchdog is installed, before the player
// page loads.
void ShowOnDesktop();
