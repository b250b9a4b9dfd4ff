// What assistive technologies (screen readers, through ATK and GTK's AT-SPI bridge) learn about
// the canvases, which draw their content themselves.
//
// Implements: a role and a name for a canvas; lines of text inside a panel, each an object of its
// own (role label, its text through AtkText, its place through AtkComponent), whose changes can
// be announced (the panel is a polite live region); a "click" action for a canvas that works as
// a button, which reports a left-button press to the canvas's handler through the event queue,
// as a real press would; a label (painted by the window) that the program describes, as such a
// line of its window; a window's announcements, one live line of it. Leaves out: keyboard focus
// (canvases take none), the labels not described (they stay unseen), the web view (it keeps the
// engine's own accessibility).
#pragma once

#include <string>
#include <vector>

// A canvas that no call describes keeps the role "drawing area" and no name.
enum class AccessibleRole { Panel, Image, Button };

void DescribeCanvas(int control, AccessibleRole role, const std::string& name);

// A line of text shown in a panel, with its box in the canvas's pixels.
struct AccessibleLine {
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
};

// Makes `lines` the panel's lines (the same number from call to call). With `announce`, each line
// whose text changed tells the screen reader its new text; otherwise the change is only there to
// be read.
void SetCanvasLines(int control, const std::vector<AccessibleLine>& lines, bool announce);

// Label `control` (controls.h) becomes a line of text of its window's accessible (role label, its
// text through AtkText, its box through AtkComponent) while its text is not empty. Its coming
// tells the screen reader its text; later changes of its text are only there to be read.
void DescribeLabel(int control);

// Tells the screen reader `text` as a polite live line of window `window` (role label, no box), the
// same line each time, which keeps the last text to be read again. Nothing is there before the
// first announcement.
void AnnounceInWindow(int window, const std::string& text);
