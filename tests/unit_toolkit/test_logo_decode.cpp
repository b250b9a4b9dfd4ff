// The stored logo decoded into LogoImage at the logo canvas's size, and what bytes that are no
// picture leave: no image at all.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ids/ids.h"
#include "panels/logo.h"
#include "toolkit/draw.h"

namespace {

uint32_t Argb(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t*>(row)[x];
}

bool AllOpaque(cairo_surface_t* surface) {
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      if (Argb(surface, x, y) >> 24 != 0xFF) return false;
    }
  }
  return true;
}

// The logo file decoded straight from disk, without the imaging component.
struct Reference {
  GdkPixbuf* pixbuf = nullptr;
  Reference() {
    pixbuf = gdk_pixbuf_new_from_file(TEST_SOURCE_DIR "/../resources/logo.jpg", nullptr);
  }
  ~Reference() {
    if (pixbuf) g_object_unref(pixbuf);
  }
  // One channel (0 red, 1 green, 2 blue) of one pixel.
  int Channel(int x, int y, int channel) const {
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    return pixels[y * gdk_pixbuf_get_rowstride(pixbuf) + x * gdk_pixbuf_get_n_channels(pixbuf) +
                  channel];
  }
};

int SurfaceChannel(cairo_surface_t* surface, int x, int y, int channel) {
  return Argb(surface, x, y) >> (16 - 8 * channel) & 0xFF;
}

class LogoDecode : public ::testing::Test {
 protected:
  void SetUp() override { FreeImage(LogoImage); }
  void TearDown() override { FreeImage(LogoImage); }
};

TEST_F(LogoDecode, PrepareLogoLeavesA160SquareOfTheSamePicture) {
  Reference reference;
  ASSERT_NE(reference.pixbuf, nullptr);

  PrepareLogo();

  cairo_surface_t* image = ImageSurface(LogoImage);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(image), 160);
  EXPECT_EQ(cairo_image_surface_get_height(image), 160);
  EXPECT_TRUE(AllOpaque(image));
  // Each pixel stands for a 4 x 4 block of the picture: on average it is close to that block's
  // mean, which a copy of some other picture or a blank image would not be.
  double error = 0;
  int count = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        int sum = 0;
        for (int j = 0; j < 4; ++j) {
          for (int i = 0; i < 4; ++i) sum += reference.Channel(4 * x + i, 4 * y + j, channel);
        }
        error += std::abs(SurfaceChannel(image, x, y, channel) - sum / 16.0);
        ++count;
      }
    }
  }
  EXPECT_LT(error / count, 6.0);
}

// A logo that was there before goes too: the canvas then shows its fill alone.
TEST_F(LogoDecode, BytesThatAreNoPictureLeaveNoImage) {
  const std::string text = "Ormelund-Radio";
  PrepareLogo();
  ASSERT_TRUE(ImageExists(LogoImage));
  EXPECT_FALSE(
      PrepareLogoPicture(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  EXPECT_FALSE(ImageExists(LogoImage));
}

}  // namespace
