// The program's single instance, over GApplication.
#include "desktop/instance.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <cstdlib>

#include "desktop/internal.h"
#include "desktop/session_bus.h"

namespace {

// A GApplication that carries the starting launcher's startup notification id to the process that
// holds the id, as GtkApplication does: GApplication itself sends none.
struct ProgramInstance {
  GApplication parent;
};
struct ProgramInstanceClass {
  GApplicationClass parent_class;
};

G_DEFINE_TYPE(ProgramInstance, program_instance, G_TYPE_APPLICATION)

struct InstanceRecord {
  GApplication* application = nullptr;
  InstanceHandler present = nullptr;
  std::string startup_id;  // of the request being handled
};

InstanceRecord Instance;

// In the later start: what it sends along with its request.
void OnAddPlatformData(GApplication*, GVariantBuilder* builder) {
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  if (startup_id && *startup_id)
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
}

// In the first one: what came along with a request, before it is handled.
void OnBeforeEmit(GApplication*, GVariant* platform_data) {
  const gchar* startup_id = nullptr;
  Instance.startup_id.clear();
  if (g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id) && startup_id)
    Instance.startup_id = startup_id;
}

void program_instance_init(ProgramInstance*) {}

void program_instance_class_init(ProgramInstanceClass* type) {
  G_APPLICATION_CLASS(type)->add_platform_data = OnAddPlatformData;
  G_APPLICATION_CLASS(type)->before_emit = OnBeforeEmit;
}

// The launcher's busy pointer ends once what it was started for is done.
void CompleteStartup() {
  if (!Instance.startup_id.empty() && gdk_display_get_default())
    gdk_notify_startup_complete_with_id(Instance.startup_id.c_str());
  Instance.startup_id.clear();
}

void OnPresent(GApplication*, gpointer) {
  if (Instance.present) Instance.present();
  CompleteStartup();
}

void OnAction(GSimpleAction*, GVariant*, gpointer handler) {
  reinterpret_cast<InstanceHandler>(handler)();
  CompleteStartup();
}

}  // namespace

bool ClaimInstance(const std::string& app_id, const std::vector<InstanceAction>& actions,
                   InstanceHandler present, const std::string& ask) {
  if (Instance.application || !ConnectSessionBus() || !g_application_id_is_valid(app_id.c_str()))
    return false;
  GApplication* application =
      G_APPLICATION(g_object_new(program_instance_get_type(), "application-id", app_id.c_str(),
                                 "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
  for (const InstanceAction& action : actions) {
    GSimpleAction* simple = g_simple_action_new(action.name, nullptr);
    g_signal_connect(simple, "activate", G_CALLBACK(OnAction),
                     reinterpret_cast<gpointer>(action.handler));
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(simple));
    g_object_unref(simple);
  }
  g_signal_connect(application, "activate", G_CALLBACK(OnPresent), nullptr);
  // GIO's shared session connection is the program's (ConnectSessionBus), so the id is held there.
  if (!g_application_register(application, nullptr, nullptr)) {
    g_object_unref(application);
    return false;
  }
  if (!g_application_get_is_remote(application)) {
    Instance.application = application;
    Instance.present = present;
    return false;
  }
  if (ask.empty()) {
    g_application_activate(application);
  } else {
    g_action_group_activate_action(G_ACTION_GROUP(application), ask.c_str(), nullptr);
  }
  // The request is sent without waiting for an answer: it must have left before the process ends.
  g_dbus_connection_flush_sync(ProgramSessionBus(), nullptr, nullptr);
  g_object_unref(application);
  return true;
}
