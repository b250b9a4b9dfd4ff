/*
 * Keeps tables of numbered fonts and images, and draws boxes, lines, text and images on one cairo
 * surface at a time. BeginDrawing or BeginImageDrawing opens a context in Pen, the drawing calls
 * work through it, and EndDrawing closes it and queues a repaint if the target was a canvas.
 * Without an open context the drawing calls leave every surface as it is. The font and image
 * tables own their entries until these are replaced or freed, while Pen merely borrows its surface
 * and widget.
 */
#include "toolkit/draw.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "base/units.h"
#include "toolkit/internal.h"
#include "toolkit/window.h"

namespace {

std::map<int, PangoFontDescription*> Fonts;
std::map<int, cairo_surface_t*> Images;
PangoFontDescription* DesktopMessageFont = nullptr;
// The ink rows of texts measured in a numbered font, by (font, text): laying a text out again for
// the same answer was most of what drawing the countdown cost. Forgotten when a font is loaded.
std::map<std::pair<int, std::string>, std::pair<int64_t, int64_t>> InkRows;

// The one drawing in progress.
struct DrawingState {
  cairo_t* cr = nullptr;
  cairo_surface_t* surface = nullptr;
  GtkWidget* widget = nullptr;  // canvas to repaint when drawing ends
  int font = 0;
  bool transparent_text = false;
};
DrawingState Pen;

// A close free humanist sans follows the requested face.
constexpr const char* FallbackFamilies = ",Open Sans,Noto Sans,DejaVu Sans,sans-serif";

// Refuses to start while another drawing is open, so drawings cannot nest. Resetting Pen puts back
// font 0 and opaque text, so SelectFont and SetTransparentText have to be called after the drawing
// has begun.
bool Begin(cairo_surface_t* surface, GtkWidget* widget) {
  if (!surface || Pen.cr) return false;
  Pen = {};
  Pen.surface = surface;
  Pen.widget = widget;
  Pen.cr = cairo_create(surface);
  return true;
}

}  // namespace

// Red sits in the lowest byte: 0x336699 gives red 0x99 (0.6), green 0x66 (0.4) and blue 0x33
// (0.2).
void SetSourceColor(cairo_t* cr, uint32_t bgr) {
  cairo_set_source_rgb(cr, (bgr & 0xff) / 255.0, ((bgr >> 8) & 0xff) / 255.0,
                       ((bgr >> 16) & 0xff) / 255.0);
}

// Reads the desktop setting on the first call and keeps the result, so a later change of the
// setting is not followed.
const PangoFontDescription* MessageFont() {
  if (!DesktopMessageFont) {
    gchar* name = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_get(settings, "gtk-font-name", &name, nullptr);
    DesktopMessageFont = pango_font_description_from_string(name ? name : "Sans 10");
    g_free(name);
  }
  return DesktopMessageFont;
}

bool LoadFont(int number, const std::string& face, double points) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, (face + FallbackFamilies).c_str());
  pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font, PANGO_STYLE_NORMAL);
  // An absolute size is in device units, so Pango does not scale it again by the screen's DPI.
  pango_font_description_set_absolute_size(font, FontPixelHeight(points) * PANGO_SCALE);
  // Pointers that NumberedFont gave out earlier for this number are invalid from here on.
  if (auto old = Fonts.find(number); old != Fonts.end()) pango_font_description_free(old->second);
  Fonts[number] = font;
  // The cache knows fonts by number alone, so rows measured with the old font would otherwise be
  // returned for the new one.
  InkRows.clear();
  return true;
}

const PangoFontDescription* NumberedFont(int number) {
  auto found = Fonts.find(number);
  return found == Fonts.end() ? nullptr : found->second;
}

bool CreateImage(int number, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return false;
  }
  // A new ARGB32 surface is fully transparent; painting it makes every pixel opaque black.
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  SetImage(number, image);
  return true;
}

void SetImage(int number, cairo_surface_t* surface) {
  // The old surface is released first, so `surface` must not be the one already stored under this
  // number.
  FreeImage(number);
  Images[number] = surface;
}

bool ImageExists(int number) {
  return Images.count(number) != 0;
}

void FreeImage(int number) {
  auto found = Images.find(number);
  if (found == Images.end()) return;
  cairo_surface_destroy(found->second);
  Images.erase(found);
}

void ResizeImage(int number, int width, int height) {
  auto found = Images.find(number);
  if (found == Images.end() || width <= 0 || height <= 0) return;
  cairo_surface_t* old = found->second;
  cairo_surface_t* resized = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(resized);
  // The scale maps the old size onto the new: going from 200x100 to 100x50 gives 0.5 on both axes.
  cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(old),
              static_cast<double>(height) / cairo_image_surface_get_height(old));
  cairo_set_source_surface(cr, old, 0, 0);
  // GOOD filters over the whole source footprint when shrinking, and keeps the alpha channel.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Repeats the edge pixels outward, so the filter does not blend the borders with transparency
  // from outside the source.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(old);
  found->second = resized;
}

cairo_surface_t* ImageSurface(int number) {
  auto found = Images.find(number);
  return found == Images.end() ? nullptr : found->second;
}

bool BeginDrawing(int control) {
  auto found = Canvases.find(control);
  if (found == Canvases.end()) return false;
  return Begin(found->second.buffer, found->second.area);
}

bool CanvasIsSeen(int control) {
  auto found = Canvases.find(control);
  return found == Canvases.end() || WindowIsSeen(found->second.window);
}

bool BeginImageDrawing(int number) {
  return Begin(ImageSurface(number), nullptr);
}

int DrawingWidth() {
  return Pen.surface ? cairo_image_surface_get_width(Pen.surface) : 0;
}

int DrawingHeight() {
  return Pen.surface ? cairo_image_surface_get_height(Pen.surface) : 0;
}

void FillBox(int64_t x, int64_t y, int64_t width, int64_t height, uint32_t bgr) {
  // Cairo would draw a negative size to the left or upwards, so such boxes are dropped here.
  if (!Pen.cr || width <= 0 || height <= 0) return;
  cairo_rectangle(Pen.cr, static_cast<double>(x), static_cast<double>(y),
                  static_cast<double>(width), static_cast<double>(height));
  SetSourceColor(Pen.cr, bgr);
  cairo_fill(Pen.cr);
}

void DrawLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t bgr) {
  DrawScaledLine(Scale{}, x1, y1, x2, y2, bgr);
}

void DrawScaledLine(const Scale& scale, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                    uint32_t bgr) {
  if (!Pen.cr) return;
  // Whole pixels, both ends included, so a glyph lands exactly where it is meant to.
  SetSourceColor(Pen.cr, bgr);
  // Bresenham's algorithm, with dy kept negative so that one error term serves every direction.
  // From (0,0) to (4,2), dx is 4, dy is -2 and the error starts at 2; the pixels are (0,0), (1,1),
  // (2,1), (3,2) and (4,2).
  int64_t dx = std::llabs(x2 - x1), dy = -std::llabs(y2 - y1);
  int64_t step_x = x1 < x2 ? 1 : -1, step_y = y1 < y2 ? 1 : -1;
  int64_t error = dx + dy;
  for (;;) {
    PixelBox box = ScaleBox(scale, x1, y1, 1, 1);
    cairo_rectangle(Pen.cr, static_cast<double>(box.x), static_cast<double>(box.y),
                    static_cast<double>(box.width), static_cast<double>(box.height));
    // Tested after the box is added, so the end point is included and a line whose ends coincide
    // still gets one pixel.
    if (x1 == x2 && y1 == y2) break;
    // Taken once for both tests: a diagonal step has to judge x and y by the same error, before
    // either changes it.
    int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x1 += step_x;
    }
    if (twice <= dx) {
      error += dx;
      y1 += step_y;
    }
  }
  // The boxes were gathered into one path, so the whole line is filled in a single operation.
  cairo_fill(Pen.cr);
}

// The number is not checked here; TextLayout falls back to the desktop's message font when none is
// loaded under it.
void SelectFont(int number) {
  Pen.font = number;
}

void SetTransparentText() {
  Pen.transparent_text = true;
}

// A layout of the text in the selected font, for the drawing in progress.
static PangoLayout* TextLayout(const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(Pen.cr);
  auto font = Fonts.find(Pen.font);
  pango_layout_set_font_description(layout, font != Fonts.end() ? font->second : MessageFont());
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

void DrawText(int64_t x, int64_t y, const std::string& text, uint32_t bgr) {
  if (!Pen.cr || text.empty()) return;
  PangoLayout* layout = TextLayout(text);
  if (!Pen.transparent_text) {
    // Opaque text mode paints the cell in the default background, white.
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    FillBox(x, y, width, height, 0xffffff);
  }
  // Set after the background, because FillBox leaves its own colour as the source.
  SetSourceColor(Pen.cr, bgr);
  cairo_move_to(Pen.cr, static_cast<double>(x), static_cast<double>(y));
  pango_cairo_show_layout(Pen.cr, layout);
  g_object_unref(layout);
}

void MeasureTextInk(const std::string& text, int64_t* top, int64_t* bottom) {
  *top = *bottom = 0;
  // Without an open drawing the result is 0 and 0, and it is not cached.
  if (!Pen.cr || text.empty()) return;
  const auto key = std::make_pair(Pen.font, text);
  if (auto known = InkRows.find(key); known != InkRows.end()) {
    *top = known->second.first;
    *bottom = known->second.second;
    return;
  }
  PangoLayout* layout = TextLayout(text);
  PangoRectangle ink = {};
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  // A text of spaces has no ink and keeps 0 and 0; ink starting at row 5 and 12 rows high gives 5
  // and 17.
  if (ink.height > 0) {
    *top = ink.y;
    *bottom = ink.y + ink.height;
  }
  g_object_unref(layout);
  // Only results for loaded fonts are kept; text in the fallback font is laid out anew each time.
  if (Fonts.count(Pen.font)) InkRows[key] = {*top, *bottom};
}

void DrawImage(int number, int64_t x, int64_t y, int opacity) {
  cairo_surface_t* image = ImageSurface(number);
  if (!Pen.cr || !image) return;
  cairo_set_source_surface(Pen.cr, image, static_cast<double>(x), static_cast<double>(y));
  // Opacity runs from 0, which leaves the target unchanged, to 255, which draws the image with its
  // own alpha.
  cairo_paint_with_alpha(Pen.cr, opacity / 255.0);
}

void EndDrawing() {
  if (!Pen.cr) return;
  // The surface must still exist here: it is flushed after the context has given up its reference.
  // The repaint is only queued, so the widget redraws later from the main loop, and Pen is emptied
  // last to let the next drawing begin.
  cairo_destroy(Pen.cr);
  cairo_surface_flush(Pen.surface);
  if (Pen.widget) gtk_widget_queue_draw(Pen.widget);
  Pen = {};
}

cairo_surface_t* CanvasSurface(int control) {
  auto found = Canvases.find(control);
  return found == Canvases.end() ? nullptr : found->second.buffer;
}

uint32_t SurfacePixel(cairo_surface_t* surface, int x, int y) {
  // Outside the surface the result is 0, the same value as a black pixel.
  if (!surface || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface))
    return 0;
  // Cairo may hold pending drawing, which must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
  // Pixels are premultiplied; the player only reads opaque ones.
  uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
  // Swaps red and blue: a stored 0xff112233 is returned as 0x332211.
  return (b << 16) | (g << 8) | r;
}

void FreeDrawingResources() {
  for (auto& [number, font] : Fonts) pango_font_description_free(font);
  // The tables are emptied once their entries are freed, so later lookups find nothing instead of
  // dangling pointers.
  Fonts.clear();
  InkRows.clear();
  for (auto& [number, image] : Images) cairo_surface_destroy(image);
  Images.clear();
}
