/*
 * Puts up a modal error box, asks for a save path and hands a URI to the desktop, all through GTK
 * 3. The error box blocks its caller in a nested main loop until it is answered, whereas the save
 * dialog returns at once and reports from its response signal. SaveChooser holds the one open
 * chooser: AskWhereToSave creates it and OnSaveResponse clears it. An observer, if set, is given
 * the title and text of a box once it is on screen, and answers it by returning true.
 */
#include "toolkit/dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>

#include "toolkit/internal.h"
#include "toolkit/testing.h"

static bool (*Observer)(const std::string&, const std::string&) = nullptr;

struct ShownBox {
  std::string title;
  std::string text;
};

static gboolean OnBoxShown(gpointer dialog_pointer) {
  auto* box = static_cast<ShownBox*>(g_object_get_data(G_OBJECT(dialog_pointer), "box"));
  // The response ends the gtk_dialog_run that ShowErrorBox is waiting in; if the observer returns
  // false, the box stays up for the user.
  if (Observer && box && Observer(box->title, box->text))
    gtk_dialog_response(GTK_DIALOG(dialog_pointer), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

static void OnMap(GtkWidget* dialog, gpointer) {
  // Deferred to the main loop because the map signal fires while gtk_dialog_run is still showing
  // the dialog, before it waits for a response.
  g_idle_add(OnBoxShown, dialog);
}

void ShowErrorBox(const std::string& title, const std::string& text) {
  // Carriage returns separate lines in the box's text.
  std::string shown = text;
  std::replace(shown.begin(), shown.end(), '\r', '\n');
  // The text goes in as an argument of "%s", so a percent sign in it is shown and not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", shown.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // GTK 3 shows no icon for an error box unless it is given one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(icon);
  // Holds the strings as passed in: the observer sees '\r' where the box shows '\n'.
  auto* box = new ShownBox{title, text};
  g_object_set_data_full(G_OBJECT(dialog), "box", box,
                         [](gpointer p) { delete static_cast<ShownBox*>(p); });
  g_signal_connect(dialog, "map", G_CALLBACK(OnMap), nullptr);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void SetMessageBoxObserver(bool (*observer)(const std::string&, const std::string&)) {
  Observer = observer;
}

static GtkFileChooserNative* SaveChooser = nullptr;

static void OnSaveResponse(GtkNativeDialog* dialog, gint response, gpointer handler_pointer) {
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  // Cleared before the handler runs, so that the handler can itself open a new save dialog.
  SaveChooser = nullptr;
  g_object_unref(dialog);
  reinterpret_cast<SaveFileHandler>(handler_pointer)(path);
}

void AskWhereToSave(int window, const std::string& title, const std::string& name,
                    SaveFileHandler handler) {
  // The open chooser keeps its first title, proposed name and handler; those of this call are
  // dropped.
  if (SaveChooser) {
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(SaveChooser));
    return;
  }
  WindowEntry* parent = ControlParent(window);
  // The toolkit's own labels (Save, Cancel), in the listener's language.
  SaveChooser =
      gtk_file_chooser_native_new(title.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(SaveChooser);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(SaveChooser), TRUE);
  g_signal_connect(SaveChooser, "response", G_CALLBACK(OnSaveResponse),
                   reinterpret_cast<gpointer>(handler));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(SaveChooser));
}

bool OpenUri(int window, const std::string& uri) {
  WindowEntry* parent = ControlParent(window);
  GError* error = nullptr;
  const gboolean opened = gtk_show_uri_on_window(parent ? GTK_WINDOW(parent->window) : nullptr,
                                                 uri.c_str(), GDK_CURRENT_TIME, &error);
  if (error) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", g_get_application_name(), uri.c_str(),
                 error->message);
    g_error_free(error);
  }
  return opened;
}
