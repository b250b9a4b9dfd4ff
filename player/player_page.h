// The HTML page that plays the station's stream in the web view. The page's text only, byte for
// byte as the web view gets it; its scripts' work (the watchdog, the listener's wishes) is
// player/stream_watchdog.h's and player/listener.h's.
#pragma once

#include <string>

// Host of the station's audio stream, and its port; start-up sets the build's host.
extern std::string StreamHost;
constexpr int StreamPort = 8000;

// The page text: one line, the audio element with its source and the volume script.
std::string BuildPlayerPage(const std::string& stream_host);

// Makes the page the document of web view `control`; nothing when there is no such control.
int LoadPlayerPage(int control);
