// Tables shared by the files of the platform layer; not for the program's own code.
#pragma once

#include <gtk/gtk.h>

// The web engine's view type, without its headers for the files that do not use it.
typedef struct _WebKitWebView WebKitWebView;

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/units.h"
#include "toolkit/events.h"
#include "toolkit/window.h"

struct WindowEntry {
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;  // holds the controls; paints the background and the labels
  uint32_t background = 0xffffff;
  MessageHook hook = nullptr;
  int x = 0, y = 0, width = 0, height = 0;  // last known geometry, pixels
  int placed_x = 0, placed_y = 0;           // where the program put the window, pixels
  bool iconified = false;
  guint geometry_check = 0;        // pending read of the geometry after configure events
  GdkEvent* last_press = nullptr;  // the press a window move starts from
};

struct LabelEntry {
  int window = 0;
  int x = 0, y = 0, width = 0, height = 0;  // pixels
  std::string text;
  uint32_t text_color = 0x000000;
  uint32_t background = 0;
  bool has_background = false;
  bool center_vertically = false;
  int font = 0;  // a numbered font (draw.h: LoadFont); 0: the desktop's message font
};

struct CanvasEntry {
  int window = 0;
  GtkWidget* area = nullptr;
  cairo_surface_t* buffer = nullptr;
  bool inside = false;
  bool left_pressed = false;
  bool right_pressed = false;
};

extern std::map<int, WindowEntry> Windows;
extern std::map<int, LabelEntry> Labels;
extern std::map<int, CanvasEntry> Canvases;
extern std::map<int, GtkWidget*> WebViews;

// The window a control belongs to.
WindowEntry* ControlParent(int window);
// The window that new controls go into: the one opened last (0: none yet).
int ControlWindow();
// Places a control widget into its window at a box in pixels.
void PlaceControl(WindowEntry* parent, GtkWidget* widget, const PixelBox& box);

// Reports the moves and sizes whose configure events came before, at once: a handler of the input
// that follows them (a press on the close button) sees the window where it is.
void SettleWindowGeometry();

// Runs a window's handler for an event (moved, sized, close request); false when none is bound.
bool DispatchWindowEvent(int window, int event);
// Runs the control's handler with the given event as the current event.
void DispatchControlEvent(int window, int control, int64_t type, intptr_t data);

// 0xBBGGRR to cairo's red, green and blue.
void SetSourceColor(cairo_t* cr, uint32_t bgr);
// Font description of the desktop's message font, owned by the layer.
const PangoFontDescription* MessageFont();
// Numbered font `number` (draw.h: LoadFont); nullptr when none is loaded under it.
const PangoFontDescription* NumberedFont(int number);

// A label's text laid out as the window paints it, in its font at the DPI read at start; the
// caller unrefs it.
PangoLayout* NewLabelLayout(GtkWidget* fixed, const LabelEntry& label);
// Tells the screen readers of a label whose text changed from `old_text` (accessibility.h).
void TellLabelChange(int control, const std::string& old_text);
// A window's fixed container, whose accessible has the labels the program describes as
// children after its widgets (accessibility.h: DescribeLabel).
GtkWidget* NewWindowFixed();

// A canvas's widget: a drawing area whose accessible tells what the program describes of it
// (toolkit/accessibility.h).
GtkWidget* NewCanvasArea();

// Sets what the web engine reads from the environment, its processes' included (they inherit
// the program's): before the toolkit starts, and where the user has not set it already.
void SetWebEngineEnvironment();
// The web view of a control number; nullptr when it has none.
WebKitWebView* FindView(int control);
// Gives a successor of a control's web view the message handlers the view was given; their
// messages are dropped while *held is true (toolkit/webview_bridge.cpp).
void CopyMessageHandlers(int control, WebKitWebView* successor, std::shared_ptr<const bool> held);
void ForgetMessageHandlers();
void DestroyWebViews();
// Takes down every menu and forgets the windows' menu requests (toolkit/menu.h).
void DestroyMenus();
void FreeDrawingResources();
