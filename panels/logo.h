// The station logo: the picture stored in the program, decoded once into LogoImage, and the logo
// panel that shows it. The decoding itself is platform/imaging.h's; the logo as the media entry's
// art file is app/desktop's.
#pragma once

#include <cstddef>
#include <cstdint>

// The station's artwork, a 640 x 640 baseline JPEG built into the program.
extern const unsigned char LogoPicture[];
extern const size_t LogoPictureSize;

// The logo canvas's place in the window, in units.
constexpr int64_t LogoCanvasX = 6;
constexpr int64_t LogoCanvasY = 30;
constexpr int64_t LogoCanvasSize = 160;

// Decodes LogoPicture into LogoImage (PrepareLogoPicture).
void PrepareLogo();

// Decodes a picture held in memory into LogoImage and shrinks it to the logo canvas's size in
// pixels (160 x 160 at 96 DPI), so that it fills the canvas at every DPI. When the bytes are no
// picture there is no LogoImage afterwards, the canvas shows its fill alone, and nothing is
// reported. True when there is a LogoImage.
bool PrepareLogoPicture(const unsigned char* data, size_t size);

// Handler of every event of the logo canvas; draws on the redraw event alone.
void OnLogoEvent();
