// What the tests may see of the platform layer beyond the program's calls: the toolkit's objects
// behind the numbers, so that a test can ask GTK and WebKit themselves what the user would see.
// The program's own code never includes it.
#pragma once

#include <gtk/gtk.h>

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
