// Decoding the stored logo through the imaging component into a numbered image: the result, and
// which imaging objects are released, in which order, on every way out.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ids/ids.h"
#include "panels/logo.h"
#include "platform/draw.h"
#include "platform/imaging.h"

namespace {

using Kinds = std::vector<ImagingKind>;

// The release order of a decoding that got as far as the surface lock: the lock goes before its
// surface, and the transform factory, obtained first, goes last. It holds for a success and
// equally for failures that come after the lock.
const Kinds AllReleased = {ImagingKind::SurfaceLock, ImagingKind::Surface,
                           ImagingKind::SurfaceFactory, ImagingKind::Stream,
                           ImagingKind::TransformFactory};

// Comparing names instead of enum values makes a failed check print readable words. Order and
// repeats are kept, so the comparison covers the release order too.
std::vector<std::string> Names(const Kinds& kinds) {
  std::vector<std::string> names;
  for (ImagingKind kind : kinds) names.push_back(ImagingKindName(kind));
  return names;
}

// The flush comes first because cairo may still hold back drawing. The stride counts bytes, so the
// row is found through a byte pointer before it is read as 32-bit pixels. The caller keeps x and y
// inside the surface.
uint32_t Argb(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t*>(row)[x];
}

bool AllOpaque(cairo_surface_t* surface) {
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      // In cairo's 32-bit format alpha is the top byte: 0x80FFFFFF >> 24 gives 0x80, which ends
      // the search with false.
      if (Argb(surface, x, y) >> 24 != 0xFF) return false;
    }
  }
  return true;
}

// The logo file decoded straight from disk, without the imaging component.
struct Reference {
  GdkPixbuf* pixbuf = nullptr;
  // An unreadable file leaves the pointer null, so each test asserts on it before asking for a
  // pixel.
  Reference() {
    pixbuf = gdk_pixbuf_new_from_file(TEST_SOURCE_DIR "/../resources/logo.jpg", nullptr);
  }
  ~Reference() {
    if (pixbuf) g_object_unref(pixbuf);
  }
  // One channel (0 red, 1 green, 2 blue) of one pixel.
  int Channel(int x, int y, int channel) const {
    // Rows can be padded, so the row offset uses the rowstride; the step within a row uses the
    // channel count, which is 4 instead of 3 if there is alpha.
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    return pixels[y * gdk_pixbuf_get_rowstride(pixbuf) + x * gdk_pixbuf_get_n_channels(pixbuf) +
                  channel];
  }
  // Blue goes into the high byte and red into the low one, as in the SurfacePixel values compared
  // with it: red 0x11, green 0x22, blue 0x33 give 0x332211.
  uint32_t Bgr(int x, int y) const {
    return Channel(x, y, 2) << 16 | Channel(x, y, 1) << 8 | Channel(x, y, 0);
  }
};

// Uses the channel numbers of Reference::Channel: red shifts by 16, green by 8, blue by 0. From
// 0xFF112233, channel 1 gives 0xFF1122 & 0xFF = 0x22.
int SurfaceChannel(cairo_surface_t* surface, int x, int y, int channel) {
  return Argb(surface, x, y) >> (16 - 8 * channel) & 0xFF;
}

class LogoDecode : public ::testing::Test {
 protected:
  // Tests compare the whole release log and check whether the image exists, so neither may carry
  // anything over from an earlier test.
  void SetUp() override {
    FreeImage(LogoImage);
    ImagingResetTestState();
  }
  // Runs after every test here, so even tests that never look at the live counts fail when an
  // object or block is left behind.
  void TearDown() override {
    ImagingResetTestState();
    FreeImage(LogoImage);
    EXPECT_EQ(ImagingLiveObjects(), 0) << "an imaging object outlived the decoding";
    EXPECT_EQ(ImagingLiveBlocks(), 0) << "a memory block outlived the decoding";
  }
};

TEST_F(LogoDecode, StoredPictureIsA640SquareCopiedPixelForPixel) {
  Reference reference;
  ASSERT_NE(reference.pixbuf, nullptr);

  cairo_surface_t* image = DecodePicture(LogoImage, LogoPicture, LogoPictureSize, 32);

  ASSERT_NE(image, nullptr);
  // The result is the very surface kept under the number, not a second one, so the test does not
  // destroy it; TearDown frees it by number.
  EXPECT_EQ(image, ImageSurface(LogoImage));
  EXPECT_EQ(cairo_image_surface_get_width(image), 640);
  EXPECT_EQ(cairo_image_surface_get_height(image), 640);
  EXPECT_TRUE(AllOpaque(image));
  // Samples 9 rows (3 to 635) by 9 columns (5 to 573). The unequal steps and starts would also
  // show up swapped axes or a shifted row.
  for (int y = 3; y < 640; y += 79) {
    for (int x = 5; x < 640; x += 71) {
      EXPECT_EQ(SurfacePixel(image, x, y), reference.Bgr(x, y)) << "at " << x << ", " << y;
    }
  }
  EXPECT_EQ(Names(ImagingReleaseLog()), Names(AllReleased));
}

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
          // Pixel x covers picture columns 4x to 4x + 3, so the last one, 159, reads 636 to 639
          // and stays inside the 640.
          for (int i = 0; i < 4; ++i) sum += reference.Channel(4 * x + i, 4 * y + j, channel);
        }
        // Dividing by 16.0 keeps the fraction of the block's mean, which an integer division would
        // drop.
        error += std::abs(SurfaceChannel(image, x, y, channel) - sum / 16.0);
        ++count;
      }
    }
  }
  // The mean runs over 160 * 160 * 3 = 76800 channel values; 6 of 255 levels leaves room for a
  // resize that does not average blocks exactly.
  EXPECT_LT(error / count, 6.0);
}

struct NotAPicture {
  const char* name;
  std::vector<unsigned char> bytes;
};

TEST_F(LogoDecode, BytesThatAreNoPictureLeaveNoImage) {
  std::string text = "Ormelund-Radio";
  const NotAPicture cases[] = {
      {"text", {text.begin(), text.end()}},
      {"nothing", {}},
      {"JPEG start, then zeros", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Cut off later, after the frame header, a JPEG still decodes, with the rest left grey.
      {"JPEG cut off inside its header", {LogoPicture, LogoPicture + 100}},
  };
  // No surface is ever obtained from such bytes, so the list equals that of a failing LoadImage
  // step in the step table below.
  const Kinds released = {ImagingKind::SurfaceFactory, ImagingKind::Stream,
                          ImagingKind::TransformFactory};
  for (const NotAPicture& bad : cases) {
    SCOPED_TRACE(bad.name);
    ImagingResetTestState();
    // For the empty case data() may be null with a size of 0; the decoding must still get as far
    // as a stream, as the expected releases show.
    EXPECT_EQ(DecodePicture(LogoImage, bad.bytes.data(), bad.bytes.size(), 32), nullptr);
    EXPECT_FALSE(ImageExists(LogoImage));
    EXPECT_EQ(Names(ImagingReleaseLog()), Names(released));
    EXPECT_EQ(ImagingLiveObjects(), 0);
    EXPECT_EQ(ImagingLiveBlocks(), 0);
  }
}

struct FailingStep {
  const char* name;
  ImagingStep step;
  // Only what was obtained before the failing step, in the order of its release.
  Kinds released;
};

TEST_F(LogoDecode, AFailingStepLeavesNoImageAndReleasesWhatWasObtainedInOrder) {
  using K = ImagingKind;
  // The rows follow the order of the decoding. Memory blocks are not in the release log, so the
  // block and stream failures share one list, and the live block count shows whether the block was
  // freed.
  const FailingStep cases[] = {
      {"imaging refused", ImagingStep::Init, {}},
      {"no transform factory", ImagingStep::CreateFactory, {}},
      {"no surface factory", ImagingStep::QueryService, {K::TransformFactory}},
      {"no memory block", ImagingStep::AllocBlock, {K::SurfaceFactory, K::TransformFactory}},
      {"block cannot be locked", ImagingStep::LockBlock, {K::SurfaceFactory, K::TransformFactory}},
      {"no stream", ImagingStep::CreateStream, {K::SurfaceFactory, K::TransformFactory}},
      {"no surface", ImagingStep::LoadImage, {K::SurfaceFactory, K::Stream, K::TransformFactory}},
      {"no lock",
       ImagingStep::LockSurface,
       {K::Surface, K::SurfaceFactory, K::Stream, K::TransformFactory}},
      {"no drawing context", ImagingStep::GetDC, AllReleased},
      {"copy failed", ImagingStep::Copy, AllReleased},
  };
  for (const FailingStep& failing : cases) {
    SCOPED_TRACE(failing.name);
    ImagingResetTestState();
    // Set after the reset and right before the call, so that the failure hits this decoding.
    ImagingFailNext(failing.step);
    EXPECT_EQ(DecodePicture(LogoImage, LogoPicture, LogoPictureSize, 32), nullptr);
    EXPECT_FALSE(ImageExists(LogoImage));
    EXPECT_EQ(Names(ImagingReleaseLog()), Names(failing.released));
    EXPECT_EQ(ImagingLiveObjects(), 0);
    EXPECT_EQ(ImagingLiveBlocks(), 0);
  }
}

// The full release list shows that the picture was decoded and locked before the depth of 24 was
// turned down, so this way out has everything to let go of.
TEST_F(LogoDecode, ADepthThatImagesDoNotHaveMakesNoImage) {
  EXPECT_EQ(DecodePicture(LogoImage, LogoPicture, LogoPictureSize, 24), nullptr);
  EXPECT_FALSE(ImageExists(LogoImage));
  EXPECT_EQ(Names(ImagingReleaseLog()), Names(AllReleased));
}

// PrepareLogo returns nothing to check; the test is that its resizing step copes with the missing
// image and creates none.
TEST_F(LogoDecode, AFailedDecodingThenNothingToResize) {
  ImagingFailNext(ImagingStep::LoadImage);
  PrepareLogo();
  EXPECT_FALSE(ImageExists(LogoImage));
}

TEST_F(LogoDecode, TheStreamReadsACopyThatGoesWithIt) {
  std::vector<unsigned char> bytes(LogoPicture, LogoPicture + LogoPictureSize);
  ImagingObject* stream = CreateMemoryStream(bytes.data(), bytes.size());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ImagingLiveBlocks(), 1);
  bytes.assign(bytes.size(), 0);  // the caller's bytes no longer hold a picture

  ImagingObject* factory = CreateTransformFactory();
  ImagingObject* surface_factory = QueryService(factory, ImagingService::SurfaceFactory);
  ImagingObject* surface = LoadImageFromStream(surface_factory, stream);
  // The caller's array is all zeros by now, so a surface can only come from the stream's own copy.
  EXPECT_NE(surface, nullptr);

  ImagingRelease(surface);
  ImagingRelease(surface_factory);
  ImagingRelease(stream);
  // The factory is still held here, so the count of 0 shows that releasing the stream is what
  // freed the copy.
  EXPECT_EQ(ImagingLiveBlocks(), 0);
  ImagingRelease(factory);
}

}  // namespace
