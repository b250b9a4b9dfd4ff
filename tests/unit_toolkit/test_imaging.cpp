// DecodePicture: a picture held in memory into a surface of its own, pixel for pixel, with
// transparency premultiplied; bytes that are no picture give none.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panels/logo.h"
#include "toolkit/imaging.h"

namespace {

// One pixel of a surface as stored: premultiplied 0xAARRGGBB.
uint32_t StoredPixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t*>(row)[x];
}

// A pixbuf's pixel in the surface's terms, for opaque pictures: 0xFFRRGGBB.
uint32_t OpaquePixel(GdkPixbuf* pixbuf, int x, int y) {
  const guint8* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

TEST(Imaging, TheStoredLogoDecodesPixelForPixelIntoASurfaceOfItsOwn) {
  GdkPixbuf* reference =
      gdk_pixbuf_new_from_file(TEST_SOURCE_DIR "/../resources/logo.jpg", nullptr);
  ASSERT_NE(reference, nullptr);

  cairo_surface_t* picture = DecodePicture(LogoPicture, LogoPictureSize);

  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(cairo_image_surface_get_format(picture), CAIRO_FORMAT_ARGB32);
  ASSERT_EQ(cairo_image_surface_get_width(picture), 640);
  ASSERT_EQ(cairo_image_surface_get_height(picture), 640);
  int differing = 0;
  for (int y = 0; y < 640; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (StoredPixel(picture, x, y) != OpaquePixel(reference, x, y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  // The caller owns it: nothing else holds it.
  EXPECT_EQ(cairo_surface_get_reference_count(picture), 1u);
  cairo_surface_destroy(picture);
  g_object_unref(reference);
}

struct RgbaPixel {
  guint8 r, g, b, a;
  uint32_t stored;  // what the surface holds for it
};

// A PNG of one row of pixels, as gdk-pixbuf writes it.
std::vector<unsigned char> PngRow(const std::vector<RgbaPixel>& pixels) {
  GdkPixbuf* row = gdk_pixbuf_new(GDK_COLORSPACE_RGB, true, 8, static_cast<int>(pixels.size()), 1);
  guint8* bytes = gdk_pixbuf_get_pixels(row);
  for (const RgbaPixel& p : pixels) {
    *bytes++ = p.r;
    *bytes++ = p.g;
    *bytes++ = p.b;
    *bytes++ = p.a;
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(row, &buffer, &size, "png", nullptr, nullptr));
  std::vector<unsigned char> png(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(row);
  return png;
}

TEST(Imaging, TransparentPixelsArePremultipliedRoundingToTheNearest) {
  const std::vector<RgbaPixel> pixels = {
      {255, 0, 0, 255, 0xFFFF0000},      // opaque: as it is
      {255, 255, 255, 128, 0x80808080},  // half white
      {0, 255, 0, 0, 0x00000000},        // wholly transparent: nothing of the colour stays
      {200, 100, 50, 51, 0x3328140A},    // 200 * 51 / 255 = 40, then 20 and 10, exactly
      {201, 3, 2, 127, 0x7F640101},      // 100.1, 1.49 and 0.996 to the nearest
  };
  const std::vector<unsigned char> png = PngRow(pixels);

  cairo_surface_t* picture = DecodePicture(png.data(), png.size());

  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(cairo_image_surface_get_width(picture), static_cast<int>(pixels.size()));
  for (size_t x = 0; x < pixels.size(); ++x) {
    EXPECT_EQ(StoredPixel(picture, static_cast<int>(x), 0), pixels[x].stored) << "pixel " << x;
  }
  cairo_surface_destroy(picture);
}

struct NotAPicture {
  const char* name;
  std::vector<unsigned char> bytes;
};

TEST(Imaging, BytesThatAreNoPictureGiveNoSurface) {
  const std::string text = "Ormelund-Radio";
  const NotAPicture cases[] = {
      {"text", {text.begin(), text.end()}},
      {"nothing", {}},
      {"JPEG start, then zeros", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Cut off later, after the frame header, a JPEG still decodes, with the rest left grey.
      {"JPEG cut off inside its header", {LogoPicture, LogoPicture + 100}},
      {"PNG signature alone", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
  };
  for (const NotAPicture& bad : cases) {
    SCOPED_TRACE(bad.name);
    EXPECT_EQ(DecodePicture(bad.bytes.data(), bad.bytes.size()), nullptr);
  }
}

}  // namespace
