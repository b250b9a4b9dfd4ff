// The now-playing panel's numbers at 96 DPI, in units from the canvas's top-left corner: where its
// rows' labels, colons and values stand and how tall each row is. The panel draws by them and the
// desktop's rows for screen readers take their boxes from them; drawing is the panel's own.
#pragma once

// The canvas in the window.
constexpr int PanelX = 170;
constexpr int PanelY = 26;
constexpr int PanelWidth = 559;
constexpr int PanelHeight = 130;

// The columns of every row: the label, its colon, the value.
constexpr int RowLabelX = 15;
constexpr int RowColonX = 95;
constexpr int RowValueX = 105;

// A row's top (where its text is drawn) and its height.
struct PanelRow {
  int y;
  int height;
};
constexpr PanelRow ArtistRowPlace{25, 30};
constexpr PanelRow TitleRowPlace{60, 20};
constexpr PanelRow AlbumRowPlace{80, 20};
constexpr PanelRow TimeLeftRowPlace{100, 20};
