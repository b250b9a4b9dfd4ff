// The logo panel on a real canvas: what the redraw event draws, with and without the logo, at
// 96 and 144 DPI, and that other events leave the canvas alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../support/event_loop.h"
#include "app/start_up.h"
#include "ids/ids.h"
#include "panels/logo.h"
#include "pictures.h"
#include "toolkit/controls.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/window.h"
#include "ui_support.h"

namespace {

constexpr uint32_t PanelFill = 0x191412;

// Posts the event as the program does and lets the event loop deliver it.
void Deliver(int control, int64_t type, intptr_t data) {
  PostControlEvent(MainWindow, control, type, data);
  DrainEvents();
}

std::vector<uint32_t> Pixels(cairo_surface_t* surface) {
  return SurfacePicture(surface).pixels;
}

// Pixels of the canvas that differ from what is expected there: the logo's pixel where the logo
// is, the fill colour elsewhere. Counting keeps a failure's report short.
int Mismatches(int control, bool with_logo) {
  cairo_surface_t* canvas = CanvasSurface(control);
  cairo_surface_t* logo = ImageSurface(LogoImage);
  int logo_width = logo ? cairo_image_surface_get_width(logo) : 0;
  int logo_height = logo ? cairo_image_surface_get_height(logo) : 0;
  int wrong = 0;
  for (int y = 0; y < cairo_image_surface_get_height(canvas); ++y) {
    for (int x = 0; x < cairo_image_surface_get_width(canvas); ++x) {
      bool in_logo = with_logo && x < logo_width && y < logo_height;
      uint32_t expected = in_logo ? SurfacePixel(logo, x, y) : PanelFill;
      if (SurfacePixel(canvas, x, y) != expected) ++wrong;
    }
  }
  return wrong;
}

class LogoPanel : public ::testing::Test {
 protected:
  // The window and the logo canvas as the program makes them, on a screen of `dpi`.
  void Open(double dpi) {
    PlatformSetDpi(dpi, dpi);
    ASSERT_TRUE(OpenWindow(MainWindow, 0, 0, 730, 195, "test"));
    ASSERT_TRUE(CreateCanvas(CanvasLogo, 6, 30, 160, 160));
    BindControl(CanvasLogo, OnLogoEvent);
  }
  void SetUp() override { FreeImage(LogoImage); }
  void TearDown() override {
    CloseAllWindows();
    PlatformSetDpi(96, 96);
    FreeImage(LogoImage);
  }
};

TEST_F(LogoPanel, TheRedrawEventShowsTheLogoOverTheWholeCanvas) {
  Open(96);
  PrepareLogo();
  ASSERT_TRUE(ImageExists(LogoImage));
  int width = 0, height = 0;
  GetControlPixelSize(CanvasLogo, &width, &height);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 160);

  Deliver(CanvasLogo, EventTypeRedraw, -1);

  EXPECT_EQ(Mismatches(CanvasLogo, true), 0);
  // The logo is a picture, not a flat square: it holds far more than the fill colour.
  EXPECT_NE(SurfacePixel(CanvasSurface(CanvasLogo), 80, 20), PanelFill);
}

TEST_F(LogoPanel, TheScreenShowsTheDrawnLogo) {
  Open(96);
  PrepareLogo();
  ASSERT_TRUE(ImageExists(LogoImage));
  Deliver(CanvasLogo, EventTypeRedraw, -1);
  ShowWindow(MainWindow);
  ASSERT_TRUE(PumpUntil([] { return MainWindowXid() != 0; }, 5000));
  PumpEvents(300);

  WindowPicture picture;
  TakeWindowPicture(&picture);
  ASSERT_NE(picture.pixbuf, nullptr);
  cairo_surface_t* logo = ImageSurface(LogoImage);
  for (int y = 0; y < 160; y += 9) {
    for (int x = 0; x < 160; x += 7) {
      // The canvas sits at 6, 30 in the window.
      EXPECT_EQ(picture.At(6 + x, 30 + y), SurfacePixel(logo, x, y)) << "at " << x << ", " << y;
    }
  }
}

TEST_F(LogoPanel, WithoutTheLogoTheCanvasIsAPlainSquare) {
  Open(96);
  // The stored picture cut short, as a decoder that does not know its bytes would leave it.
  ASSERT_FALSE(PrepareLogoPicture(LogoPicture, 100));
  ASSERT_FALSE(ImageExists(LogoImage));

  Deliver(CanvasLogo, EventTypeRedraw, -1);

  EXPECT_EQ(Mismatches(CanvasLogo, false), 0);
}

TEST_F(LogoPanel, OtherEventsLeaveTheCanvasAsItWas) {
  Open(96);
  PrepareLogo();
  Deliver(CanvasLogo, EventTypeRedraw, -1);
  std::vector<uint32_t> before = Pixels(CanvasSurface(CanvasLogo));
  // Without the image, a redraw would leave a plain square, so any drawing would show.
  FreeImage(LogoImage);

  for (int64_t type : {LeftButtonDown, LeftButtonUp, LeftClick, MouseEnter, MouseMove, MouseLeave,
                       MouseWheel, EventTypeRedraw + 1}) {
    SCOPED_TRACE(type);
    Deliver(CanvasLogo, type, -1);
    EXPECT_TRUE(Pixels(CanvasSurface(CanvasLogo)) == before);
  }
}

TEST_F(LogoPanel, AtOtherDpiSettingsTheLogoFillsItsScaledCanvas) {
  struct Case {
    double dpi;
    int width, height;  // the canvas's scaled edges: 6 to 166 and 30 to 190 units
  };
  for (const Case& c : {Case{144, 240, 240}, Case{110, 183, 184}, Case{288, 480, 480}}) {
    SCOPED_TRACE(testing::Message() << c.dpi << " DPI");
    Open(c.dpi);
    int width = 0, height = 0;
    GetControlPixelSize(CanvasLogo, &width, &height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    PrepareLogo();
    ASSERT_TRUE(ImageExists(LogoImage));
    EXPECT_EQ(cairo_image_surface_get_width(ImageSurface(LogoImage)), c.width);
    EXPECT_EQ(cairo_image_surface_get_height(ImageSurface(LogoImage)), c.height);

    Deliver(CanvasLogo, EventTypeRedraw, -1);

    EXPECT_EQ(Mismatches(CanvasLogo, true), 0);
    // The picture itself, resampled once from the full-size picture: the bottom-right corner
    // is the artwork, not the panel's fill colour.
    EXPECT_NE(SurfacePixel(CanvasSurface(CanvasLogo), c.width - 1, c.height - 1), PanelFill);
    CloseAllWindows();
    FreeImage(LogoImage);
  }
}

}  // namespace
