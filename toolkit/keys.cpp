/*
 * Turns a window's GTK key presses into WindowKey values for a handler. BindWindowKeys passes the
 * handler as the signal's data, so no table is kept; OnKeyPress sorts by modifier, then asks
 * KeyOf. Its result carries the handler's answer to GTK, where TRUE ends the press.
 */
#include "toolkit/keys.h"

#include <gtk/gtk.h>

#include <optional>

#include "toolkit/internal.h"

namespace {

std::optional<WindowKey> KeyOf(guint keyval, bool shift) {
  switch (keyval) {
    case GDK_KEY_space:
      return WindowKey::Space;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return WindowKey::Up;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return WindowKey::Down;
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
      return WindowKey::Plus;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return WindowKey::Minus;
    case GDK_KEY_m:
    case GDK_KEY_M:
      return WindowKey::M;
    case GDK_KEY_l:
    case GDK_KEY_L:
      return WindowKey::L;
    case GDK_KEY_Menu:
      return WindowKey::Menu;
    case GDK_KEY_F10:
      if (shift) return WindowKey::Menu;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer handler) {
  // Shift and the lock keys are left out, so Shift+M, or a plus typed with Shift, still arrives.
  constexpr guint Held = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  const KeyHandler take = reinterpret_cast<KeyHandler>(handler);
  // Equality rather than a bit test: Ctrl+Alt+C fails here and is refused below, while
  // Ctrl+Shift+C passes as Copy.
  if ((event->state & Held) == GDK_CONTROL_MASK &&
      (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C))
    return take(WindowKey::Copy);
  if (event->state & Held) return FALSE;
  std::optional<WindowKey> key = KeyOf(event->keyval, (event->state & GDK_SHIFT_MASK) != 0);
  // An empty key gives FALSE without calling the handler.
  return key && take(*key);
}

}  // namespace

void BindWindowKeys(int window, KeyHandler handler) {
  WindowEntry* entry = ControlParent(window);
  if (!entry) return;
  g_signal_connect(entry->window, "key-press-event", G_CALLBACK(OnKeyPress),
                   reinterpret_cast<gpointer>(handler));
}
