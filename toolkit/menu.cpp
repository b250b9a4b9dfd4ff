#include "toolkit/menu.h"

#include <gtk/gtk.h>

#include <map>

#include "toolkit/internal.h"
#include "toolkit/testing.h"

namespace {

struct MenuItemEntry {
  int menu = 0;
  GtkWidget* widget = nullptr;
  MenuHandler handler = nullptr;
};

// The menus hold a reference of the table, so that an item's submenu outlives the item.
std::map<int, GtkWidget*> PopupMenus;
std::map<int, MenuItemEntry> PopupMenuItems;
std::map<int, MenuRequestHandler> MenuRequestHandlers;

GtkWidget* FindPopupMenu(int menu) {
  auto found = PopupMenus.find(menu);
  return found == PopupMenus.end() ? nullptr : found->second;
}

GtkWidget* FindPopupMenuItem(int item) {
  auto found = PopupMenuItems.find(item);
  return found == PopupMenuItems.end() ? nullptr : found->second.widget;
}

void OnMenuItemActivate(GtkMenuItem*, gpointer item_pointer) {
  const int item = GPOINTER_TO_INT(item_pointer);
  auto found = PopupMenuItems.find(item);
  // An item with a submenu is "activated" when its submenu opens: that is no choice.
  if (found == PopupMenuItems.end() || !found->second.handler) return;
  found->second.handler(item);
}

bool AddPopupMenuItem(int menu, int item, GtkWidget* widget, MenuHandler handler) {
  GtkWidget* parent = FindPopupMenu(menu);
  if (!parent || PopupMenuItems.count(item)) {
    gtk_widget_destroy(widget);
    return false;
  }
  g_signal_connect(widget, "activate", G_CALLBACK(OnMenuItemActivate), GINT_TO_POINTER(item));
  gtk_menu_shell_append(GTK_MENU_SHELL(parent), widget);
  gtk_widget_show(widget);
  PopupMenuItems[item] = {menu, widget, handler};
  return true;
}

// The widget of a control that has one: a canvas or a web view (labels are painted).
GtkWidget* MenuAnchorWidget(int control) {
  if (auto canvas = Canvases.find(control); canvas != Canvases.end()) return canvas->second.area;
  if (auto view = WebViews.find(control); view != WebViews.end()) return view->second;
  return nullptr;
}

bool PressOnWebView(GtkWidget* widget) {
  for (auto& [control, view] : WebViews)
    if (widget == view || gtk_widget_is_ancestor(widget, view)) return true;
  return false;
}

void OnSecondaryPress(GtkGestureMultiPress* gesture, gint, gdouble, gdouble,
                      gpointer window_pointer) {
  GtkGesture* as_gesture = GTK_GESTURE(gesture);
  const GdkEvent* event =
      gtk_gesture_get_last_event(as_gesture, gtk_gesture_get_last_updated_sequence(as_gesture));
  GtkWidget* target = event ? gtk_get_event_widget(const_cast<GdkEvent*>(event)) : nullptr;
  // The menu's grab takes the release: the gesture forgets this press, so that the next one is
  // a first press again rather than a double click that never ended.
  gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
  if (!target || PressOnWebView(target)) return;
  auto found = MenuRequestHandlers.find(GPOINTER_TO_INT(window_pointer));
  if (found != MenuRequestHandlers.end() && found->second) found->second();
}

}  // namespace

bool CreateMenu(int menu, const std::string& name) {
  if (PopupMenus.count(menu)) return false;
  GtkWidget* widget = gtk_menu_new();
  g_object_ref_sink(widget);
  atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
  PopupMenus[menu] = widget;
  return true;
}

bool MenuExists(int menu) {
  return FindPopupMenu(menu) != nullptr;
}

bool AppendMenuItem(int menu, int item, const std::string& text, MenuHandler handler) {
  return AddPopupMenuItem(menu, item, gtk_menu_item_new_with_label(text.c_str()), handler);
}

bool AppendCheckItem(int menu, int item, const std::string& text, MenuHandler handler) {
  return AddPopupMenuItem(menu, item, gtk_check_menu_item_new_with_label(text.c_str()), handler);
}

void AppendMenuSeparator(int menu) {
  if (GtkWidget* parent = FindPopupMenu(menu)) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(parent), separator);
    gtk_widget_show(separator);
  }
}

bool AppendSubmenu(int menu, int item, const std::string& text, int submenu) {
  GtkWidget* child = FindPopupMenu(submenu);
  if (!child || gtk_menu_get_attach_widget(GTK_MENU(child))) return false;
  GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), child);
  return AddPopupMenuItem(menu, item, widget, nullptr);
}

void ClearMenu(int menu) {
  for (auto entry = PopupMenuItems.begin(); entry != PopupMenuItems.end();) {
    if (entry->second.menu != menu) {
      ++entry;
      continue;
    }
    // An item takes its submenu with it when it goes: the submenu is handed back first.
    GtkMenuItem* widget = GTK_MENU_ITEM(entry->second.widget);
    if (gtk_menu_item_get_submenu(widget)) gtk_menu_item_set_submenu(widget, nullptr);
    gtk_widget_destroy(entry->second.widget);
    entry = PopupMenuItems.erase(entry);
  }
  // Separators are in no table.
  if (GtkWidget* parent = FindPopupMenu(menu)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
    for (GList* child = children; child; child = child->next)
      gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
  }
}

void SetMenuItemSensitive(int item, bool sensitive) {
  if (GtkWidget* widget = FindPopupMenuItem(item)) gtk_widget_set_sensitive(widget, sensitive);
}

void SetMenuItemActive(int item, bool active) {
  GtkWidget* widget = FindPopupMenuItem(item);
  if (!widget || !GTK_IS_CHECK_MENU_ITEM(widget)) return;
  // GTK activates a check item whose state it changes: the item's handler hears of choices alone.
  g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(OnMenuItemActivate),
                                  GINT_TO_POINTER(item));
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), active);
  g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(OnMenuItemActivate),
                                    GINT_TO_POINTER(item));
}

bool MenuItemActive(int item) {
  GtkWidget* widget = FindPopupMenuItem(item);
  return widget && GTK_IS_CHECK_MENU_ITEM(widget) &&
         gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
}

std::string MenuItemText(int item) {
  GtkWidget* widget = FindPopupMenuItem(item);
  const gchar* text = widget ? gtk_menu_item_get_label(GTK_MENU_ITEM(widget)) : nullptr;
  return text ? text : "";
}

void PopUpMenuAtPointer(int menu) {
  if (GtkWidget* widget = FindPopupMenu(menu)) gtk_menu_popup_at_pointer(GTK_MENU(widget), nullptr);
}

void PopUpMenuAtControl(int menu, int control) {
  GtkWidget* widget = FindPopupMenu(menu);
  GtkWidget* anchor = MenuAnchorWidget(control);
  if (!widget || !anchor) return;
  gtk_menu_popup_at_widget(GTK_MENU(widget), anchor, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
  gtk_menu_shell_select_first(GTK_MENU_SHELL(widget), TRUE);
}

bool MenuShown(int menu) {
  GtkWidget* widget = FindPopupMenu(menu);
  return widget && gtk_widget_get_mapped(widget);
}

void CloseMenu(int menu) {
  if (GtkWidget* widget = FindPopupMenu(menu)) gtk_menu_shell_deactivate(GTK_MENU_SHELL(widget));
}

void BindMenuRequest(int window, MenuRequestHandler handler) {
  WindowEntry* entry = ControlParent(window);
  if (!entry) return;
  MenuRequestHandlers[window] = handler;
  // Seen on the way down from the window to the widget under the pointer, before the canvases,
  // which keep the presses they get to themselves. The window owns the gesture from here on.
  GtkGesture* gesture = gtk_gesture_multi_press_new(entry->window);
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture), GDK_BUTTON_SECONDARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
  g_signal_connect(gesture, "pressed", G_CALLBACK(OnSecondaryPress), GINT_TO_POINTER(window));
  g_object_set_data_full(G_OBJECT(entry->window), "ormelund-menu-request", gesture, g_object_unref);
}

void CopyToClipboard(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  // A clipboard manager, where the desktop runs one, may take the text over when the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

GtkWidget* MenuItemWidget(int item) {
  return FindPopupMenuItem(item);
}

void DestroyMenus() {
  for (auto& [menu, widget] : PopupMenus) {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  }
  PopupMenus.clear();
  PopupMenuItems.clear();
  MenuRequestHandlers.clear();
}
