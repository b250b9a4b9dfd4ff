// The title bar's own caption buttons and the dragging of the borderless window.
#pragma once

#include <cstdint>
#include <string>

#include "base/i18n.h"
#include "base/units.h"

// The strip by which the window is dragged, in units from the window's top-left corner: columns
// 0 to 730 and rows 0 to 20 at 96 DPI, and the same strip scaled at every other DPI.
constexpr int64_t DragStripWidth = 731;
constexpr int64_t DragStripHeight = 21;

enum class CaptionGlyph { Close, Minimize };

// A caption button's picture at a scale, on the drawing in progress: the background over the
// whole surface, then the glyph of the 96 DPI picture at that scale.
void DrawCaptionPicture(CaptionGlyph glyph, uint32_t background, const Scale& scale);

// Makes, paints and wires the close and minimise buttons.
int CreateCaptionButtons();

// Makes the note beside the title, empty: right of the title label's text, to the title label's
// right end.
void CreateCaptionNote();

// Shows `text` in small grey letters beside the title ("" shows nothing: the title bar as it is
// without a note). The same text again repaints nothing; another repaints the note alone.
void ShowCaptionNote(const std::string& text);

// While `on`, the note reads ReconnectingNote (translated) first, before the text of
// ShowCaptionNote (both, with a dot between them, when that has one); off, that text alone again.
void ShowReconnectingNote(bool on);
constexpr const char* ReconnectingNote = N_("reconnecting\u2026");

// The main window's message hook: a left-button press in the top strip starts a window move.
bool OnMainWindowMessage(int window, int message, intptr_t wparam, intptr_t lparam);
