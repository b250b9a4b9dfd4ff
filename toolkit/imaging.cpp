// Imaging: gdk-pixbuf's loader for the decoding, cairo for the surface.
#include "toolkit/imaging.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

namespace {

// Copies a pixbuf (8 bits per sample, RGB or RGBA) into a new premultiplied ARGB32 surface.
cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int row_bytes = gdk_pixbuf_get_rowstride(pixbuf);
  bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (has_alpha ? 4 : 3)) {
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  const guint8* source = gdk_pixbuf_read_pixels(pixbuf);
  unsigned char* target = cairo_image_surface_get_data(surface);
  int target_row_bytes = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const guint8* in = source + static_cast<size_t>(y) * row_bytes;
    uint32_t* out = reinterpret_cast<uint32_t*>(target + static_cast<size_t>(y) * target_row_bytes);
    for (int x = 0; x < width; ++x, in += channels) {
      uint32_t a = has_alpha ? in[3] : 255;
      uint32_t r = (in[0] * a + 127) / 255;
      uint32_t g = (in[1] * a + 127) / 255;
      uint32_t b = (in[2] * a + 127) / 255;
      out[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

cairo_surface_t* DecodePicture(const unsigned char* data, size_t size) {
  // The loader picks the decoder by the bytes themselves, whatever the picture claims to be.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = size > 0 && gdk_pixbuf_loader_write(loader, data, size, nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  cairo_surface_t* surface = pixbuf ? SurfaceFromPixbuf(pixbuf) : nullptr;
  g_object_unref(loader);
  return surface;
}
