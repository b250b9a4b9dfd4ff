// Keys pressed in a window. The window's key handler sees them before the control that has the
// keyboard focus (the web view, for one): a key it takes goes no further, the others go on as
// before. Keys held with Ctrl, Alt or the logo key are never offered, but for Ctrl+C.
#pragma once

// The keys a handler is offered; all others go on to the focused control unseen. Menu is the
// Menu key or Shift+F10, the desktop's keys for a context menu; Copy is Ctrl+C.
enum class WindowKey { Space, Up, Down, Plus, Minus, M, L, Menu, Copy };

// handler(key): true when it took the key.
using KeyHandler = bool (*)(WindowKey key);

void BindWindowKeys(int window, KeyHandler handler);
