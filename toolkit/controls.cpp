/*
 * Keeps the tables of labels and canvases, changes labels in place, and turns GTK's pointer
 * signals into control events. Creation needs an open window; it scales a box from units to pixels
 * and files the control under a number that labels, canvases and web views share. A label has no
 * widget of its own, so changing one asks the parent window to repaint. A canvas does have a
 * widget, and its signal handlers get back to its entry by looking that widget up in the table.
 */
#include "toolkit/controls.h"

#include <gtk/gtk.h>

#include "base/units.h"
#include "toolkit/events.h"
#include "toolkit/internal.h"

std::map<int, LabelEntry> Labels;
std::map<int, CanvasEntry> Canvases;

bool ControlExists(int control) {
  return Labels.count(control) || Canvases.count(control) || WebViews.count(control);
}

bool CreateLabel(int control, int64_t x, int64_t y, int64_t width, int64_t height,
                 const std::string& text, bool center_vertically) {
  const int window = ControlWindow();
  WindowEntry* parent = ControlParent(window);
  // A number already taken by any kind of control is refused before anything is made, so a failed
  // call leaves nothing behind.
  if (!parent || ControlExists(control)) return false;
  LabelEntry label;
  label.window = window;
  PixelBox box = ScaleBox(PlatformScale(), x, y, width, height);
  label.x = static_cast<int>(box.x);
  label.y = static_cast<int>(box.y);
  label.width = static_cast<int>(box.width);
  label.height = static_cast<int>(box.height);
  label.text = text;
  label.center_vertically = center_vertically;
  Labels[control] = label;
  gtk_widget_queue_draw(parent->window);
  return true;
}

// The caller owns the returned layout and must release it with g_object_unref, as LabelTextEnd
// does.
PangoLayout* NewLabelLayout(GtkWidget* fixed, const LabelEntry& label) {
  PangoLayout* layout = gtk_widget_create_pango_layout(fixed, label.text.c_str());
  // The message font's points at the DPI read at start, whatever the desktop's settings tell the
  // toolkit later (a numbered font's size is in pixels already).
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), PlatformScale().dpi_y);
  // The resolution changed after the layout was made from this context, so the layout must be told
  // to drop anything it worked out before.
  pango_layout_context_changed(layout);
  // Font 0 selects the message font, which also steps in when NumberedFont returns null.
  const PangoFontDescription* font = label.font ? NumberedFont(label.font) : nullptr;
  pango_layout_set_font_description(layout, font ? font : MessageFont());
  return layout;
}

void SetControlFont(int control, int font) {
  auto found = Labels.find(control);
  if (found == Labels.end() || found->second.font == font) return;
  found->second.font = font;
  if (WindowEntry* parent = ControlParent(found->second.window))
    gtk_widget_queue_draw(parent->window);
}

void SetControlText(int control, const std::string& text) {
  auto found = Labels.find(control);
  if (found == Labels.end() || found->second.text == text) return;
  LabelEntry& label = found->second;
  // Copied before the overwrite, because TellLabelChange runs after the new text is stored and
  // still needs the former one.
  std::string old_text = label.text;
  label.text = text;
  // The window paints its background and its labels under the box again, and only that box.
  if (WindowEntry* parent = ControlParent(label.window))
    gtk_widget_queue_draw_area(parent->fixed, label.x, label.y, label.width, label.height);
  TellLabelChange(control, old_text);
}

int64_t LabelTextEnd(int control) {
  auto found = Labels.find(control);
  if (found == Labels.end()) return 0;
  const LabelEntry& label = found->second;
  WindowEntry* parent = ControlParent(label.window);
  int text_width = 0;
  if (parent && !label.text.empty()) {
    PangoLayout* layout = NewLabelLayout(parent->fixed, label);
    pango_layout_get_pixel_size(layout, &text_width, nullptr);
    g_object_unref(layout);
  }
  const Scale scale = PlatformScale();
  // Rounded up: a box that starts there starts after the text's last pixel.
  int64_t end = UnscaleX(scale, label.x + text_width);
  // With the label at pixel 10 and text 90 pixels wide, the text ends at 100. At 150 %, if
  // UnscaleX gives 66, that scales back to 99, short of 100, so 67 is returned.
  return ScaleX(scale, end) < label.x + text_width ? end + 1 : end;
}

void SetControlColor(int control, int which, uint32_t bgr) {
  auto found = Labels.find(control);
  if (found == Labels.end()) return;
  if (which == ColorText) found->second.text_color = bgr;
  if (which == ColorBackground) {
    found->second.background = bgr;
    found->second.has_background = true;
  }
  if (WindowEntry* parent = ControlParent(found->second.window))
    gtk_widget_queue_draw(parent->window);
}

// Returns 0 for a widget that belongs to no canvas, which makes the input handlers report nothing.
static int CanvasNumber(GtkWidget* area) {
  for (auto& [number, canvas] : Canvases)
    if (canvas.area == area) return number;
  return 0;
}

static void Report(int control, int64_t type) {
  // The subscript would add an empty entry for an unknown number, so pass only a number that
  // CanvasNumber has found.
  DispatchControlEvent(Canvases[control].window, control, type, 0);
}

static gboolean OnCanvasDraw(GtkWidget* area, cairo_t* cr, gpointer) {
  auto found = Canvases.find(CanvasNumber(area));
  if (found == Canvases.end()) return FALSE;
  cairo_set_source_surface(cr, found->second.buffer, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

static gboolean OnCanvasCrossing(GtkWidget* area, GdkEventCrossing* event, gpointer) {
  int control = CanvasNumber(area);
  if (!control) return FALSE;
  CanvasEntry& canvas = Canvases[control];
  if (event->type == GDK_ENTER_NOTIFY && !canvas.inside) {
    canvas.inside = true;
    Report(control, MouseEnter);
  } else if (event->type == GDK_LEAVE_NOTIFY && canvas.inside) {
    canvas.inside = false;
    Report(control, MouseLeave);
  }
  return TRUE;
}

static gboolean OnCanvasMotion(GtkWidget* area, GdkEventMotion*, gpointer) {
  int control = CanvasNumber(area);
  if (!control) return FALSE;
  CanvasEntry& canvas = Canvases[control];
  // Motion can arrive with no enter event before it, and then counts as the entry itself. The
  // sequence motion, motion, enter, leave is reported as MouseEnter, MouseMove, nothing,
  // MouseLeave.
  if (!canvas.inside) {
    canvas.inside = true;
    Report(control, MouseEnter);
  } else {
    Report(control, MouseMove);
  }
  return TRUE;
}

static bool Over(GtkWidget* area, const GdkEventButton* event) {
  // The far edges are outside: on a canvas 40 pixels wide, x = 39.5 counts and x = 40 does not.
  return event->x >= 0 && event->y >= 0 && event->x < gtk_widget_get_allocated_width(area) &&
         event->y < gtk_widget_get_allocated_height(area);
}

static gboolean OnCanvasButton(GtkWidget* area, GdkEventButton* event, gpointer) {
  int control = CanvasNumber(area);
  if (!control) return FALSE;
  // A press may end the program (the close button saves the position first).
  SettleWindowGeometry();
  CanvasEntry& canvas = Canvases[control];
  bool left = event->button == 1, right = event->button == 3, middle = event->button == 2;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if (left) canvas.left_pressed = true;
      if (right) canvas.right_pressed = true;
      if (left || right || middle)
        Report(control, left ? LeftButtonDown : right ? RightButtonDown : MiddleButtonDown);
      break;
    case GDK_2BUTTON_PRESS:
      // GDK sends a double click as press, release, press, 2BUTTON_PRESS, release. The second
      // plain press has already set the pressed flag, so the handler gets down, up, click, down,
      // double click, up, click.
      if (left || right) Report(control, left ? LeftDoubleClick : RightDoubleClick);
      break;
    case GDK_BUTTON_RELEASE:
      if (left || right || middle)
        Report(control, left ? LeftButtonUp : right ? RightButtonUp : MiddleButtonUp);
      // GDK delivers the release to the canvas that was pressed even when the pointer has left it,
      // hence the test of the position. The flag is cleared below in either case, so an abandoned
      // press cannot pair with a later release.
      if (left && canvas.left_pressed && Over(area, event)) Report(control, LeftClick);
      if (right && canvas.right_pressed && Over(area, event)) Report(control, RightClick);
      if (left) canvas.left_pressed = false;
      if (right) canvas.right_pressed = false;
      break;
    default:
      break;
  }
  // TRUE ends GTK's propagation, so the event does not go on to the parent widgets.
  return TRUE;
}

static gboolean OnCanvasScroll(GtkWidget* area, GdkEventScroll*, gpointer) {
  int control = CanvasNumber(area);
  if (control) Report(control, MouseWheel);
  return TRUE;
}

bool CreateCanvas(int control, int64_t x, int64_t y, int64_t width, int64_t height) {
  const int window = ControlWindow();
  WindowEntry* parent = ControlParent(window);
  if (!parent || ControlExists(control)) return false;
  CanvasEntry canvas;
  canvas.window = window;
  PixelBox box = ScaleBox(PlatformScale(), x, y, width, height);
  int pixel_width = static_cast<int>(box.width);
  int pixel_height = static_cast<int>(box.height);
  canvas.buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixel_width, pixel_height);
  cairo_t* cr = cairo_create(canvas.buffer);
  // A new ARGB32 surface starts fully transparent, so it is filled with opaque white before its
  // first showing.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  canvas.area = NewCanvasArea();
  gtk_widget_add_events(canvas.area, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                         GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                                         GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK);
  g_signal_connect(canvas.area, "draw", G_CALLBACK(OnCanvasDraw), nullptr);
  g_signal_connect(canvas.area, "enter-notify-event", G_CALLBACK(OnCanvasCrossing), nullptr);
  g_signal_connect(canvas.area, "leave-notify-event", G_CALLBACK(OnCanvasCrossing), nullptr);
  g_signal_connect(canvas.area, "motion-notify-event", G_CALLBACK(OnCanvasMotion), nullptr);
  g_signal_connect(canvas.area, "button-press-event", G_CALLBACK(OnCanvasButton), nullptr);
  g_signal_connect(canvas.area, "button-release-event", G_CALLBACK(OnCanvasButton), nullptr);
  g_signal_connect(canvas.area, "scroll-event", G_CALLBACK(OnCanvasScroll), nullptr);
  // The entry must be in the table before the widget is placed, since the draw and input handlers
  // find their canvas only through it.
  Canvases[control] = canvas;
  PlaceControl(parent, canvas.area, box);
  return true;
}

void GetControlPixelSize(int control, int* width, int* height) {
  *width = *height = 0;
  if (auto found = Labels.find(control); found != Labels.end()) {
    *width = found->second.width;
    *height = found->second.height;
  } else if (auto canvas = Canvases.find(control); canvas != Canvases.end()) {
    *width = cairo_image_surface_get_width(canvas->second.buffer);
    *height = cairo_image_surface_get_height(canvas->second.buffer);
  } else if (auto view = WebViews.find(control); view != WebViews.end()) {
    // This is the size asked for, not the one allocated; GTK gives -1 for a dimension that was not
    // set.
    gtk_widget_get_size_request(view->second, width, height);
  }
}
