// The toolkit's own windows in the main window's dark look: pop-up menus with their submenus, and
// dialogs (the message box), by a style sheet of the program's laid over the toolkit's theme for
// the whole process. The theme's dark variant is not used: the web engine would take it as the
// page's preferred colour scheme, and the page draws its controls as it always has.
//
// Implements: the colours of the menus' background, border, items (at rest, under the pointer,
// greyed out), check marks, separators and submenu arrows; of the dialogs' background, text and
// buttons; the menus' spacing at the DPI the layer uses. Leaves out: everything else of the theme
// (fonts are the toolkit's, at the layer's DPI).
#pragma once

// Lays the style sheet over the theme, its spacing at the layer's DPI (PlatformScale): called by
// PlatformStart once the toolkit runs, and again when the DPI is replaced (PlatformSetDpi).
void ApplyDarkLook();
