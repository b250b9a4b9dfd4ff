#include "app/caption.h"

#include <algorithm>
#include <map>
#include <string>

#include "app/app.h"
#include "base/units.h"
#include "ids/ids.h"
#include "store/preferences.h"
#include "toolkit/controls.h"
#include "toolkit/draw.h"
#include "toolkit/events.h"
#include "toolkit/window.h"

constexpr uint32_t RestBackground = 0x484a4c;
constexpr uint32_t CloseHoverBackground = 0x2311e8;
constexpr uint32_t MinimizeHoverBackground = 0x5b5c5e;
constexpr uint32_t GlyphColor = 0xffffff;
// Grey enough to stand back from the title, light enough to read on the strip (4.6 : 1).
constexpr uint32_t NoteColor = 0xbababa;
// The note's place: this many units right of the title's text, up to the title label's right end
// (the minimise button's left edge), as high as the strip.
constexpr int64_t NoteGap = 4;
constexpr int64_t TitleRight = 630;
constexpr int64_t StripHeight = 25;

void DrawCaptionPicture(CaptionGlyph glyph, uint32_t background, const Scale& scale) {
  // Filling the whole surface first removes the glyph and background of the previous state.
  FillBox(0, 0, DrawingWidth(), DrawingHeight(), background);
  if (glyph == CaptionGlyph::Close) {
    // The cross spans columns 18 to 27 and rows 8 to 17, close to the middle of the 46 x 25
    // canvas; the minimise bar takes the same columns at row 13.
    DrawScaledLine(scale, 18, 8, 27, 17, GlyphColor);
    DrawScaledLine(scale, 27, 8, 18, 17, GlyphColor);
  } else {
    DrawScaledLine(scale, 18, 13, 27, 13, GlyphColor);
  }
}

// The background each button shows: every move of the pointer over a button reports again, and
// a button already in the colour it is asked for is not drawn again.
static std::map<int, uint32_t> ButtonBackgrounds;

static void DrawButton(int control, CaptionGlyph glyph, uint32_t background) {
  auto shown = ButtonBackgrounds.find(control);
  if (shown != ButtonBackgrounds.end() && shown->second == background) return;
  if (!BeginDrawing(control)) return;
  DrawCaptionPicture(glyph, background, PlatformScale());
  EndDrawing();
  ButtonBackgrounds[control] = background;
}

static void DrawCloseButton(uint32_t background) {
  DrawButton(CanvasClose, CaptionGlyph::Close, background);
}

static void DrawMinimizeButton(uint32_t background) {
  DrawButton(CanvasMinimize, CaptionGlyph::Minimize, background);
}

static void OnCloseButtonEvent() {
  switch (CurrentEventType()) {
    case MouseLeave:
      DrawCloseButton(RestBackground);
      break;
    case MouseEnter:
    // A move paints the same picture as an entry, so the hover colour shows even if a move is the
    // first event to arrive.
    case MouseMove:
      DrawCloseButton(CloseHoverBackground);
      break;
    case LeftButtonDown:
      // Saving comes first because EndProgram does not return, which is also why this case has no
      // break.
      SavePreferences();
      EndProgram();
    default:
      break;
  }
}

static void OnMinimizeButtonEvent() {
  switch (CurrentEventType()) {
    case MouseLeave:
      DrawMinimizeButton(RestBackground);
      break;
    case MouseEnter:
    case MouseMove:
      DrawMinimizeButton(MinimizeHoverBackground);
      break;
    case LeftButtonDown:
      MinimizeWindow(MainWindow);
      break;
    default:
      break;
  }
}

int CreateCaptionButtons() {
  ButtonBackgrounds.clear();  // new canvases: nothing drawn on them yet
  CreateCanvas(CanvasClose, WindowInnerWidth(MainWindow) - 46, 0, 46, 25);
  DrawCloseButton(RestBackground);
  BindControl(CanvasClose, OnCloseButtonEvent);
  CreateCanvas(CanvasMinimize, WindowInnerWidth(MainWindow) - 100, 0, 46, 25);
  DrawMinimizeButton(RestBackground);
  BindControl(CanvasMinimize, OnMinimizeButtonEvent);
  return 0;
}

// What the note is made of: what is armed, and whether the sound is being brought back.
static std::string ArmedNote;
static bool Reconnecting = false;

void CreateCaptionNote() {
  ArmedNote.clear();
  Reconnecting = false;
  const int64_t x = LabelTextEnd(TitleLabel) + NoteGap;
  CreateLabel(CaptionNote, x, 0, std::max<int64_t>(0, TitleRight - x), StripHeight, "", true);
  SetControlFont(CaptionNote, FontNote);
  SetControlColor(CaptionNote, ColorText, NoteColor);
}

static void ShowComposedNote() {
  if (!Reconnecting) {
    SetControlText(CaptionNote, ArmedNote);
  } else if (ArmedNote.empty()) {
    SetControlText(CaptionNote, _(ReconnectingNote));
  } else {
    SetControlText(CaptionNote, std::string(_(ReconnectingNote)) + " \u00b7 " + ArmedNote);
  }
}

void ShowCaptionNote(const std::string& text) {
  ArmedNote = text;
  ShowComposedNote();
}

void ShowReconnectingNote(bool on) {
  Reconnecting = on;
  ShowComposedNote();
}

bool OnMainWindowMessage(int window, int message, intptr_t, intptr_t) {
  if (message != MessageLeftButtonDown) return true;
  // If no position is filled in, -1 fails the test below and no move starts.
  int64_t x = -1, y = -1;
  GetPointerPosition(window, &x, &y);
  PixelBox strip = ScaleBox(PlatformScale(), 0, 0, DragStripWidth, DragStripHeight);
  if (x >= 0 && x < strip.width && y >= 0 && y < strip.height) BeginWindowMove(window);
  return true;
}
