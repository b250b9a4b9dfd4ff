// Pop-up menus and the clipboard. Menus are real GTK menus (GtkMenu), so the keyboard walks them
// and screen readers read them (ATK) as they do any desktop menu. Menus and their items are named
// by small integers like windows and controls, menus in one table and items in another.
//
// Implements: plain items, check items, separators and submenus, each item with a handler; an
// item greyed out or not, a check item on or off; a menu popped up at the pointer (for the input
// event being handled) or at a control (from the keyboard: the first item selected); a window's
// requests for its context menu by a right-button press; plain text put on the CLIPBOARD.
// Leaves out: menu bars, radio items, icons, mnemonics and accelerator labels, texts that change
// (a menu whose items change is cleared and filled again), the PRIMARY selection.
#pragma once

#include <string>

// handler(item): the item was chosen (a check item: after it changed).
using MenuHandler = void (*)(int item);

// Makes menu `menu`, its accessible name `name` (what a screen reader says it is). False when the
// number is taken.
bool CreateMenu(int menu, const std::string& name);
bool MenuExists(int menu);

// Items go after the menu's last one; the text is shown as it is (an underscore is no mnemonic).
// False when the menu is missing or the item's number is taken.
bool AppendMenuItem(int menu, int item, const std::string& text, MenuHandler handler);
// A check item, off until SetMenuItemActive.
bool AppendCheckItem(int menu, int item, const std::string& text, MenuHandler handler);
void AppendMenuSeparator(int menu);
// An item that opens menu `submenu` (made with CreateMenu, in no other menu yet).
bool AppendSubmenu(int menu, int item, const std::string& text, int submenu);
// Removes every item of the menu; their numbers are free again (a submenu stays a menu).
void ClearMenu(int menu);

void SetMenuItemSensitive(int item, bool sensitive);
// A check item on or off; its handler does not run.
void SetMenuItemActive(int item, bool active);
bool MenuItemActive(int item);
// The item's text; "" for no such item.
std::string MenuItemText(int item);

// Shows the menu at the pointer, for the input event being handled (a press of the right button).
void PopUpMenuAtPointer(int menu);
// Shows the menu at the top-left corner of a control (a canvas or a web view), its first item
// selected, as a menu opened from the keyboard is.
void PopUpMenuAtControl(int menu, int control);
// True while the menu is shown.
bool MenuShown(int menu);
// Takes the menu (and its submenus) off the screen.
void CloseMenu(int menu);

// handler(): a right-button press anywhere in window `window` but on a web view (whose page
// decides about its own menu). The handler runs before the control under the pointer hears of
// the press, which still reaches it.
using MenuRequestHandler = void (*)();
void BindMenuRequest(int window, MenuRequestHandler handler);

// Puts `text` (UTF-8) on the CLIPBOARD, where the program serves it to whoever pastes it while it
// runs, and a desktop's clipboard manager keeps it after the program ends.
void CopyToClipboard(const std::string& text);
