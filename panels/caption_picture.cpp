/*
 * The background goes down first, then white strokes in 96 DPI coordinates: two crossing diagonals
 * for Close, one level line otherwise.
 */
#include "panels/caption_picture.h"

#include "toolkit/draw.h"

constexpr uint32_t GlyphColor = 0xffffff;

void DrawCaptionPicture(CaptionGlyph glyph, uint32_t background, const Scale& scale) {
  FillBox(0, 0, DrawingWidth(), DrawingHeight(), background);
  if (glyph == CaptionGlyph::Close) {
    DrawScaledLine(scale, 18, 8, 27, 17, GlyphColor);
    DrawScaledLine(scale, 27, 8, 18, 17, GlyphColor);
  } else {
    DrawScaledLine(scale, 18, 13, 27, 13, GlyphColor);
  }
}
