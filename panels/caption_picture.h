// The caption buttons' pictures: the close and minimise glyphs of the title bar, drawn at a scale
// as the 96 DPI pictures are.
// Leaves out: the buttons themselves, their colours under the pointer and what a press does
// (app/caption.h).
#pragma once

#include <cstdint>

#include "base/units.h"

enum class CaptionGlyph { Close, Minimize };

// A caption button's picture at a scale, on the drawing in progress: the background over the
// whole surface, then the glyph of the 96 DPI picture at that scale.
void DrawCaptionPicture(CaptionGlyph glyph, uint32_t background, const Scale& scale);
