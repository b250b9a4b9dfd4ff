// Keys pressed in a window. The window's key handler sees them before the control that has the
// keyboard focus (the web view, for one): a key it takes goes no further, the others go on as
// before. Keys held with Ctrl, Alt or the logo key are never offered.
#pragma once

// The keys a handler is offered; all others go on to the focused control unseen.
enum class WindowKey { Space, Up, Down, Plus, Minus, M };

// handler(key): true when it took the key.
using KeyHandler = bool (*)(WindowKey key);

void BindWindowKeys(int window, KeyHandler handler);
