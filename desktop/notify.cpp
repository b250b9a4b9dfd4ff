// Desktop notifications over GDBus.
#include "desktop/notify.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <set>

#include "desktop/internal.h"

namespace {

// The image sent along is at most this many pixels wide and high: servers show small icons, and
// each notification carries its pixels.
constexpr int NotificationImageSide = 128;

// Shows desktop notifications through the session bus, each replacing the one before, and hands
// pressed buttons to the program's handler. StartNotifications must succeed first; until then
// SendNotification does nothing. The first notification triggers a question about the server's
// capabilities and waits for the answer, with newer ones taking its place; OnCapabilities then
// sends it, and later ones go out directly. The ids from the server's replies serve both to
// replace the last notification and to recognise this program's own among the button signals.
// Calls return at once and their replies arrive in callbacks, all sharing the one record.
struct NotificationsRecord {
  bool started = false;
  std::string app_name, icon_name;
  GDBusConnection* bus = nullptr;
  GdkPixbuf* image = nullptr;
  guint32 last_id = 0;    // the server's id of the last notification, which the next replaces
  std::set<guint32> ids;  // every id the server gave this program's notifications
  enum { Unknown, Asking, Known } capabilities = Unknown;
  bool actions = false;  // the server shows action buttons
  // The notification that waits for the server's capabilities: the newest asked for.
  bool waiting = false;
  // Copies, since the caller's strings may be gone when the server answers.
  std::string summary, body;
  std::vector<NotificationAction> buttons;
  NotificationActionHandler action_handler = nullptr;
};

NotificationsRecord Notifications;

// Decodes the picture and returns a reduced copy that the caller owns, or null when there is no
// picture or it can't be decoded.
GdkPixbuf* NotificationImage(const unsigned char* picture, size_t size) {
  if (!picture || size == 0) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* image = nullptr;
  // Closing tells the loader that the data is complete; a truncated picture may show itself only
  // here, so both calls must succeed.
  if (gdk_pixbuf_loader_write(loader, picture, size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader)) {
      const int width = gdk_pixbuf_get_width(decoded), height = gdk_pixbuf_get_height(decoded);
      // Only ever shrinks: 512 by 256 gives 0.25 and so 128 by 64, while 64 by 64 keeps its size.
      const double scale = std::min(1.0, double(NotificationImageSide) / std::max(width, height));
      // The decoded image belongs to the loader, so a scaled copy is made even at scale 1. At
      // least one pixel is kept each way: 1000 by 2 gives a height of 0.256, which would be cut to
      // 0.
      image = gdk_pixbuf_scale_simple(decoded, std::max(1, int(width * scale)),
                                      std::max(1, int(height * scale)), GDK_INTERP_BILINEAR);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return image;
}

// The image-data hint: width, height, row stride, alpha, bits per sample, channels, pixels.
GVariant* NotificationImageHint(GdkPixbuf* image) {
  const int height = gdk_pixbuf_get_height(image), stride = gdk_pixbuf_get_rowstride(image);
  // For example, 101 pixels of 3 channels at 8 bits fill 303 bytes of a 304-byte stride; with 10
  // rows the size is 304 * 9 + 303 = 3039. Counting a full last row could read past the pixels.
  const int channels = gdk_pixbuf_get_n_channels(image);
  // The last row may be shorter than the stride.
  const gsize size = gsize(stride) * (height - 1) +
                     gsize(gdk_pixbuf_get_width(image)) *
                         ((channels * gdk_pixbuf_get_bits_per_sample(image) + 7) / 8);
  // The variant holds its own copy of the pixels, so the same image serves every notification.
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(image),
                                               size, sizeof(guchar));
  return g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(image), height, stride,
                       gdk_pixbuf_get_has_alpha(image), gdk_pixbuf_get_bits_per_sample(image),
                       channels, pixels);
}

void OnNotificationSent(GObject* bus, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (!reply) return;  // no server, or it refused: the next one is sent all the same
  // Until a first reply came, last_id is 0, which asks the server for a new notification. A failed
  // call leaves the earlier id in place.
  g_variant_get(reply, "(u)", &Notifications.last_id);
  // Older ids are kept as well, as a button signal may still name one of them; an id given again
  // changes nothing in the set.
  Notifications.ids.insert(Notifications.last_id);
  g_variant_unref(reply);
}

void SendNotificationNow(const std::string& summary, const std::string& body,
                         const std::vector<NotificationAction>& buttons) {
  // Pairs of key and label, where the server shows them.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Without button support the list stays empty but is still sent, because Notify's signature
  // requires it. A button adds two strings, first its key, then its label.
  if (Notifications.actions) {
    for (const NotificationAction& button : buttons) {
      g_variant_builder_add(&actions, "s", button.key.c_str());
      g_variant_builder_add(&actions, "s", button.label.c_str());
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The icon name doubles as the desktop entry's name here, so it has to suit both uses.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(Notifications.icon_name.c_str()));
  if (Notifications.image)
    g_variant_builder_add(&hints, "{sv}", "image-data", NotificationImageHint(Notifications.image));
  // Servers may read the body as markup, where a bare ampersand or angle bracket would break the
  // text. The summary is plain text and goes as it is.
  gchar* escaped = g_markup_escape_text(body.c_str(), -1);
  // Building the tuple uses up both builders, and the call takes over the tuple, so neither is
  // released here. The -1 inside the tuple leaves the display time to the server; the later one is
  // the call's default timeout.
  g_dbus_connection_call(
      Notifications.bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", Notifications.app_name.c_str(), Notifications.last_id,
                    Notifications.icon_name.c_str(), summary.c_str(), escaped, &actions, &hints,
                    -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnNotificationSent, nullptr);
  g_free(escaped);
}

void OnCapabilities(GObject* bus, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  // Set even when the question failed: the waiting notification then goes out without buttons, and
  // the server isn't asked again.
  Notifications.capabilities = NotificationsRecord::Known;
  if (reply) {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    // Each name is borrowed from the reply, so the reply is released only after the loop.
    while (g_variant_iter_next(names, "&s", &name))
      if (g_strcmp0(name, "actions") == 0) Notifications.actions = true;
    g_variant_iter_free(names);
    g_variant_unref(reply);
  }
  if (!Notifications.waiting) return;
  Notifications.waiting = false;
  SendNotificationNow(Notifications.summary, Notifications.body, Notifications.buttons);
}

void OnActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer) {
  // Unpacking a value of another type would be an error in GLib, so the signal's form is checked
  // first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &key);
  // Another program's notification, or the click on the notification itself.
  if (!Notifications.ids.count(id) || !Notifications.action_handler) return;
  // The key points into the signal's parameters: a handler that needs it after returning must copy
  // it.
  Notifications.action_handler(key);
}

}  // namespace

bool StartNotifications(const std::string& app_name, const std::string& icon_name,
                        const unsigned char* picture, size_t picture_size) {
  // A repeated start succeeds but keeps the first names and picture.
  if (Notifications.started) return true;
  Notifications.bus = ProgramSessionBus();
  // `started` stays false here, so a later call tries for the bus again.
  if (!Notifications.bus) return false;
  Notifications.started = true;
  Notifications.app_name = app_name;
  Notifications.icon_name = icon_name;
  Notifications.image = NotificationImage(picture, picture_size);
  // No filter is set on the arguments, so signals for other programs' notifications arrive too;
  // OnActionInvoked sorts them out by id.
  g_dbus_connection_signal_subscribe(Notifications.bus, "org.freedesktop.Notifications",
                                     "org.freedesktop.Notifications", "ActionInvoked",
                                     "/org/freedesktop/Notifications", nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, OnActionInvoked, nullptr, nullptr);
  return true;
}

void SendNotification(const std::string& summary, const std::string& body,
                      const std::vector<NotificationAction>& actions) {
  if (!Notifications.started) return;
  if (Notifications.capabilities == NotificationsRecord::Known) {
    SendNotificationNow(summary, body, actions);
    return;
  }
  // Stored before the state is looked at, so that a call made while the question is open replaces
  // the one waiting: of three sent in that time, only the third is shown.
  Notifications.waiting = true;
  Notifications.summary = summary;
  Notifications.body = body;
  Notifications.buttons = actions;
  if (Notifications.capabilities == NotificationsRecord::Asking) return;
  // Set before the call, so that further notifications don't ask a second time.
  Notifications.capabilities = NotificationsRecord::Asking;
  g_dbus_connection_call(Notifications.bus, "org.freedesktop.Notifications",
                         "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                         "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, OnCapabilities, nullptr);
}

// Works before or after the start; null makes button presses go unheard.
void SetNotificationActionHandler(NotificationActionHandler handler) {
  Notifications.action_handler = handler;
}
