#include "panels/logo.h"

#include <cstdint>

#include "base/units.h"
#include "ids/ids.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/imaging.h"

namespace {

constexpr uint32_t LogoFill = 0x191412;  // 0xBBGGRR

}  // namespace

void PrepareLogo() {
  PrepareLogoPicture(LogoPicture, LogoPictureSize);
}

bool PrepareLogoPicture(const unsigned char* data, size_t size) {
  FreeImage(LogoImage);
  cairo_surface_t* picture = DecodePicture(data, size);
  // Without a picture there is no image to resize: the canvas shows its fill alone.
  if (!picture) return false;
  SetImage(LogoImage, picture);
  PixelBox canvas =
      ScaleBox(PlatformScale(), LogoCanvasX, LogoCanvasY, LogoCanvasSize, LogoCanvasSize);
  ResizeImage(LogoImage, static_cast<int>(canvas.width), static_cast<int>(canvas.height));
  return true;
}

void OnLogoEvent() {
  if (CurrentEventType() != EventTypeRedraw) return;
  // The data of the redraw event is always -1, "draw LogoImage"; there is nothing else to show.
  if (!BeginDrawing(CurrentEventControl())) return;
  FillBox(0, 0, DrawingWidth(), DrawingHeight(), LogoFill);
  DrawImage(LogoImage, 0, 0, 255);
  EndDrawing();
}
