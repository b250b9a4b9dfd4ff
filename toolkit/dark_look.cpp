// The dark style sheet for menus and dialogs, over GTK's CSS.
#include "toolkit/dark_look.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/units.h"

namespace {

// Null until the first successful ApplyDarkLook, then kept and reloaded, so the screen has just
// one provider from here.
GtkCssProvider* DarkLook = nullptr;
double DarkLookScale = 0;  // the scale its spacing was made for

// Near the main window's background (menus a shade lighter, to stand out over it), its title
// bar's grey for edges and the item under the pointer, its title's text.
constexpr const char* MenuBackground = "#2a2a2a";
constexpr const char* DialogBackground = "#212121";
// Also fills the dialogs' buttons at rest, so a change here reaches beyond borders and separators.
// Hover has the same value but must be changed separately.
constexpr const char* Edge = "#4c4a48";
constexpr const char* Text = "#eaeaea";
constexpr const char* Hover = "#4c4a48";
constexpr const char* HoverButton = "#5e5c5b";
constexpr const char* Greyed = "#808080";

// The style sheet, its lengths in pixels at `scale` (DPI / 96).
std::string DarkStyleSheet(double scale) {
  // Rounds to whole pixels and keeps at least 1, so thin lines do not vanish at a small scale. At
  // 1.25, 1 unit gives 1px, 3 give 4px (3.75) and 6 give 8px (7.5).
  auto px = [scale](int units) {
    return std::to_string(std::max<long>(1, std::lround(units * scale))) + "px";
  };
  const std::string text = Text, edge = Edge;
  // The order of the rules matters: menuitem:hover and menuitem:disabled weigh the same in CSS, so
  // the later one wins. A greyed item under the pointer therefore keeps its grey text.
  return std::string("menu, .menu, .context-menu, window.popup {\n") +
         "  background-color: " + MenuBackground + "; color: " + text + ";\n}\n" +
         "menu, .menu, .context-menu {\n  border: " + px(1) + " solid " + edge +
         "; padding: " + px(4) + " 0;\n}\n" + "menu menuitem {\n  color: " + text +
         "; text-shadow: none; min-height: " + px(16) + "; padding: " + px(4) + " " + px(6) +
         ";\n}\n" + "menu menuitem:hover {\n  background-color: " + Hover +
         "; color: #ffffff;\n}\n" +
         "menu menuitem:disabled, menu menuitem:disabled label {\n  color: " + Greyed + ";\n}\n" +
         "menu menuitem check, menu menuitem radio, menu menuitem arrow {\n  color: inherit; " +
         "min-width: " + px(16) + "; min-height: " + px(16) + ";\n}\n" +
         "menu menuitem accelerator {\n  color: alpha(" + text + ", 0.55);\n}\n" +
         "menu separator {\n  background-color: " + edge + "; min-height: " + px(1) +
         "; margin: " + px(3) + " 0;\n}\n" +
         "menu > arrow {\n  background-color: " + MenuBackground + "; color: " + text +
         "; border-color: " + edge + ";\n}\n" +
         "messagedialog, dialog, messagedialog .dialog-action-box, dialog .dialog-action-box {\n" +
         "  background-color: " + DialogBackground + "; color: " + text + ";\n}\n" +
         "messagedialog label, dialog label {\n  color: " + text + ";\n}\n" +
         "messagedialog button, dialog button {\n  background-image: none; background-color: " +
         edge + "; color: " + text + "; border-color: " + HoverButton +
         "; text-shadow: none; -gtk-icon-shadow: none; box-shadow: none;\n}\n" +
         "messagedialog button:hover, dialog button:hover {\n  background-color: " + HoverButton +
         ";\n}\n" + "messagedialog button label, dialog button label {\n  color: " + text +
         ";\n}\n";
}

}  // namespace

void ApplyDarkLook() {
  GdkScreen* screen = gdk_screen_get_default();
  const double scale = PlatformScale().dpi_y / 96.0;
  // Without a screen nothing is recorded, so a later call can still succeed. With the sheet
  // already loaded, only a different scale goes on: from 96 to 144 DPI the scale becomes 1.5 and a
  // padding of 4px becomes 6px.
  if (!screen || (DarkLook && scale == DarkLookScale)) return;
  if (!DarkLook) {
    DarkLook = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(DarkLook),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  DarkLookScale = scale;
  // Loading replaces the provider's previous contents, so the rules for the old scale do not pile
  // up beneath the new ones.
  gtk_css_provider_load_from_data(DarkLook, DarkStyleSheet(scale).c_str(), -1, nullptr);
}
