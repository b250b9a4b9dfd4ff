// What the tests may see and do of the toolkit beyond the program's calls: the toolkit's objects
// behind the numbers, so that a test can ask GTK and WebKit themselves what the user would see,
// and the seams the tests (and the benchmarks' drivers) reach in by. The program's own code never
// includes it.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

// The toplevel GtkWindow of window `window`; nullptr when none is open.
GtkWidget* WindowWidget(int window);
// The drawing area of canvas `control`; nullptr when there is none.
GtkWidget* CanvasWidget(int control);
// The WebKitWebView of web view `view`; nullptr when there is none.
GtkWidget* WebViewWidget(int view);
// The last button press that reached window `window` itself (the one a window move starts
// from); nullptr before the first.
const GdkEvent* WindowLastPress(int window);
// The GtkMenuItem of menu item `item`; nullptr when there is none.
GtkWidget* MenuItemWidget(int item);

// Windows: whether one is open; the next OpenWindow fails.
bool WindowExists(int number);
void FailNextWindowOpen();
// Pixel size of a control (canvas buffer size for canvases).
void GetControlPixelSize(int control, int* width, int* height);

// Events: the data of the event being handled (0 outside a handler); the control's handler run
// with the given event at once, as a canvas's own report would; events dispatched until the
// timer's held tick has ended (at once when none is held), for at most timeout_ms (false when
// the tick had not ended by then).
intptr_t CurrentEventData();
void DispatchControlEventNow(int window, int control, int64_t type, intptr_t data);
bool WaitTimerTickEnd(int window, int timer, int timeout_ms);

// Drawing: images (cairo ARGB32 surfaces; a new image is opaque black) and whether one exists;
// the canvas's pixel buffer (nullptr when no canvas has that number); one pixel of a surface as
// 0xBBGGRR (alpha dropped).
bool CreateImage(int number, int width, int height);
bool ImageExists(int number);
cairo_surface_t* CanvasSurface(int control);
uint32_t SurfacePixel(cairo_surface_t* surface, int x, int y);

// Menus: the item's text ("" for no such item); whether the menu is shown.
std::string MenuItemText(int item);
bool MenuShown(int menu);

// Dialogs: called with the box's title and text once it is on screen; returning true closes it.
void SetMessageBoxObserver(bool (*observer)(const std::string& title, const std::string& text));
