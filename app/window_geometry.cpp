// The main window's geometry in the settings record. It is the settings' one handler of window
// events, kept apart from the preferences file so that reading and writing the file needs no
// window system (the fuzz targets compile that file alone).
#include "ids/ids.h"
#include "store/preferences.h"
#include "toolkit/window.h"

void OnWindowMoveSize() {
  const WindowGeometry geometry = GetWindowGeometry(MainWindow);
  AppSettings.WindowX = geometry.x;
  AppSettings.WindowY = geometry.y;
  AppSettings.WindowW = geometry.width;
  AppSettings.WindowH = geometry.height;
}
